/*
 * Reads a whole input into memory under a size limit and words the sizes and refusals for its
 * messages. The descriptor is opened first and its kind is then checked with fstat. The bytes
 * gather in a local string that reaches the caller only once the end is found, so a failed read
 * leaves the caller's string as it was.
 */
#include "lib/files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace host {

std::string SizeText(size_t bytes) {
  constexpr size_t MiB = size_t{1} << 20;
  if (bytes >= MiB && bytes % MiB == 0) return std::to_string(bytes / MiB) + " MiB";
  const std::string digits = std::to_string(bytes);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where a multiple of three digits is left: in 65278, at i = 2, three remain,
    // giving 65,278.
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped + (bytes == 1 ? " byte" : " bytes");
}

std::string TooLongText(size_t limit, const char* what) {
  return "longer than " + SizeText(limit) + ", the most " + what + " may hold";
}

bool ReadInputFile(const std::string& path, size_t limit, const char* what, std::string& out,
                   std::string& error, InputKind kind) {
  const auto fail = [&](const std::string& reason) {
    error = path + ": " + reason;
    return false;
  };
  int fd;
  do {
    fd = open(path.c_str(),
              O_RDONLY | O_NOCTTY | O_CLOEXEC | (kind == InputKind::RegularFile ? O_NONBLOCK : 0));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    // close may change errno, so the code is saved first.
    const int code = errno;
    close(fd);
    return fail(std::strerror(code));
  }
  if (S_ISDIR(info.st_mode)) {
    close(fd);
    return fail(std::string(std::strerror(EISDIR)) + ", not a file");
  }
  if (kind == InputKind::RegularFile) {
    if (!S_ISREG(info.st_mode)) {
      close(fd);
      return fail(std::string(S_ISFIFO(info.st_mode)   ? "a FIFO"
                              : S_ISCHR(info.st_mode)  ? "a character device"
                              : S_ISBLK(info.st_mode)  ? "a block device"
                              : S_ISSOCK(info.st_mode) ? "a socket"
                                                       : "something") +
                  ", not a regular file (" + what + " is read from a file)");
    }
    // Non-blocking mode was for the open alone; the reads go on in the ordinary mode.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  std::string data;
  // Only a hint: the loop below counts what really arrives, as a file can grow meanwhile.
  if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) <= limit)
    data.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      close(fd);
      return fail(std::strerror(code));
    }
    // Checked before appending, so data never passes the limit; input of exactly limit bytes is
    // accepted.
    if (data.size() + static_cast<size_t>(n) > limit) {
      close(fd);
      return fail(TooLongText(limit, what));
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  out = std::move(data);
  return true;
}

}  // namespace host
