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
//
// Where only a regular file makes sense (a DOS program, a boot image's part),
// `kind` RegularFile refuses anything else ("a FIFO, not a regular file")
// without waiting on it: a FIFO is opened without blocking and looked at
// before anything is read, so that one nobody writes to cannot stop the
// program for ever.
enum class InputKind { Any, RegularFile };
bool ReadInputFile(const std::string& path, size_t limit, const char* what, std::string& out,
                   std::string& error, InputKind kind = InputKind::Any);

// A size for a message: "16 MiB" for whole mebibytes, else "65,278 bytes".
std::string SizeText(size_t bytes);
// Why input longer than `limit` bytes is refused: "longer than 16 MiB, the
// most a key script may hold" (`what`: "a key script").
std::string TooLongText(size_t limit, const char* what);

}  // namespace host
