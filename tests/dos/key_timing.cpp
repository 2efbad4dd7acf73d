/*
 * Turns the text log of a run into a KeyTimingLog, then derives a key script, a frame rate and a
 * list of failed checks from it. ParseKeyTimingLog has to run first, since the functions that take
 * the log only read it. Ticks and keys share one list in log order, so each consumer sorts them by
 * the Key flag. CheckKeyTiming gathers its messages instead of stopping at the first, and an empty
 * result means that the run passed.
 */
#include "tests/dos/key_timing.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace dos_test {

namespace {

// Key-press codes of scan code set 1. A release has bit 7 set (CDh for the Right arrow), so one in
// the log would fail the comparison of the keys.
constexpr uint8_t RightDown = 0x4D;
constexpr uint8_t EscDown = 0x01;

// "name=HEX" as the next field of `fields`.
bool Field(std::istringstream& fields, const char* name, unsigned& value) {
  std::string word;
  if (!(fields >> word)) return false;
  const std::string prefix = std::string(name) + "=";
  // One to four characters may follow the "=": "ip=0102" passes, while "ip=" and "ip=00102" are
  // refused. Four hex digits reach FFFFh at most, which the 16-bit members can hold.
  if (word.rfind(prefix, 0) != 0 || word.size() == prefix.size() || word.size() > prefix.size() + 4)
    return false;
  size_t used = 0;
  try {
    value = static_cast<unsigned>(std::stoul(word.substr(prefix.size()), &used, 16));
  } catch (const std::exception&) {
    return false;
  }
  // stoul stops quietly at the first character that is no hex digit, so "12G4" gives a used of 2
  // against a length of 4 and is refused.
  return used == word.size() - prefix.size();
}

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

}  // namespace

bool ParseKeyTimingLog(const std::string& text, KeyTimingLog& log, std::string& error) {
  // Clears what an earlier parse left. After a failure the log still holds the entries read before
  // the bad line.
  log = KeyTimingLog{};
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("KEYTIME ", 0) != 0) continue;
    std::istringstream fields(line.substr(8));
    std::string kind;
    fields >> kind;
    unsigned code = 0, frame = 0, position = 0, ip = 0, esp = 0;
    bool ok = false;
    KeyTimingTick tick;
    if (kind == "tick" || kind.rfind("key=", 0) == 0) {
      if (kind != "tick") {
        std::istringstream key(kind);
        // The first word has already been taken from the line, so it gets a stream of its own to
        // go through Field.
        ok = Field(key, "key", code) && code <= 0xFF;
        tick.Key = true;
        tick.Code = static_cast<uint8_t>(code);
      } else {
        ok = true;
      }
      unsigned ticks = 0;
      // The order of the fields is fixed, and the first one that fails keeps the rest from being
      // read.
      ok = ok && Field(fields, "frame", frame) && Field(fields, "position", position) &&
           Field(fields, "ip", ip) && Field(fields, "esp", esp) && Field(fields, "ticks", ticks);
      tick.Ticks = static_cast<uint16_t>(ticks);
      tick.Frame = static_cast<uint16_t>(frame);
      tick.Position = static_cast<uint16_t>(position);
      tick.Ip = static_cast<uint16_t>(ip);
      tick.EspHigh = static_cast<uint16_t>(esp);
      if (ok) log.Ticks.push_back(tick);
    } else if (kind == "exit") {
      ok = Field(fields, "frame", frame) && Field(fields, "position", position);
      log.Exited = true;
      log.ExitFrame = static_cast<uint16_t>(frame);
      log.ExitPosition = static_cast<uint16_t>(position);
    }
    std::string rest;
    // A kind that is none of the three leaves ok false, and a word left over after the last field
    // is refused too.
    if (!ok || fields >> rest) {
      error = "not a KEYTIME report: '" + line + "'";
      return false;
    }
  }
  return true;
}

std::string KeyScriptFor(const KeyTimingLog& log) {
  std::string script;
  for (const KeyTimingTick& tick : log.Ticks) {
    if (!tick.Key) continue;
    char line[32];
    // The frame is written in decimal although the log has it in hex: frame=12 with key=4D becomes
    // "@18 0x4D".
    std::snprintf(line, sizeof line, "@%u 0x%02X\n", tick.Frame, tick.Code);
    script += line;
  }
  return script;
}

bool AfterStiAndNop(const std::vector<uint8_t>& program, uint16_t ip) {
  // Two bytes must precede ip, hence 102h as the lowest value. An ip just past the last byte is
  // allowed, as only the bytes before it are read.
  if (ip < 0x102 || ip - 0x100u > program.size()) return false;
  const size_t at = ip - 0x100u;
  // FBh is sti and 90h is nop. The processor holds interrupts off for one more instruction after
  // sti, so one that was already waiting comes in after the nop.
  return program[at - 2] == 0xFB && program[at - 1] == 0x90;
}

double KeyTimingFrameRate(const KeyTimingLog& log) {
  // The PIT's 1,193,182 Hz over the BIOS's divisor of 65,536.
  constexpr double TicksPerSecond = 1'193'182.0 / 65'536;
  double n = 0, meanT = 0, meanF = 0;
  for (const KeyTimingTick& tick : log.Ticks) {
    if (tick.Key) continue;
    ++n;
    meanT += tick.Ticks;
    meanF += tick.Frame;
  }
  if (n < 2) return 0;
  meanT /= n;
  meanF /= n;
  double tt = 0, tf = 0;
  for (const KeyTimingTick& tick : log.Ticks) {
    if (tick.Key) continue;
    tt += (tick.Ticks - meanT) * (tick.Ticks - meanT);
    tf += (tick.Ticks - meanT) * (tick.Frame - meanF);
  }
  // The slope is in frames per tick: ticks 0, 10, 20 at frames 0, 38, 77 give 3.85, times 18.2065
  // ticks a second about 70.1 Hz. If all ticks have the same time, tt is 0 and there is no slope
  // to take.
  return tt == 0 ? 0 : tf / tt * TicksPerSecond;
}

std::vector<std::string> CheckKeyTiming(const KeyTimingLog& log,
                                        const std::vector<uint8_t>& program,
                                        const std::map<uint64_t, int>& hostPositions) {
  std::vector<std::string> failures;
  if (!log.Exited) failures.push_back("the program did not end (no KEYTIME exit report)");
  size_t ticks = 0, held = 0;
  std::vector<uint8_t> keys;
  for (const KeyTimingTick& tick : log.Ticks) {
    const std::string at = "frame " + std::to_string(tick.Frame) + " (ip " + Hex(tick.Ip) + ")";
    if (tick.EspHigh != LauncherEspHigh)
      failures.push_back("at " + at + " the upper half of ESP was " + Hex(tick.EspHigh) +
                         "; the launcher left it " + Hex(LauncherEspHigh) +
                         " and 8086 code never changes it");
    const bool afterNop = AfterStiAndNop(program, tick.Ip);
    if (tick.Key) {
      keys.push_back(tick.Code);
      if (!afterNop)
        failures.push_back("the key " + Hex(tick.Code).substr(2) + " came at " + at +
                           ", not right after an sti and its nop");
      continue;
    }
    ++ticks;
    held += afterNop;
    // Such a tick has been counted above, so it still weighs in the totals below; only its
    // position goes unchecked.
    if (log.Exited && tick.Frame >= log.ExitFrame) continue;  // never shown
    const auto host = hostPositions.find(uint64_t{tick.Frame} + 1);
    if (host == hostPositions.end()) {
      failures.push_back("the host trace has no frame " + std::to_string(tick.Frame + 1) +
                         " (the one showing frame " + std::to_string(tick.Frame) + ")");
    } else if (host->second != tick.Position) {
      failures.push_back("frame " + std::to_string(tick.Frame) + " was at position " +
                         std::to_string(tick.Position) + " here and at " +
                         std::to_string(host->second) + " on the emulated PC");
    }
  }
  if (ticks < 10) failures.push_back("only " + std::to_string(ticks) + " ticks in the retrace");
  // Nine tenths in whole numbers: of 20 ticks, 18 are enough and 17 are not. With no ticks this
  // stays silent, and the check before it reports.
  if (held * 10 < ticks * 9)
    failures.push_back(std::to_string(ticks - held) + " of " + std::to_string(ticks) +
                       " ticks in the retrace did not come right after an sti and its nop");
  // The VGA's dot clock over 800 dots by 449 lines, 70.09 Hz. A rate of 0, from too few ticks, is
  // off by the whole and so fails as well.
  constexpr double VgaFrameRate = 25'175'000.0 / (800 * 449);
  const double rate = KeyTimingFrameRate(log);
  if (std::abs(rate / VgaFrameRate - 1) > 0.01) {
    char text[96];
    std::snprintf(text, sizeof text, "the frames went by at %.2f Hz of the timer's, not 70.09",
                  rate);
    failures.push_back(text);
  }
  // Compares the whole list, so a repeated, extra or missing key fails just as a wrong order does.
  if (keys != std::vector<uint8_t>{RightDown, EscDown})
    failures.push_back("the keys were not the Right arrow, then Esc");
  // The map is sorted by frame, so its last entry is the last frame shown. rbegin may not be read
  // on an empty map, hence the test before it.
  if (log.Exited && !hostPositions.empty() && hostPositions.rbegin()->first != log.ExitFrame)
    failures.push_back("the last frame was " + std::to_string(log.ExitFrame) + " here and " +
                       std::to_string(hostPositions.rbegin()->first) + " on the emulated PC");
  return failures;
}

}  // namespace dos_test
