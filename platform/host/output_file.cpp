/*
 * Writes output files so that a regular file appears under its name only when it is complete.
 * MakePlan decides between three ways: through a copy of standard output's or error's descriptor,
 * straight into a device or FIFO, or into a temporary beside the target. Open follows the plan,
 * the caller writes, and Commit renames the temporary over the target; closing without Commit
 * removes it. A fixed table lists the temporaries so that RemoveTemporaryFiles can delete them
 * without the objects that own them.
 */
#include "platform/host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace host {

namespace {

// The temporaries being written, for RemoveTemporaryFiles. A slot is 0 (free),
// 1 (being filled in) or 2 (holds a name to remove).
struct Slot {
  std::atomic<int> State{0};
  char Path[PATH_MAX] = {};
};
Slot TheSlots[16];

// Claims a free slot by swapping 0 for 1, so two threads cannot take the same one, and stores 2
// only once the name is complete. When the table is full or the name too long it returns -1; the
// file is still written, but RemoveTemporaryFiles does not know of it.
int Register(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(TheSlots)); ++i) {
    int expected = 0;
    if (TheSlots[i].State.compare_exchange_strong(expected, 1)) {
      std::memcpy(TheSlots[i].Path, path.c_str(), path.size() + 1);
      TheSlots[i].State.store(2);
      return i;
    }
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) TheSlots[slot].State.store(0);
}

// 'a' gives '.', '/a' gives '/' and 'b/a' gives 'b'.
std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Device and inode together identify a file whatever name it was reached by. A closed descriptor
// makes fstat fail and matches nothing.
bool SameFile(const struct stat& a, int fd) {
  struct stat b {};
  return fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// How a path is written.
struct Plan {
  enum class Way { Descriptor, Direct, Replace } How = Way::Replace;
  int Fd = -1;          // Descriptor: standard output or error
  std::string Target;   // Replace: the name renamed over (links followed)
  bool Exists = false;  // Replace: a regular file stands there now
  mode_t Mode = 0;      // Replace: its permission bits
};

// Only looks at the file system and changes nothing, so Check and Open can share it.
bool MakePlan(const std::string& path, OutputFile::Access how, Plan& plan, std::string& error) {
  const auto fail = [&](const std::string& reason) {
    error = path + ": " + reason;
    return false;
  };
  // A seekable file is a regular file or a new name, written under a temporary.
  const auto notSeekable = [&](const char* what) {
    return fail(std::string(what) +
                ", not a regular file (the writer goes back over what it wrote; give the name "
                "of a regular file or a new one)");
  };
  const bool seekable = how == OutputFile::Access::Seekable;
  if (path.empty()) return fail("an empty file name");
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return fail(std::strerror(EISDIR));
    // If standard output is redirected to this very file, a rename would leave the descriptor
    // writing to the old, now nameless file; hence the descriptor itself is used.
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      if (SameFile(info, fd)) {
        if (seekable) return notSeekable("standard output or error");
        plan.How = Plan::Way::Descriptor;
        plan.Fd = fd;
        return true;
      }
    }
    if (!S_ISREG(info.st_mode)) {
      if (seekable)
        return notSeekable(S_ISCHR(info.st_mode)    ? "a character device"
                           : S_ISBLK(info.st_mode)  ? "a block device"
                           : S_ISFIFO(info.st_mode) ? "a FIFO"
                                                    : "a socket");
      if (access(path.c_str(), W_OK) != 0) return fail(std::strerror(errno));
      // Renaming over a device or FIFO would put a regular file in its place, so it is opened
      // directly.
      plan.How = Plan::Way::Direct;
      return true;
    }
  } else if (errno != ENOENT) {
    return fail(std::strerror(errno));
  }

  // A regular file or a new name: follow links to the name to replace.
  std::string name = path;
  // Renaming over a symbolic link would replace the link, so the chain is followed to its end. A
  // link whose target does not exist yields that target as a new name.
  for (int hops = 0;; ++hops) {
    struct stat link {};
    if (lstat(name.c_str(), &link) != 0) {
      if (errno != ENOENT) return fail(std::strerror(errno));
      plan.Exists = false;
      break;
    }
    if (!S_ISLNK(link.st_mode)) {
      plan.Exists = true;
      plan.Mode = link.st_mode & 07777;
      break;
    }
    if (hops == 40) return fail(std::strerror(ELOOP));
    char buffer[PATH_MAX];
    const ssize_t n = readlink(name.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) return fail(std::strerror(errno));
    // readlink adds no terminating zero, so the length it returned sets the end.
    const std::string to(buffer, static_cast<size_t>(n));
    // A relative link counts from the folder it lies in: 'out/a' pointing to 'b' becomes 'out/b'.
    name = to[0] == '/' ? to : Folder(name) + "/" + to;
  }
  plan.How = Plan::Way::Replace;
  plan.Target = name;

  const std::string folder = Folder(name);
  struct stat dir {};
  if (stat(folder.c_str(), &dir) != 0) {
    if (errno == ENOENT)
      return fail(std::string(std::strerror(ENOENT)) + " (no folder " + folder + ")");
    return fail(folder + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(dir.st_mode)) return fail(folder + ": " + std::strerror(ENOTDIR));
  // The temporary is created and renamed in this folder, which takes write and search permission
  // there.
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return fail("cannot write in the folder " + folder + ": " + std::strerror(errno));
  // A rename does not ask for write permission on the file it replaces, so without this test a
  // read-only file would be overwritten.
  if (plan.Exists && access(name.c_str(), W_OK) != 0) return fail(std::strerror(errno));
  return true;
}

// The process number separates running processes and the counter the calls within one; the
// nanoseconds make a clash with a leftover of an earlier process unlikely.
std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(static_cast<unsigned long>(now.tv_nsec));
}

}  // namespace

bool OutputFile::Check(const std::string& path, std::string& error, Access access) {
  Plan plan;
  return MakePlan(path, access, plan, error);
}

bool OutputFile::Open(const std::string& path, std::string& error, Access access) {
  if (file_) Abandon();
  Plan plan;
  if (!MakePlan(path, access, plan, error)) return false;
  const bool seekable = access == Access::Seekable;
  path_ = path;
  target_.clear();
  temporary_.clear();
  const auto fail = [&](int code) {
    error = path + ": " + std::strerror(code);
    return false;
  };

  int fd = -1;
  switch (plan.How) {
    case Plan::Way::Descriptor:
      // The copy can be closed without closing the standard stream, and is numbered 3 or higher.
      fd = fcntl(plan.Fd, F_DUPFD_CLOEXEC, 3);
      if (fd < 0) return fail(errno);
      break;
    case Plan::Way::Direct:
      do {
        // Opening a FIFO can wait for a reader, and a signal may interrupt the wait; the loop then
        // tries again.
        fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) return fail(errno);
      break;
    case Plan::Way::Replace: {
      // Long names are shortened so that the temporary's name still fits.
      const std::string base = BaseName(plan.Target).substr(0, 180);
      const std::string folder = Folder(plan.Target);
      for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // Kept in the target's folder because a rename cannot cross file systems.
        temporary_ = folder + "/." + base + "." + UniqueSuffix() + ".partial";
        fd = open(temporary_.c_str(), (seekable ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_CLOEXEC,
                  0666);
        // O_EXCL refuses a name that is taken, and only then is a new suffix tried.
        if (fd < 0 && errno != EEXIST) break;
      }
      if (fd < 0) {
        const int code = errno;
        // Cleared so that Release cannot delete a file that was not created here.
        temporary_.clear();
        return fail(code);
      }
      slot_ = Register(temporary_);
      // Carries the replaced file's permissions over; a new file keeps 0666 less the umask.
      if (plan.Exists) fchmod(fd, plan.Mode);
      target_ = plan.Target;
      break;
    }
  }
  file_ = fdopen(fd, seekable ? "w+b" : "wb");
  if (!file_) {
    const int code = errno;
    close(fd);
    Release();
    return fail(code);
  }
  return true;
}

// Flushes, closes and only then renames, so a write error found late, such as a full disk, still
// leaves the old file in place.
bool OutputFile::Commit(std::string& error) {
  if (!file_) {
    error = path_ + ": not open";
    return false;
  }
  std::string reason;
  // ferror may report an earlier failure without setting errno, and a stale code would then give a
  // false reason.
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_))
    reason = errno != 0 ? std::strerror(errno) : "a write failed";
  if (std::fclose(file_) != 0 && reason.empty()) reason = std::strerror(errno);
  // fclose ends the stream even when it fails, so the pointer must not be used again.
  file_ = nullptr;
  if (!temporary_.empty() && reason.empty() &&
      std::rename(temporary_.c_str(), target_.c_str()) != 0)
    reason = std::strerror(errno);
  if (!reason.empty()) {
    Release();
    error = path_ + ": " + reason;
    return false;
  }
  Unregister(slot_);
  slot_ = -1;
  // With the name cleared, the destructor has nothing left to delete.
  temporary_.clear();
  return true;
}

// A replaced target stays untouched, but what went to a descriptor or device cannot be taken back.
void OutputFile::Abandon() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  Release();
}

// May be called repeatedly: an empty name and slot -1 make it do nothing.
void OutputFile::Release() {
  if (!temporary_.empty()) unlink(temporary_.c_str());
  Unregister(slot_);
  slot_ = -1;
  temporary_.clear();
}

OutputFile::~OutputFile() { Abandon(); }

void RemoveTemporaryFiles() {
  // A slot in state 1 is passed over because its name may be incomplete.
  for (Slot& slot : TheSlots)
    if (slot.State.load() == 2) unlink(slot.Path);
}

}  // namespace host
