// Whether paths name one file: two outputs that would leave only the last one
// written, an output that would overwrite an input it is made from, an output
// put into a folder that is read from. Every program checks its paths here
// before it writes anything.
//
// Two paths name one file when
// - both lead (through any symbolic links) to a file that exists, and it is
//   the same file: the same device and inode, so that a hard link, a symbolic
//   link and "./A" for "A" are all caught;
// - neither exists yet, and they lead to the same name in the same folder (the
//   folder known by its device and inode, the name after every link is
//   followed), which both would create.
// A character device (such as /dev/null), a FIFO or a socket may take more
// than one output and be given as an input beside them: it is not a file that
// one write could lose. Nor does standard input ("-") clash with anything.
#pragma once

#include <string>
#include <vector>

namespace host {

// One path as a program's command line gave it.
struct NamedPath {
  std::string Label;  // as a message shows it: "--trace=t.txt", "the picture p.bin"
  std::string Path;
};

// What a path leads to, for comparing.
struct FileIdentity {
  enum class Kind { Unknown, File, Stream, NewName } What = Kind::Unknown;
  unsigned long long Device = 0, Inode = 0;  // the file, or the new name's folder
  std::string Name;                          // a new name, in that folder
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const std::string& path);

// The folder a path names its file in ("." for a bare name, "/" at the top),
// and the name in it.
std::string FolderOf(const std::string& path);
std::string BaseName(const std::string& path);

// True when the two paths name one file (as above).
bool SameFile(const std::string& a, const std::string& b);

// True when `path` (or the file it leads to) stands directly in the folder
// `folder`: the folder the name is in, with links followed, is that folder.
bool InFolder(const std::string& path, const std::string& folder);

// Refuses, before anything is written, outputs that name one file and an
// output that names an input. False with "A and B name the same file; one
// would be lost" (two outputs) or "A and B name the same file; it would be
// overwritten with what is made of it" (an output and an input), the labels
// as given.
bool CheckOutputPaths(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs,
                      std::string& error);

}  // namespace host
