// The intro on an emulated PC of our own.
#include <cstdio>

#include "lib/files/message_text.h"
#include "lib/files/signals.h"
#include "lib/files/standard_streams.h"
#include "platform/host/session/options.h"
#include "platform/host/session/session.h"

int main(int argc, char** argv) {
  host::OpenStandardStreams("silkscroll");
  host::signals::Install();
  host::Options options;
  std::string error;
  int code = 0;
  if (!host::ParseOptions(argc, argv, options, error)) {
    host::Report(stderr, "%s", error.c_str());
    host::Report(stderr, "Try 'silkscroll --help' for the options.");
    code = 2;
  } else if (options.Help) {
    std::fputs(host::Usage().c_str(), stdout);
  } else if (options.Version) {
    std::printf("silkscroll %s\n", host::Version().c_str());
  } else {
    code = host::RunSession(options, stderr);
  }
  // Standard output not written whole is an output that failed (exit code 1),
  // which says more than the program's own code; only a crash says more.
  constexpr int Crashed = 4;
  if (!host::CloseStandardOutput("silkscroll") && code != Crashed) code = 1;
  return code;
}
