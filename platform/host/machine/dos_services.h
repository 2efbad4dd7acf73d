// The few DOS services the intro uses, and DOS's start.
//
// DOS shows its prompt with the command that starts the program, and the
// cursor below it. Int 21h functions 25h and 35h for any vector, 4Ch to end the
// program. With BREAK ON, DOS looks for a Ctrl-C (or the Ctrl-Break mark 0000h)
// at the head of the type-ahead buffer on every call, takes it out and issues
// INT 23h; its own INT 23h handler ends the program with exit code 0.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/machine/processor.h"
#include "platform/host/machine/video_bios.h"

namespace pc {

class DosServices {
 public:
  DosServices(Processor cpu, VideoBios& video, bool breakChecking)
      : cpu_(cpu), video_(video), breakChecking_(breakChecking) {}

  // After power-on: the prompt with `command` on it, the cursor below.
  void Start(const std::string& command);
  // Once the program has ended: a blank line and the prompt again below what
  // the program left on the screen, the cursor after it.
  void ShowPrompt();

  // A program's line on the console: `text` through the video BIOS's
  // teletype in `attribute`, then CR LF, each character a console character's
  // time; the cursor programmed after it (AH=02h).
  void WriteLine(const char* text, uint8_t attribute);

  FarAddress GetVector(uint8_t vector);                // AH=35h
  void SetVector(uint8_t vector, FarAddress handler);  // AH=25h
  [[noreturn]] void Terminate(uint8_t code);           // AH=4Ch

 private:
  void BreakCheck();

  Processor cpu_;
  VideoBios& video_;
  bool breakChecking_;
};

}  // namespace pc
