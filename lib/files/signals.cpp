#include "lib/files/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lib/files/output_file.h"

namespace host::signals {

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The others whose default action ends the process (the real-time ones too,
// from SIGRTMIN to SIGRTMAX).
constexpr int EndSignals[] = {SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                              SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGSTKFLT,
                              SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

struct sigaction Previous[NSIG];
bool Installed = false;
volatile sig_atomic_t TakingStops = 0;
volatile sig_atomic_t Stop = 0;       // the first stop signal
volatile sig_atomic_t StopTaken = 0;  // ... which was taken as something else

void (*volatile GiveBack)() = nullptr;
void (*volatile TakeBack)() = nullptr;
volatile sig_atomic_t WindowResized = 0;
struct sigaction PreviousTerminal[NSIG];

bool IsStopSignal(int signal) { return signal == SIGINT || signal == SIGTERM || signal == SIGHUP; }

bool IgnoredAtStart(int signal) {
  const struct sigaction& p = Previous[signal];
  return !(p.sa_flags & SA_SIGINFO) && p.sa_handler == SIG_IGN;
}

// Lets `signal` end the process. A fault of the processor itself (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL or SIGTRAP with a kernel's si_code) is given back to
// the action that was there before, which meets it when the faulting
// instruction runs again on return. Any other signal, sent with kill() or
// raise(), takes its default action now.
void EndBySignal(int signal, const siginfo_t* info) {
  const bool fault = info != nullptr && info->si_code > 0 &&
                     (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE ||
                      signal == SIGILL || signal == SIGTRAP);
  if (fault) {
    sigaction(signal, &Previous[signal], nullptr);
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

void CleanUp() {
  if (void (*giveBack)() = GiveBack) giveBack();
  RemoveTemporaryFiles();
}

void OnSignal(int signal, siginfo_t* info, void*) {
  const int saved = errno;
  if (IsStopSignal(signal) && TakingStops && Stop == 0) {
    Stop = signal;
    errno = saved;
    return;
  }
  CleanUp();
  EndBySignal(signal, info);
  errno = saved;
}

void OnSuspend(int) {
  const int saved = errno;
  if (void (*giveBack)() = GiveBack) giveBack();
  // Stop as by default; SIGCONT, blocked while this runs, takes the terminal
  // back once this returns.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  struct sigaction self {};
  sigaction(SIGTSTP, &byDefault, &self);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(SIGTSTP);  // stopped here until SIGCONT
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(SIGTSTP, &self, nullptr);
  errno = saved;
}

void OnContinue(int) {
  const int saved = errno;
  // In the background the terminal is not ours to set (and trying would stop
  // the process again): the shell's fg continues it once more.
  if (void (*takeBack)() = TakeBack; takeBack && tcgetpgrp(STDIN_FILENO) == getpgrp()) takeBack();
  errno = saved;
}

void OnResize(int) { WindowResized = 1; }

void Take(int signal) {
  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO;  // no SA_RESTART: see signals.h
  sigemptyset(&action.sa_mask);
  sigaction(signal, nullptr, &Previous[signal]);
  if (IgnoredAtStart(signal)) return;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void Install() {
  if (Installed) return;
  Installed = true;
  for (int s : StopSignals) Take(s);
  for (int s : EndSignals) Take(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) Take(s);
  // A write past the file size limit fails with EFBIG, which the writer
  // reports (and removes what it wrote), rather than ending the process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &Previous[SIGXFSZ]);
}

StopScope::StopScope() {
  Install();
  Stop = 0;
  StopTaken = 0;
  TakingStops = 1;
}

StopScope::~StopScope() { TakingStops = 0; }

int StopSignal() { return Stop; }

void TakeStop() { StopTaken = 1; }

void EndByStopSignal() {
  const int signal = Stop;
  if (signal == 0 || StopTaken) return;
  std::fflush(nullptr);
  EndBySignal(signal, nullptr);
}

const char* Name(int signal) {
  return signal == SIGINT    ? "SIGINT"
         : signal == SIGTERM ? "SIGTERM"
         : signal == SIGHUP  ? "SIGHUP"
                             : "a signal";
}

void SetTerminal(void (*giveBack)(), void (*takeBack)()) {
  Install();
  WindowResized = 0;
  GiveBack = giveBack;
  TakeBack = takeBack;
  const auto set = [](int signal, void (*handler)(int), bool keepIgnored) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (signal == SIGTSTP) sigaddset(&action.sa_mask, SIGCONT);
    sigaction(signal, nullptr, &PreviousTerminal[signal]);
    const struct sigaction& p = PreviousTerminal[signal];
    if (keepIgnored && !(p.sa_flags & SA_SIGINFO) && p.sa_handler == SIG_IGN) return;
    sigaction(signal, &action, nullptr);
  };
  set(SIGTSTP, OnSuspend, true);
  set(SIGCONT, OnContinue, false);
  set(SIGWINCH, OnResize, false);
}

void ClearTerminal() {
  for (int s : {SIGTSTP, SIGCONT, SIGWINCH}) sigaction(s, &PreviousTerminal[s], nullptr);
  GiveBack = nullptr;
  TakeBack = nullptr;
}

bool Resized() {
  if (WindowResized == 0) return false;
  WindowResized = 0;
  return true;
}

}  // namespace host::signals
