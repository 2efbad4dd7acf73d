// What the resident DOS of INTRO.IMG writes to port E9h, and the checks made
// on it after a run of the intro booted from the image.
#pragma once

#include <string>
#include <vector>

namespace dos_test {

// One program exit: "INTRODOS exit code=CC int09=B>A int1B=B>A int23=B>A
// buffer=HEAD:TAIL shift=B>A", then "INTRODOS row0=..." and "INTRODOS row1=...".
struct ExitReport {
  struct Change {
    std::string Before, After;
  };
  int ExitCode = -1;
  Change Int09, Int1B, Int23, Shift;
  std::string BufferHead, BufferTail;
  std::string Row0, Row1;  // without trailing blanks
};

struct BootLog {
  int Starts = 0;  // "INTRODOS start" lines
  std::vector<ExitReport> Exits;
  std::vector<std::string> Unsupported;  // "INTRODOS: INT 21h ..." lines
};

// Parses the port E9h output; on a malformed report line returns false with a
// message naming it.
bool ParseBootLog(const std::string& text, BootLog& log, std::string& error);

// The checks of a full run (Esc pressed): exit code 0, the credit lines on rows
// 0 and 1, vectors 09h, 1Bh and 23h and the shift flags as at the start, the
// type-ahead buffer empty. One message per failure.
std::vector<std::string> CheckFullRunReport(const ExitReport& report);

}  // namespace dos_test
