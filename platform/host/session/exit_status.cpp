/*
 * Turns a run's outcome into an exit status and a closing message. Both functions switch over the
 * same outcomes, so a new one needs a case in each.
 */
#include "platform/host/session/exit_status.h"

namespace host {

int RunExitCode(const pc::RunResult& result) {
  switch (result.End) {
    case pc::RunResult::Outcome::Exited:
      return result.ExitCode;
    case pc::RunResult::Outcome::PoweredOff:
      return ExitPoweredOff;
    case pc::RunResult::Outcome::Faulted:
      return ExitFault;
  }
  // Reached only by a value outside the named outcomes, which counts as a fault.
  return ExitFault;
}

std::string RunEndMessage(const pc::RunResult& result) {
  switch (result.End) {
    case pc::RunResult::Outcome::Exited:
      return {};
    case pc::RunResult::Outcome::PoweredOff:
      return "silkscroll: " + result.Message + "; the program had not ended";
    case pc::RunResult::Outcome::Faulted:
      return "silkscroll: the program crashed the machine: " + result.Message;
  }
  return {};
}

}  // namespace host
