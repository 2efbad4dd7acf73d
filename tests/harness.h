// Runs programs on the emulated PC and keeps what a test wants to look at.
#pragma once

#include <string>
#include <vector>

#include "platform/host/machine/machine.h"
#include "platform/host/runtime.h"
#include "platform/host/session/key_script.h"

namespace test {

struct Run {
  pc::RunResult Result;
  pc::RunResult PromptResult;  // with Setup::StayAtPrompt, after an exit
  std::vector<std::string> Console;
  std::vector<pc::BusEvent> Bus;
  std::vector<pc::VideoAdapter::Beam> BusBeam;  // where the beam was at each bus event
  std::vector<pc::FrameRecord> Frames;
  std::vector<uint8_t> Screen;  // text memory when the run ended
  uint8_t BiosShiftFlags = 0, BiosShiftFlags2 = 0;
  uint16_t BufferHead = 0, BufferTail = 0;
  uint32_t Vector09 = 0, Vector1B = 0, Vector23 = 0;
  uint8_t CursorRow = 0, CursorColumn = 0;
  uint64_t AcknowledgePulses = 0;

  // Character and attribute at a cell of an 80-column screen.
  char Char(int row, int column) const {
    return static_cast<char>(Screen[(row * 80 + column) * 2]);
  }
  uint8_t Attr(int row, int column) const { return Screen[(row * 80 + column) * 2 + 1]; }
  std::string Row(int row) const {
    std::string s;
    for (int c = 0; c < 80; ++c) s += Char(row, c);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

struct Setup {
  pc::MachineConfig Config;
  std::string Keys;  // a key script
  bool KeepBus = false;
  void (*Start)() = host::StartProgram;
  // After the program exits, DOS's prompt until the machine is powered off.
  bool StayAtPrompt = false;
  // Called once the machine exists, before it runs.
  std::function<void(pc::Machine&)> Prepare;
};

inline Run RunMachine(Setup setup) {
  if (setup.Config.PowerOffAfterFrame == 0) setup.Config.PowerOffAfterFrame = 20000;
  pc::VirtualClock clock;
  pc::Machine machine(setup.Config, clock);
  Run run;
  std::vector<pc::ScheduledKey> keys;
  std::string error;
  if (!host::ParseKeyScript(setup.Keys, "test", keys, error)) {
    run.Result.End = pc::RunResult::Outcome::Faulted;
    run.Result.Message = error;
    return run;
  }
  machine.ScheduleKeys(keys);
  machine.ConsoleSink = [&run](const std::string& line) { run.Console.push_back(line); };
  if (setup.KeepBus) {
    machine.BusObserver = [&run, &machine](const pc::BusEvent& e) {
      run.Bus.push_back(e);
      run.BusBeam.push_back(machine.Display().BeamAt(e.Time));
    };
  }
  machine.AddFrameListener(
      [&run](const pc::FrameRecord& f, const uint8_t*) { run.Frames.push_back(f); });
  if (setup.Prepare) setup.Prepare(machine);
  run.Result = machine.Run(setup.Start);
  if (setup.StayAtPrompt && run.Result.End == pc::RunResult::Outcome::Exited)
    run.PromptResult = machine.StayAtPrompt();
  const uint8_t* text = machine.Display().TextMemory();
  run.Screen.assign(text, text + pc::VideoAdapter::TextMemorySize);
  pc::LowMemory& mem = machine.Memory();
  run.BiosShiftFlags = mem.Read8(pc::bda::ShiftFlags1);
  run.BiosShiftFlags2 = mem.Read8(pc::bda::ShiftFlags2);
  run.BufferHead = mem.Read16(pc::bda::BufferHead);
  run.BufferTail = mem.Read16(pc::bda::BufferTail);
  run.Vector09 = mem.Vector(0x09);
  run.Vector1B = mem.Vector(0x1B);
  run.Vector23 = mem.Vector(0x23);
  machine.Video().GetCursor(0, run.CursorRow, run.CursorColumn);
  run.AcknowledgePulses = machine.SystemPortB().AcknowledgePulses();
  return run;
}

inline bool Exited(const Run& run, int code) {
  return run.Result.End == pc::RunResult::Outcome::Exited && run.Result.ExitCode == code;
}

}  // namespace test
