/*
 * Moves images between 0xRRGGBB words and PNG files through libpng's simplified API, by way of a
 * packed buffer of three bytes per pixel. Writing checks the image, packs it, and commits the
 * output file only once libpng has succeeded. The two readers differ just in how they begin; both
 * hand the open png_image to FinishRead, which checks the size, decodes and unpacks.
 */
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/files/output_file.h"
#include "platform/host/render/renderer.h"

namespace render {

namespace {

// Returns false so that a caller can set the message and leave in one statement.
bool Fail(std::string& error, const std::string& path, const std::string& reason) {
  error = "cannot write " + path + ": " + reason;
  return false;
}

}  // namespace

bool WritePng(const Image& image, const std::string& path, std::string& error) {
  // Checked before the file is opened, so a malformed image leaves the destination alone, and
  // libpng can't read past the pixels.
  if (image.Width <= 0 || image.Height <= 0 ||
      image.Pixels.size() != static_cast<size_t>(image.Width) * image.Height)
    return Fail(error, path,
                "the image is " + std::to_string(image.Width) + " x " +
                    std::to_string(image.Height) + " with " + std::to_string(image.Pixels.size()) +
                    " pixels");

  std::vector<uint8_t> rgb(image.Pixels.size() * 3);
  for (size_t i = 0; i < image.Pixels.size(); ++i) {
    const uint32_t pixel = image.Pixels[i];
    rgb[3 * i] = static_cast<uint8_t>(pixel >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(pixel >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(pixel);
  }

  host::OutputFile file;
  if (!file.Open(path, error)) {
    error = "cannot write " + error;
    return false;
  }

  png_image png;
  // libpng requires the structure to be zeroed and its version set before the first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.Width);
  png.height = static_cast<png_uint_32>(image.Height);
  png.format = PNG_FORMAT_RGB;
  // Cleared so that a nonzero value after a failed write isn't left over from earlier work.
  errno = 0;
  const bool written =
      png_image_write_to_stdio(&png, file.Stream(), 0, rgb.data(), image.Width * 3, nullptr) != 0;
  std::string reason;
  if (!written) {
    reason = png.message;
    if (errno != 0) reason += std::string(" (") + std::strerror(errno) + ")";
  }
  png_image_free(&png);
  if (!reason.empty()) {
    // Gives up the partial output instead of committing it.
    file.Abandon();
    return Fail(error, path, reason);
  }
  if (!file.Commit(error)) {
    error = "cannot write " + error;
    return false;
  }
  return true;
}

namespace {

// Reads the image `png` has begun to read (from a file or from memory).
bool FinishRead(png_image& image, const std::string& name, Image& out, std::string& error,
                int64_t maxPixels) {
  // The size is known from the header, so this limit applies before any pixel buffer is allocated.
  // The product is taken in 64 bits.
  if (static_cast<int64_t>(image.width) * image.height > maxPixels) {
    error = name + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
            " pixels, more than the " + std::to_string(maxPixels) + " read";
    png_image_free(&image);
    return false;
  }
  // Must be set before PNG_IMAGE_SIZE, which derives the bytes per pixel from it.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
    error = name + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  // `out` is first touched here, so a failed read leaves it as it was.
  out.Width = static_cast<int>(image.width);
  out.Height = static_cast<int>(image.height);
  out.Pixels.resize(static_cast<size_t>(out.Width) * out.Height);
  for (size_t i = 0; i < out.Pixels.size(); ++i)
    out.Pixels[i] = static_cast<uint32_t>(rgb[3 * i]) << 16 |
                    static_cast<uint32_t>(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  return true;
}

}  // namespace

bool ReadPng(const std::string& path, Image& out, std::string& error, int64_t maxPixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  // From here FinishRead is responsible for releasing `image`.
  return FinishRead(image, path, out, error, maxPixels);
}

bool ReadPngBytes(const uint8_t* data, size_t size, const std::string& name, Image& out,
                  std::string& error, int64_t maxPixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, data, size) == 0) {
    error = name + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return FinishRead(image, name, out, error, maxPixels);
}

}  // namespace render
