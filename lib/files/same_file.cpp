/*
 * Tells whether paths lead to one file by device and inode number, not by spelling. Resolve
 * follows the links of a path's last part, and IdentityOf turns the result into an identity.
 * SameFile and CheckOutputPaths work from those identities, while InFolder compares folders
 * directly.
 */
#include "lib/files/same_file.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace host {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For /a the slash itself is the folder, where cutting at 0 would leave an empty name; /a/b
  // gives /a.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// The name `path` leads to once every symbolic link of its last part is
// followed (a link to a name that does not exist yet leads to that name);
// false when it cannot be told (a loop, an unreadable link).
bool Resolve(const std::string& path, std::string& name, bool& exists) {
  name = path;
  // A chain of 40 links still resolves, its end being looked at in the 41st round; a longer one or
  // a loop gives false.
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat link {};
    if (lstat(name.c_str(), &link) != 0) {
      exists = false;
      return errno == ENOENT;
    }
    if (!S_ISLNK(link.st_mode)) {
      exists = true;
      return true;
    }
    char buffer[PATH_MAX];
    const ssize_t n = readlink(name.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return false;
    const std::string to(buffer, static_cast<size_t>(n));
    // A relative target counts from the link's own folder: b/c read from /a/link becomes /a/b/c.
    name = to[0] == '/' ? to : FolderOf(name) + "/" + to;
  }
  return false;
}

}  // namespace

FileIdentity IdentityOf(const std::string& path) {
  FileIdentity id;
  if (path.empty() || path == "-") return id;
  std::string name;
  bool exists = false;
  if (!Resolve(path, name, exists)) return id;
  struct stat info {};
  if (exists) {
    if (stat(name.c_str(), &info) != 0) return id;
    id.What = S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)
                  ? FileIdentity::Kind::Stream
                  : FileIdentity::Kind::File;
  } else {
    const std::string base = BaseName(name);
    if (base.empty() || base == "." || base == ".." || stat(FolderOf(name).c_str(), &info) != 0)
      return id;
    // The name has no inode yet, so the folder's device and inode are used, together with the name
    // in it.
    id.What = FileIdentity::Kind::NewName;
    id.Name = base;
  }
  id.Device = info.st_dev;
  id.Inode = info.st_ino;
  return id;
}

bool SameFile(const std::string& a, const std::string& b) {
  const FileIdentity first = IdentityOf(a);
  // Two paths to one stream, such as /dev/null, do not count as the same file, nor do paths that
  // cannot be told.
  if (first.What == FileIdentity::Kind::Unknown || first.What == FileIdentity::Kind::Stream)
    return false;
  return first == IdentityOf(b);
}

bool InFolder(const std::string& path, const std::string& folder) {
  std::string name;
  bool exists = false;
  if (path.empty() || path == "-" || !Resolve(path, name, exists)) return false;
  struct stat in {
  }, given{};
  // Only the folder directly holding the resolved name counts, not one further up.
  return stat(FolderOf(name).c_str(), &in) == 0 && stat(folder.c_str(), &given) == 0 &&
         S_ISDIR(given.st_mode) && in.st_dev == given.st_dev && in.st_ino == given.st_ino;
}

bool CheckOutputPaths(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs,
                      std::string& error) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    // Starting at i + 1 takes each pair once and never compares an output with itself.
    for (size_t j = i + 1; j < outputs.size(); ++j) {
      if (!SameFile(outputs[i].Path, outputs[j].Path)) continue;
      error =
          outputs[i].Label + " and " + outputs[j].Label + " name the same file; one would be lost";
      return false;
    }
    for (const NamedPath& input : inputs) {
      if (!SameFile(outputs[i].Path, input.Path)) continue;
      error = outputs[i].Label + " and " + input.Label +
              " name the same file; it would be overwritten with what is made of it";
      return false;
    }
  }
  return true;
}

}  // namespace host
