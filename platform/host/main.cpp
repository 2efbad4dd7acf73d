// The intro on an emulated PC of our own.
#include <cstdio>

#include "platform/host/options.h"
#include "platform/host/session.h"

// A refused command line ends with 2 and its reason on standard error, asked-for help with 0 on
// standard output; a session's own result becomes the exit code.
int main(int argc, char** argv) {
  host::Options options;
  std::string error;
  if (!host::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "%s\nTry 'intro --help' for the options.\n", error.c_str());
    return 2;
  }
  if (options.Help) {
    std::fputs(host::Usage().c_str(), stdout);
    return 0;
  }
  if (options.Version) {
    std::printf("intro %s\n", host::Version().c_str());
    return 0;
  }
  return host::RunSession(options, stderr);
}
