// The end of a signal handler for a signal that ends the process, once the
// handler has cleaned up what it owns. Async-signal-safe.
#pragma once

#include <signal.h>

namespace host {

// Lets `signal` end the process. A fault of the processor itself (SIGSEGV,
// SIGBUS, SIGFPE or SIGILL with a kernel's si_code) is given back to the action
// that was there before (`previous`: the default, or a sanitizer's report),
// which meets it when the faulting instruction runs again on return. Any other
// signal, sent with kill() or raise(), takes its default action now.
inline void EndBySignal(int signal, const siginfo_t* info, const struct sigaction& previous) {
  const bool fault =
      info != nullptr && info->si_code > 0 &&
      (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL);
  if (fault) {
    sigaction(signal, &previous, nullptr);
    return;
  }
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

}  // namespace host
