// The standard streams at the start and the end of every program.
#pragma once

namespace host {

// Makes sure descriptors 0, 1 and 2 are open: one that is closed (a shell's
// `>&-`) is opened on /dev/null, read-only for 0 and write-only for 1 and 2.
// Called first thing in main, so that no file the program opens afterwards can
// be given one of those numbers and receive what is meant for standard output
// or error. Should /dev/null not open, the program ends with exit code 1.
void OpenStandardStreams(const char* program);

// The end of main: flushes and closes standard output. When that fails, or a
// write to it failed earlier (a full disk, a reader gone), says so on standard
// error ("PROGRAM: standard output: REASON") and returns false; the program
// then ends with exit code 1, as the tools of GNU coreutils do. Nothing may be
// written to standard output after it.
bool CloseStandardOutput(const char* program);

}  // namespace host
