// pack.wasm: the page's own picture, read and packed in the browser with the
// picture tool's code (lib/picture_pack/picture_pack.h), loaded by picture.js only
// when a picture is dropped or chosen. No file is read or written: the page
// hands the bytes in and takes the results out.
#include <emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/binary_text/binary_text.h"
#include "lib/picture_pack/picture_pack.h"

namespace {

std::string Message;
uint8_t Cells[picture::IntroCellBytes];
bool Ice = false;  // the picture's SAUCE flags say iCE colours
std::vector<uint8_t> Com, Image;

}  // namespace

extern "C" {

// Reads a picture file (`size` bytes) as `silkscroll-picture pack` does.
// Returns "" with its 12,000 cell bytes at pack_cells() and its mode at
// pack_mode_text() and pack_ice_colours(), or the reader's
// message.
EMSCRIPTEN_KEEPALIVE const char* pack_read_picture(const uint8_t* bytes, int size) {
  picture::SauceRecord record;
  if (!picture::ReadIntroPictureFile(bytes, static_cast<size_t>(size), Cells, record, Message))
    return Message.c_str();
  Ice = picture::IceColours(record);
  Message = picture::DescribePictureMode(record);
  return "";
}

EMSCRIPTEN_KEEPALIVE const uint8_t* pack_cells() { return Cells; }

// How the picture pack_read_picture read will be shown ("iCE colours: ..."),
// and whether in iCE colours (1) or blinking (0).
EMSCRIPTEN_KEEPALIVE const char* pack_mode_text() { return Message.c_str(); }
EMSCRIPTEN_KEEPALIVE int pack_ice_colours() { return Ice ? 1 : 0; }

// Packs the cells pack_read_picture read into INTRO.COM (and INTRO.IMG, when
// `imageSize` is not 0) from the page's own files, as `silkscroll-picture pack`
// does. Returns "" with the results at pack_com()/pack_image(), or what is
// wrong.
EMSCRIPTEN_KEEPALIVE const char* pack_files(const uint8_t* com, int comSize, const char* place,
                                            int placeSize, const uint8_t* image, int imageSize) {
  picture::DosFiles from;
  from.Com.assign(com, com + comSize);
  from.Place.assign(place, static_cast<size_t>(placeSize));
  from.Image.assign(image, image + imageSize);
  Com.clear();
  Image.clear();
  if (!picture::PackPicture(Cells, Ice, from, "", Com, Image, Message)) return Message.c_str();
  Message.clear();
  return Message.c_str();
}

// What is to be said of the INTRO.COM packed before it is downloaded: "" or
// that it is no 4K intro, and how large it is (as `silkscroll-picture pack`
// says it).
EMSCRIPTEN_KEEPALIVE const char* pack_note() {
  Message = picture::TooLargeText(Com.size());
  return Message.c_str();
}

EMSCRIPTEN_KEEPALIVE const uint8_t* pack_com() { return Com.data(); }
EMSCRIPTEN_KEEPALIVE int pack_com_size() { return static_cast<int>(Com.size()); }
EMSCRIPTEN_KEEPALIVE const uint8_t* pack_image() { return Image.data(); }
EMSCRIPTEN_KEEPALIVE int pack_image_size() { return static_cast<int>(Image.size()); }

}  // extern "C"
