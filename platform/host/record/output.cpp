/*
 * Writes a file under a temporary name beside its destination and renames it into place when it is
 * finished. Open checks the path and creates the temporary, the caller writes through Stream, and
 * then Commit renames or Abandon deletes. A non-empty temporary_ means there is a file still to be
 * deleted, so each path that disposes of it clears the name.
 */
#include "platform/host/record/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace record {

Output::~Output() { Abandon(); }

bool Output::Open(const std::string& path, std::string& error) {
  // An earlier file still open is dropped first, or its temporary would be left on disk once
  // temporary_ is overwritten.
  Abandon();
  path_ = path;
  const auto fail = [&](const std::string& why) {
    error = path + ": " + why;
    return false;
  };
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return fail("is a directory");
    if (!S_ISREG(info.st_mode)) return fail("not a regular file (a recording is written whole)");
    if (access(path.c_str(), W_OK) != 0) return fail(std::strerror(errno));
  } else if (errno != ENOENT) {
    return fail(std::strerror(errno));
  }
  const size_t slash = path.rfind('/');
  // The slash stays with the folder: "out/a.mp4" splits into "out/" and "a.mp4", and a path ending
  // in a slash leaves an empty name, refused below.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return fail("no file name");
  static std::atomic<unsigned> counter{0};
  int fd = -1;
  // Only a name already taken is worth another try, with the next counter value; any other error
  // ends the loop with errno intact.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary_ = (slash == std::string::npos ? std::string() : folder) + "." + name + "." +
                 std::to_string(getpid()) + "-" + std::to_string(counter++) + ".partial";
    fd = open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int code = errno;
    temporary_.clear();
    return fail(code == ENOENT ? "the folder does not exist" : std::strerror(code));
  }
  file_ = fdopen(fd, "w+b");
  if (!file_) {
    // Saved first, since close and unlink may change errno. The descriptor is still ours when
    // fdopen fails.
    const int code = errno;
    close(fd);
    unlink(temporary_.c_str());
    temporary_.clear();
    return fail(std::strerror(code));
  }
  return true;
}

bool Output::Commit(std::string& error) {
  if (!file_) {
    error = path_ + ": not open";
    return false;
  }
  std::string reason;
  // Buffered data can fail as late as here, on a full disk for instance, so both results are
  // checked before the rename. fclose runs in either case, as it releases the stream even when it
  // fails.
  if (std::fflush(file_) != 0) reason = std::strerror(errno);
  if (std::fclose(file_) != 0 && reason.empty()) reason = std::strerror(errno);
  file_ = nullptr;
  if (reason.empty() && std::rename(temporary_.c_str(), path_.c_str()) != 0)
    reason = std::strerror(errno);
  if (!reason.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
    error = path_ + ": " + reason;
    return false;
  }
  temporary_.clear();
  return true;
}

void Output::Abandon() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace record
