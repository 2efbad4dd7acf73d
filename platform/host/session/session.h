// One run of the intro on the emulated PC, as the command line asks for it.
#pragma once

#include <cstdio>

#include "platform/host/session/options.h"

namespace host {

// Runs the intro; returns the process exit code. Messages go to `err`.
int RunSession(const Options& options, std::FILE* err);

}  // namespace host
