// What `intro` exits with, and the line it writes for how a run ended. The web
// page's replay answers with the same, so that a key script gives the same
// result on both.
#pragma once

#include <string>

#include "platform/host/machine/machine.h"

namespace host {

constexpr int ExitOutputFailed = 1;  // an output file could not be written
constexpr int ExitBadInput = 2;      // refused before the run (options, key script)
constexpr int ExitPoweredOff = 3;    // the frame limit came before the program's end
constexpr int ExitFault = 4;         // the program crashed the machine

// The program's own exit code, or the code of the power-off or fault.
int RunExitCode(const pc::RunResult& result);

// "silkscroll: ..." for a power-off or a fault; empty when the program exited.
std::string RunEndMessage(const pc::RunResult& result);

}  // namespace host
