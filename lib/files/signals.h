// How every program takes signals.
//
// Install(), at the start of main, gives every signal whose default action
// ends the process (all but SIGKILL: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
// SIGALRM, SIGUSR1, SIGUSR2, a crash such as SIGSEGV or SIGABRT,
// SIGXCPU, the real-time signals, ...) a handler that cleans up and then lets
// the signal end the process as it would have: the terminal is given back when
// a frontend has it (SetTerminal), and the temporaries of the output files
// being written are removed (host::RemoveTemporaryFiles), so that what stood
// at their paths stays as it was. A fault of the processor itself goes on to
// the action that was there before (the default, or a sanitizer's report). All
// of it is async-signal-safe.
//
// A signal the process was started with ignored stays ignored: nohup's SIGHUP,
// a background job's SIGINT. SIGXFSZ is ignored always, so that a write past a
// file size limit (ulimit -f) fails with EFBIG and is reported as any failed
// write ("File too large"), the file removed, instead of ending the process
// with nothing said.
//
// While a run lasts (StopScope), SIGINT, SIGTERM and SIGHUP ask it to stop
// instead: the first is noted (StopSignal()) for the run to see at its next
// step and finish its files, and EndByStopSignal() then lets it end the
// process (exit status 128 + the signal). A second one ends the process at
// once, as any other signal does. These handlers do not restart what they
// interrupt, so that a run waiting in an open() of a FIFO or a write to a pipe
// sees the first one.
#pragma once

namespace host::signals {

// Installs the handlers, once for the process (again does nothing).
void Install();

// SIGINT, SIGTERM and SIGHUP ask for a stop while this lives.
class StopScope {
 public:
  StopScope();
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;
};

// The stop signal that came while a StopScope lives, or 0.
int StopSignal();
// The stop signal was taken as something else (the window takes SIGINT and
// SIGTERM as its closing): EndByStopSignal does not raise it. A second stop
// signal still ends the process at once.
void TakeStop();
// Ends the process by the stop signal that came (standard output and error
// flushed first); returns when none came or it was taken.
void EndByStopSignal();
// "SIGINT", "SIGTERM", "SIGHUP" (else "a signal").
const char* Name(int signal);

// The terminal while a frontend has it: `giveBack` puts it back as it was,
// `takeBack` into the program's modes again; both async-signal-safe. GiveBack
// runs before any signal ends the process and before SIGTSTP stops it;
// takeBack when SIGCONT continues the process, whatever stopped it (SIGTSTP,
// SIGSTOP, SIGTTOU), and only while the process is in the terminal's
// foreground. SIGWINCH is noted for Resized(). ClearTerminal() undoes it.
void SetTerminal(void (*giveBack)(), void (*takeBack)());
void ClearTerminal();
// Whether SIGWINCH came since the last call.
bool Resized();

}  // namespace host::signals
