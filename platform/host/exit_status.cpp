/*
 * Turns the outcome of a finished run into an exit code and a closing message, which stays empty
 * when the program ended by itself.
 */
#include "platform/host/exit_status.h"

namespace host {

int RunExitCode(const RunResult& result) {
  switch (result.End) {
    case RunResult::Outcome::Exited:
      return result.ExitCode;
    case RunResult::Outcome::PoweredOff:
      return ExitPoweredOff;
    case RunResult::Outcome::Faulted:
      return ExitFault;
  }
  // Reached only when End matches none of the cases; that too counts as a fault.
  return ExitFault;
}

std::string RunEndMessage(const RunResult& result) {
  switch (result.End) {
    case RunResult::Outcome::Exited:
      return {};
    case RunResult::Outcome::PoweredOff:
      return "intro: " + result.Message + "; the program had not ended";
    case RunResult::Outcome::Faulted:
      return "intro: the program crashed the machine: " + result.Message;
  }
  return {};
}

}  // namespace host
