// What the picture tests share: the committed files, scratch folders, running the
// picture tool and the build step, reading back what they wrote.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/render/renderer.h"
#include "tests/support/scratch.h"
#include "tools/picture/picture_source.h"

namespace picture_test {

inline std::string SourcePath(const std::string& relative) {
  return std::string(INTRO_SOURCE_DIR) + "/" + relative;
}

inline std::string ReadText(const std::string& path) {
  std::string text, error;
  EXPECT_TRUE(picture::ReadWholeFile(path, text, error)) << error;
  return text;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string text = ReadText(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

inline std::vector<uint8_t> GoodFile() { return ReadBytes(SourcePath("assets/intro-picture.bin")); }
inline std::string GoodSourcePath() { return SourcePath("assets/picture/intro-picture.txt"); }

// The line of `text` that begins with `prefix` inside section `section`, as the
// offset of its first character.
inline size_t LineIn(const std::string& text, const std::string& section,
                     const std::string& prefix) {
  const size_t start = text.find("\n[" + section + "]\n");
  EXPECT_NE(start, std::string::npos) << section;
  const size_t at = text.find("\n" + prefix, start + 1);
  EXPECT_NE(at, std::string::npos) << prefix;
  return at + 1;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string error;
  ASSERT_TRUE(picture::WriteFileAtomically(path, bytes.data(), bytes.size(), error)) << error;
}

inline void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

struct CommandResult {
  int ExitCode = -1;   // -1: ended by a signal (or did not run)
  std::string Output;  // standard output (and standard error unless left out)
};

inline std::string Quote(const std::string& s) {
  std::string quoted = "'";
  for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a shell command, bounded to a minute. With `mergeErrors` standard error
// goes with standard output; else it is left out.
inline CommandResult RunCommand(const std::string& command, bool mergeErrors = true) {
  CommandResult result;
  const std::string line =
      "timeout -k 5 60 sh -c " + Quote(command) + (mergeErrors ? " 2>&1" : " 2>/dev/null");
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
  const int status = pclose(pipe);
  // The shell reports a command killed by signal N as exit status 128 + N.
  result.ExitCode = WIFEXITED(status) && WEXITSTATUS(status) < 128 ? WEXITSTATUS(status) : -1;
  return result;
}

#ifdef INTRO_PICTURE_TOOL
inline CommandResult Picture(const std::string& args, bool mergeErrors = true) {
  return RunCommand(Quote(INTRO_PICTURE_TOOL) + " " + args, mergeErrors);
}
#endif

using render::ReadPng;

}  // namespace picture_test
