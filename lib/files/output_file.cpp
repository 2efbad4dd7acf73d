#include "lib/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "lib/files/same_file.h"

namespace host {

namespace {

// The temporaries being written, for RemoveTemporaryFiles. A slot is 0 (free),
// 1 (being filled in) or 2 (holds a name to remove in a folder).
struct Slot {
  std::atomic<int> State{0};
  int Folder = -1;
  char Name[NAME_MAX + 1] = {};
};
Slot TheSlots[16];

int Register(int folder, const std::string& name) {
  if (name.size() > NAME_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(TheSlots)); ++i) {
    int expected = 0;
    if (TheSlots[i].State.compare_exchange_strong(expected, 1)) {
      TheSlots[i].Folder = folder;
      std::memcpy(TheSlots[i].Name, name.c_str(), name.size() + 1);
      TheSlots[i].State.store(2);
      return i;
    }
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) TheSlots[slot].State.store(0);
}

// The pair being committed (CommitPair), for RemoveTemporaryFiles: while
// Active, the first file's old contents are at Backup (when it HadOld), and
// the second's temporary at SecondTemporary until it is renamed.
struct PairRestore {
  std::atomic<bool> Active{false};
  int Folder = -1;
  char Target[NAME_MAX + 1] = {};
  char Backup[NAME_MAX + 1] = {};
  bool HadOld = false;
  int SecondFolder = -1;
  char SecondTemporary[NAME_MAX + 1] = {};
};
PairRestore ThePair;

// Puts the first file of the pair back as it was: async-signal-safe.
void RestoreFirst() {
  if (ThePair.HadOld)
    renameat(ThePair.Folder, ThePair.Backup, ThePair.Folder, ThePair.Target);
  else
    unlinkat(ThePair.Folder, ThePair.Target, 0);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameFile(const struct stat& a, int fd) {
  struct stat b {};
  return fstat(fd, &b) == 0 && SameFile(a, b);
}

// Whether this process can give a new file `uid` and `gid`.
bool CanGive(uid_t uid, gid_t gid) {
  if (geteuid() == 0) return true;
  if (uid != geteuid()) return false;
  if (gid == getegid()) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<size_t>(i)] == gid) return true;
  return false;
}

// In a sticky folder only the folder's owner and the file's may replace a
// file; and a file or link someone else put there may have been planted.
bool ForeignInStickyFolder(const struct stat& folder, uid_t owner) {
  return (folder.st_mode & S_ISVTX) != 0 && owner != geteuid() && owner != folder.st_uid;
}

// How a path is written.
struct Plan {
  enum class Way { Descriptor, Direct, Replace, InPlace } How = Way::Replace;
  int Fd = -1;          // Descriptor: standard output or error
  std::string Target;   // Replace, InPlace: the file's name (links followed)
  bool Exists = false;  // Replace: a regular file stands there now
  struct stat File {};  // ... and what it is
};

bool MakePlan(const std::string& path, OutputFile::Access how, Plan& plan, std::string& error) {
  const auto fail = [&](const std::string& reason) {
    error = path + ": " + reason;
    return false;
  };
  // A seekable file is a regular file or a new name.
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
      plan.How = Plan::Way::Direct;
      return true;
    }
  } else if (errno != ENOENT) {
    return fail(std::strerror(errno));
  }

  // A regular file or a new name: follow links to the name to write.
  std::string name = path;
  for (int hops = 0;; ++hops) {
    struct stat link {};
    if (lstat(name.c_str(), &link) != 0) {
      if (errno != ENOENT) return fail(std::strerror(errno));
      plan.Exists = false;
      break;
    }
    if (!S_ISLNK(link.st_mode)) {
      plan.Exists = true;
      plan.File = link;
      break;
    }
    if (hops == 40) return fail(std::strerror(ELOOP));
    struct stat folder {};
    if (stat(FolderOf(name).c_str(), &folder) == 0 && ForeignInStickyFolder(folder, link.st_uid))
      return fail("a link of another user's in the sticky folder " + FolderOf(name) +
                  ", not followed (someone else may have put it there)");
    char buffer[PATH_MAX];
    const ssize_t n = readlink(name.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) return fail(std::strerror(errno));
    const std::string to(buffer, static_cast<size_t>(n));
    name = to[0] == '/' ? to : FolderOf(name) + "/" + to;
  }
  plan.Target = name;

  const std::string folder = FolderOf(name);
  struct stat dir {};
  if (stat(folder.c_str(), &dir) != 0) {
    if (errno == ENOENT)
      return fail(std::string(std::strerror(ENOENT)) + " (no folder " + folder + ")");
    return fail(folder + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(dir.st_mode)) return fail(folder + ": " + std::strerror(ENOTDIR));
  if (plan.Exists) {
    if (ForeignInStickyFolder(dir, plan.File.st_uid))
      return fail("another user's file in the sticky folder " + folder +
                  ", not written (it can be neither replaced nor safely written in place)");
    if (access(name.c_str(), W_OK) != 0) return fail(std::strerror(errno));
    if (plan.File.st_nlink > 1 || !CanGive(plan.File.st_uid, plan.File.st_gid)) {
      plan.How = Plan::Way::InPlace;
      return true;
    }
  }
  plan.How = Plan::Way::Replace;
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return fail("cannot write in the folder " + folder + ": " + std::strerror(errno));
  return true;
}

std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(static_cast<unsigned long>(now.tv_nsec));
}

// Opens the regular file `name` in `folder` to be written in place: the one
// the plan saw (not something put there since), truncated.
int OpenInPlace(int folder, const std::string& name, const struct stat& planned, bool seekable,
                int& code) {
  const int fd = openat(folder, name.c_str(),
                        (seekable ? O_RDWR : O_WRONLY) | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    code = errno;
    return -1;
  }
  struct stat now {};
  if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || !SameFile(now, planned)) {
    close(fd);
    code = -1;  // replaced since it was looked at
    return -1;
  }
  if (ftruncate(fd, 0) != 0) {
    code = errno;
    close(fd);
    return -1;
  }
  return fd;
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
    error = path + ": " +
            (code < 0 ? std::string("replaced by something else while it was being opened")
                      : std::strerror(code));
    Release();
    return false;
  };

  int fd = -1;
  switch (plan.How) {
    case Plan::Way::Descriptor:
      fd = fcntl(plan.Fd, F_DUPFD_CLOEXEC, 3);
      if (fd < 0) return fail(errno);
      break;
    case Plan::Way::Direct:
      // Not tried again on EINTR: a signal that stops the run ends the wait
      // for a FIFO's reader.
      fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return fail(errno);
      break;
    case Plan::Way::Replace:
    case Plan::Way::InPlace: {
      folder_ = open(FolderOf(plan.Target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (folder_ < 0) return fail(errno);
      target_ = BaseName(plan.Target);
      int code = 0;
      if (plan.How == Plan::Way::InPlace) {
        fd = OpenInPlace(folder_, target_, plan.File, seekable, code);
        if (fd < 0) return fail(code);
        break;
      }
      // Long names are shortened so that the temporary's name still fits.
      const std::string base = target_.substr(0, 180);
      for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary_ = "." + base + "." + UniqueSuffix() + ".partial";
        fd = openat(folder_, temporary_.c_str(),
                    (seekable ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
        if (fd < 0 && errno != EEXIST) break;
      }
      if (fd < 0) {
        code = errno;
        temporary_.clear();
        return fail(code);
      }
      slot_ = Register(folder_, temporary_);
      if (plan.Exists) {
        // The owner and group first (a change of owner clears set-user-ID
        // bits), then the permissions. Should the owner not take after all,
        // the file is written in place.
        struct stat made {};
        const bool owned = fstat(fd, &made) == 0 && made.st_uid == plan.File.st_uid &&
                           made.st_gid == plan.File.st_gid;
        if (!owned && fchown(fd, plan.File.st_uid, plan.File.st_gid) != 0) {
          close(fd);
          unlinkat(folder_, temporary_.c_str(), 0);
          Unregister(slot_);
          slot_ = -1;
          temporary_.clear();
          fd = OpenInPlace(folder_, target_, plan.File, seekable, code);
          if (fd < 0) return fail(code);
          break;
        }
        fchmod(fd, plan.File.st_mode & 07777);
      }
      break;
    }
  }
  file_ = fdopen(fd, seekable ? "w+b" : "wb");
  if (!file_) {
    const int code = errno;
    close(fd);
    return fail(code);
  }
  return true;
}

bool OutputFile::Close(std::string& reason) {
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_))
    reason = errno != 0 ? std::strerror(errno) : "a write failed";
  if (std::fclose(file_) != 0 && reason.empty()) reason = std::strerror(errno);
  file_ = nullptr;
  return reason.empty();
}

bool OutputFile::Commit(std::string& error) {
  if (!file_) {
    error = path_ + ": not open";
    return false;
  }
  std::string reason;
  Close(reason);
  if (!temporary_.empty() && reason.empty() &&
      renameat(folder_, temporary_.c_str(), folder_, target_.c_str()) != 0)
    reason = std::strerror(errno);
  if (!reason.empty()) {
    Release();
    error = path_ + ": " + reason;
    return false;
  }
  Unregister(slot_);
  slot_ = -1;
  temporary_.clear();
  Release();
  return true;
}

void OutputFile::Abandon() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  Release();
}

void OutputFile::Release() {
  if (!temporary_.empty()) unlinkat(folder_, temporary_.c_str(), 0);
  Unregister(slot_);
  slot_ = -1;
  temporary_.clear();
  if (folder_ >= 0) close(folder_);
  folder_ = -1;
}

void (*BetweenPairRenames)() = nullptr;

bool OutputFile::CommitPair(OutputFile& first, OutputFile& second, std::string& error) {
  for (OutputFile* file : {&first, &second}) {
    if (!file->file_) {
      error = file->path_ + ": not open";
      first.Abandon();
      second.Abandon();
      return false;
    }
  }
  for (OutputFile* file : {&first, &second}) {
    std::string reason;
    if (!file->Close(reason)) {
      error = file->path_ + ": " + reason;
      first.Abandon();
      second.Abandon();
      return false;
    }
  }
  // Closed: what is left is the renames.
  const auto renamed = [&error](OutputFile& file) {
    if (!file.temporary_.empty() &&
        renameat(file.folder_, file.temporary_.c_str(), file.folder_, file.target_.c_str()) != 0) {
      error = file.path_ + ": " + std::strerror(errno);
      return false;
    }
    Unregister(file.slot_);
    file.slot_ = -1;
    file.temporary_.clear();
    return true;
  };
  const auto done = [&](bool ok) {
    ThePair.Active.store(false);
    first.Release();
    second.Release();
    return ok;
  };
  if (first.Direct() || second.Direct()) return done(renamed(first) && renamed(second));

  // The first file's old contents are kept under a name of their own until
  // the second is in place.
  struct stat old {};
  ThePair.HadOld = fstatat(first.folder_, first.target_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  ThePair.Folder = first.folder_;
  std::memcpy(ThePair.Target, first.target_.c_str(), first.target_.size() + 1);
  const std::string backup = "." + first.target_.substr(0, 180) + "." + UniqueSuffix() + ".partial";
  std::memcpy(ThePair.Backup, backup.c_str(), backup.size() + 1);
  ThePair.SecondFolder = second.folder_;
  std::memcpy(ThePair.SecondTemporary, second.temporary_.c_str(), second.temporary_.size() + 1);
  ThePair.Active.store(true);
  if (ThePair.HadOld &&
      renameat(first.folder_, first.target_.c_str(), first.folder_, backup.c_str()) != 0) {
    error = first.path_ + ": " + std::strerror(errno);
    return done(false);
  }
  if (!renamed(first)) {
    RestoreFirst();
    return done(false);
  }
  if (BetweenPairRenames) BetweenPairRenames();
  if (!renamed(second)) {
    RestoreFirst();
    return done(false);
  }
  // Both in place: the old contents go (a signal meanwhile removes them too).
  if (ThePair.HadOld) unlinkat(first.folder_, backup.c_str(), 0);
  return done(true);
}

OutputFile::~OutputFile() { Abandon(); }

void RemoveTemporaryFiles() {
  if (ThePair.Active.load()) {
    // The second file is in place once its temporary is gone.
    if (faccessat(ThePair.SecondFolder, ThePair.SecondTemporary, F_OK, AT_SYMLINK_NOFOLLOW) == 0)
      RestoreFirst();
    else if (ThePair.HadOld)
      unlinkat(ThePair.Folder, ThePair.Backup, 0);
  }
  for (Slot& slot : TheSlots)
    if (slot.State.load() == 2) unlinkat(slot.Folder, slot.Name, 0);
}

}  // namespace host
