// Writing an output file (a trace, a snapshot, a recording) in place, safely.
//
// What stands at the path decides how:
// - a regular file, or nothing yet: the data goes to a temporary file of a
//   unique name in the same folder (".NAME.<unique>.partial", created
//   exclusively), which is renamed over the path once it is complete. Until
//   then the path keeps what it had, and a failed or abandoned write leaves it
//   so. A file that is replaced keeps its permission bits; a new one gets 0666
//   less the umask;
// - anything else (a character or block device such as /dev/null, a FIFO, a
//   socket, the terminal) is opened and written directly, since it cannot be
//   replaced;
// - a path that names this process's standard output or error (/dev/stdout,
//   /dev/stderr, /proc/self/fd/1, or the very file they were redirected to) is
//   written through that descriptor, even when it is a regular file;
// - a symbolic link is followed to its target, which is written as above; the
//   link itself is never replaced. A link to a name that does not exist yet
//   creates that name.
// A directory, a missing folder or one that cannot be written is refused.
// A writer that goes back into what it wrote (a video container patching its
// header) asks for a Seekable file: only the first case is taken (a regular
// file or a new name, through a temporary opened for reading and writing), and
// anything else is refused before anything is written.
//
// While files are being written under temporary names, RemoveTemporaryFiles()
// (async-signal-safe) deletes them, so that a signal that ends the process
// leaves nothing half-written behind.
#pragma once

#include <cstdio>
#include <string>

namespace host {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // abandons a file that was not committed

  enum class Access {
    Sequential,  // written from start to end: any of the ways above
    Seekable,    // read, written and seeked in: a regular file only
  };

  // Checks, without creating anything, what can be known before writing: the
  // folder exists and can be written, the path is not a directory, an existing
  // file can be written, a link leads somewhere. On failure returns false with
  // "PATH: reason".
  static bool Check(const std::string& path, std::string& error,
                    Access access = Access::Sequential);

  // Opens `path` for writing (see above; a FIFO waits for its reader here). On
  // failure returns false with "PATH: reason".
  bool Open(const std::string& path, std::string& error, Access access = Access::Sequential);
  bool IsOpen() const { return file_ != nullptr; }
  std::FILE* Stream() const { return file_; }
  // True when the data goes straight to the path (not a regular file).
  bool Direct() const { return temporary_.empty(); }

  // Flushes and closes the file; a temporary is renamed over the path. On
  // failure (a write that failed on the way, a full disk, a reader gone) the
  // temporary is removed and it returns false with "PATH: reason".
  bool Commit(std::string& error);
  // Closes the file; a temporary is removed and the path keeps what it had.
  void Abandon();

 private:
  void Release();

  std::string path_;       // as given, for messages
  std::string target_;     // what is replaced: the path with links followed
  std::string temporary_;  // empty when written directly
  std::FILE* file_ = nullptr;
  int slot_ = -1;  // in the list RemoveTemporaryFiles reads
};

// Deletes the temporary file of every OutputFile being written at this moment.
// Async-signal-safe: meant for a signal handler that then ends the process.
void RemoveTemporaryFiles();

}  // namespace host
