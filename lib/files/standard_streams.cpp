#include "lib/files/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/files/message_text.h"

namespace host {

void OpenStandardStreams(const char* program) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself, the ones below being open.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened == fd) continue;
    if (opened >= 0) close(opened);
    // Standard error may be the one missing: say it where it can be said.
    if (fd != 2)
      Report(stderr, "%s: cannot open /dev/null for a closed standard descriptor: %s", program,
             std::strerror(errno));
    std::_Exit(1);
  }
}

bool CloseStandardOutput(const char* program) {
  const bool failedBefore = std::ferror(stdout) != 0;
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  int code = errno;
  const bool closed = std::fclose(stdout) == 0;
  if (flushed && !closed) code = errno;
  if (!failedBefore && flushed && closed) return true;
  Report(stderr, "%s: standard output: %s", program,
         code != 0 ? std::strerror(code) : "write error");
  return false;
}

}  // namespace host
