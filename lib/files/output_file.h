// Writing an output file (a trace, a snapshot, a recording, a picture, a boot
// image) in place, safely. Every program writes its files through here.
//
// What stands at the path decides how:
// - a new name, or a regular file: the data goes to a temporary file of a
//   unique name in the same folder (".NAME.<unique>.partial", created
//   exclusively, so that nothing planted at a name is followed or
//   overwritten), which is renamed over the path once it is complete. Until
//   then the path keeps what it had, and a failed or abandoned write leaves it
//   so. A file that is replaced keeps its permission bits and its owner and
//   group; a new one gets 0666 less the umask. The folder is held open while
//   the file is written, so that a folder renamed meanwhile still gets the
//   file (under its new name) and loses the temporary;
// - a regular file that cannot be replaced without losing something but its
//   contents is written in place instead (truncated, then written; so a write
//   that fails or a signal leaves it holding what was written by then):
//   one with more than one name (hard links), which all go on naming it, and
//   one whose owner or group this process cannot give a new file (it is not
//   root, and the file is not its own or not of its groups);
// - in a sticky folder (such as /tmp), a file or a symbolic link of another
//   user's (not this process's, nor the folder owner's) is refused: another
//   user may have planted it, and it could be neither replaced (the folder
//   does not allow that) nor written in place safely; this is the kernel's
//   fs.protected_regular and fs.protected_symlinks rule;
// - anything else (a character or block device such as /dev/null, a FIFO, a
//   socket, the terminal) is opened and written directly, since it cannot be
//   replaced;
// - a path that names this process's standard output or error (/dev/stdout,
//   /dev/stderr, /proc/self/fd/1, or the very file they were redirected to) is
//   written through that descriptor, even when it is a regular file;
// - a symbolic link is followed to its target, which is written as above; the
//   link itself is never replaced. A link to a name that does not exist yet
//   creates that name.
// A directory, a missing folder or one that cannot be written (when a
// temporary is to be made in it) is refused, and so is a file that cannot be
// written.
// A writer that goes back into what it wrote (a video container patching its
// header) asks for a Seekable file: only a regular file or a new name is
// taken (through a file opened for reading and writing), and anything else is
// refused before anything is written.
//
// A signal can end the process while files are being written under temporary
// names: RemoveTemporaryFiles() (async-signal-safe, called by the signal
// module's handlers) deletes them, so that nothing half-written is left.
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
  // file can be written and is not refused, a link leads somewhere. On failure
  // returns false with "PATH: reason".
  static bool Check(const std::string& path, std::string& error,
                    Access access = Access::Sequential);

  // Opens `path` for writing (see above). A FIFO waits here for its reader; a
  // signal that interrupts the wait ends it (a failure). On failure returns
  // false with "PATH: reason".
  bool Open(const std::string& path, std::string& error, Access access = Access::Sequential);
  bool IsOpen() const { return file_ != nullptr; }
  std::FILE* Stream() const { return file_; }
  // True when the data goes straight to the path (no temporary).
  bool Direct() const { return temporary_.empty(); }

  // Flushes and closes the file; a temporary is renamed over the path. On
  // failure (a write that failed on the way, a full disk, a reader gone) the
  // temporary is removed and it returns false with "PATH: reason".
  bool Commit(std::string& error);
  // Closes the file; a temporary is removed and the path keeps what it had.
  void Abandon();

  // Commits two files as a pair: both or neither. Both are flushed and closed
  // first, and a failure of either (a full disk) abandons both, so that each
  // path keeps what it had. Then the first is renamed over its path, what
  // stood there kept under a temporary name of its own, and the second; should
  // that fail, or a signal end the process between the two renames
  // (RemoveTemporaryFiles), the first path gets back what it held (or loses
  // the name it did not have before). Where either file is written directly
  // (a device, a FIFO, a file with more than one name: nothing can be taken
  // back), they are committed one after the other. On failure returns false
  // with "PATH: reason".
  static bool CommitPair(OutputFile& first, OutputFile& second, std::string& error);

 private:
  void Release();
  // Flushes and closes the stream, the temporary kept; false with the reason.
  bool Close(std::string& reason);

  std::string path_;       // as given, for messages
  std::string target_;     // the name in folder_ that is replaced
  std::string temporary_;  // the temporary's name in folder_; empty when direct
  int folder_ = -1;        // the folder of target_ and temporary_
  std::FILE* file_ = nullptr;
  int slot_ = -1;  // in the list RemoveTemporaryFiles reads
};

// Deletes the temporary file of every OutputFile being written at this moment,
// and puts back the first file of a pair being committed (CommitPair) when the
// second is not in place yet. Async-signal-safe: meant for a signal handler
// that then ends the process.
void RemoveTemporaryFiles();

// For tests: called by CommitPair between its two renames, when set.
extern void (*BetweenPairRenames)();

}  // namespace host
