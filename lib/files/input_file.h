// Reading an input file whole: a key script, a picture, the boot image's parts.
#pragma once

#include <cstddef>
#include <string>

namespace host {

// Reads all of `path` (a file, a FIFO, a device) into `out`, at most `limit`
// bytes. On failure returns false with "PATH: reason": it cannot be opened or
// read, it is a directory ("Is a directory, not a file"), or it holds more than
// `limit` bytes ("longer than 16 MiB, the most WHAT may hold", `what` being "a
// key script" and so on), so that a device such as /dev/zero or a runaway file
// is refused instead of filling the memory.
bool ReadInputFile(const std::string& path, size_t limit, const char* what, std::string& out,
                   std::string& error);

// A size for a message: "16 MiB" for whole mebibytes, else "65,278 bytes".
std::string SizeText(size_t bytes);

}  // namespace host
