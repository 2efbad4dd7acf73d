// The picture tool's commands end to end, in process, on any input file: the
// input's first byte chooses the command, its next two the options, and the
// rest is the file the command reads (named .txt, a source, when bit 7 of the
// first byte is set, else .bin). Whatever the file, the command ends with
// exit code 0, 1 or 2; its messages are printable lines that start
// "silkscroll-picture: " (none when it succeeds); what it writes is whole (a PNG that
// reads back, a .bin the tool reads again) or not there at all, and no
// temporary is left beside it.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "lib/files/message_text.h"
#include "platform/host/render/renderer.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/scratch.h"
#include "tools/picture/picture_source.h"
#include "tools/picture/picture_tool.h"

#ifndef INTRO_SOURCE_DIR
#define INTRO_SOURCE_DIR "."
#endif

namespace {

// The folder the commands work in, made once (and removed at exit).
const test::Scratch& Scratch() {
  static const test::Scratch scratch;
  FUZZ_CHECK(!scratch.Path().empty());
  return scratch;
}
const std::string& Folder() {
  static const std::string folder = Scratch().Path().string();
  return folder;
}

std::set<std::string> Names() { return Scratch().Names(); }

void Write(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The intro's own source, for import to rewrite.
const std::string& Source() {
  static const std::string text = [] {
    std::string bytes, error;
    picture::ReadWholeFile(std::string(INTRO_SOURCE_DIR) + "/assets/picture/intro-picture.txt",
                           bytes, error);
    return bytes;
  }();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t command = data[0], a = data[1], b = data[2];
  const std::string dir = Folder();
  const std::string input = dir + ((command & 0x80) ? "/in.txt" : "/in.bin");
  Write(input, data + 3, size - 3);
  const std::string out = dir + "/out", source = dir + "/source.txt";
  std::set<std::string> expected = {input.substr(dir.size() + 1)};

  // Widths up to 128 columns, the other options as the bits say.
  const std::string width = "--width=" + std::to_string(1 + a % 128);
  std::vector<std::string> args;
  switch (command % 6) {
    case 0:
      args = {"info", input};
      break;
    case 1:
      args = {"show", input};
      if (b & 1) args.push_back(width);
      if (b & 2) args.push_back("--ice");
      if (b & 4)
        args.push_back("--columns=" + std::to_string(b >> 5) + "-" + std::to_string(a % 9));
      break;
    case 2:
      args = {"png", input, out + ".png"};
      if (b & 1) args.push_back(width);
      if (b & 2) args.push_back("--ice");
      if (b & 4) args.push_back(b & 8 ? "--font=9" : "--font=8");
      if (b & 16) args.push_back("--scale=2");
      if (b & 32) args.push_back("--view=" + std::to_string(a * 7));
      break;
    case 3:
      args = {"build", input, out + ".bin"};
      break;
    case 4:
      args = {"check", input, input};
      break;
    case 5:
      Write(source, reinterpret_cast<const uint8_t*>(Source().data()), Source().size());
      expected.insert("source.txt");
      args = {"import", input, source};
      break;
  }

  char* messages = nullptr;
  size_t length = 0;
  std::FILE* err = open_memstream(&messages, &length);
  std::FILE* nowhere = std::fopen("/dev/null", "w");
  FUZZ_CHECK(err && nowhere);
  const int code = picture::RunPictureTool(args, nowhere, err);
  std::fclose(nowhere);
  std::fclose(err);
  const std::string said(messages, length);
  free(messages);

  FUZZ_CHECK(code == 0 || code == 1 || code == 2);
  if (code == 0) FUZZ_CHECK(said.empty());
  for (size_t start = 0; start < said.size();) {
    const size_t end = said.find('\n', start);
    FUZZ_CHECK(end != std::string::npos);
    const std::string line = said.substr(start, end - start);
    FUZZ_CHECK(line.rfind("silkscroll-picture: ", 0) == 0 && host::Printable(line) == line);
    start = end + 1;
  }
  if (command % 6 == 2 && code == 0) {
    render::Image image;
    std::string error;
    FUZZ_CHECK(render::ReadPng(out + ".png", image, error));
    FUZZ_CHECK(image.Width > 0 && image.Height % 16 == 0);
    expected.insert("out.png");
  }
  if (command % 6 == 3 && code == 0) {
    picture::Picture again;
    std::string error;
    FUZZ_CHECK(picture::LoadPicture(out + ".bin", again, error));
    expected.insert("out.bin");
  }
  FUZZ_CHECK(Names() == expected);
  for (const std::string& name : expected) unlink((dir + "/" + name).c_str());
  return 0;
}
