// A recording's file: written under a temporary name in the same folder and
// renamed over the path when complete, so that the path never holds half a
// file. Only regular files (or a name that does not exist yet) are written.
#pragma once

#include <cstdio>
#include <string>

namespace record {

class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();  // removes an uncommitted temporary file

  // Creates the temporary file (".NAME.<unique>.partial" beside `path`). On
  // failure (a missing or unwritable folder, a directory or something other than
  // a regular file at the path) returns false with "PATH: reason".
  bool Open(const std::string& path, std::string& error);
  std::FILE* Stream() const { return file_; }
  const std::string& Path() const { return path_; }

  // Closes the file and renames it over the path; on failure removes it and
  // returns false with "PATH: reason".
  bool Commit(std::string& error);
  // Closes and removes the temporary file.
  void Abandon();

 private:
  std::string path_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
};

}  // namespace record
