/*
 * Reads a whole file into memory under a size cap. The bytes reach the caller only after the last
 * read succeeds, and a failure leaves `out` untouched and puts one line starting with the path
 * into `error`.
 */
#include "platform/host/files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace host {

// Whole multiples of a MiB are shortened, so 1048576 gives "1 MiB", while 1572864 stays exact as
// "1,572,864 bytes".
std::string SizeText(size_t bytes) {
  constexpr size_t MiB = size_t{1} << 20;
  if (bytes >= MiB && bytes % MiB == 0) return std::to_string(bytes / MiB) + " MiB";
  const std::string digits = std::to_string(bytes);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes wherever a multiple of three digits is left: for 1234567 before the digits at i
    // = 1 and i = 4.
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped + (bytes == 1 ? " byte" : " bytes");
}

bool ReadInputFile(const std::string& path, size_t limit, const char* what, std::string& out,
                   std::string& error) {
  const auto fail = [&](const std::string& reason) {
    error = path + ": " + reason;
    return false;
  };
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    // Saved first because close() may overwrite errno.
    const int code = errno;
    close(fd);
    return fail(std::strerror(code));
  }
  if (S_ISDIR(info.st_mode)) {
    close(fd);
    return fail(std::string(std::strerror(EISDIR)) + ", not a file");
  }
  std::string data;
  // The reported size only sets the reservation. Pipes and devices have none to go by, and a file
  // can grow while it is read, so the loop below counts the bytes itself.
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
    // Checked before appending, so `data` never exceeds the limit; exactly `limit` bytes still
    // pass.
    if (data.size() + static_cast<size_t>(n) > limit) {
      close(fd);
      return fail("longer than " + SizeText(limit) + ", the most " + what + " may hold");
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  out = std::move(data);
  return true;
}

}  // namespace host
