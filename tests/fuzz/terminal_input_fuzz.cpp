// The terminal's key decoder on any bytes, fed in pieces at rising host times:
// every action names a key; a key is released only while it is pressed; and
// without the kitty protocol (where the terminal reports no releases) every
// key pressed is let go once the terminal has been silent long enough.
//
// Input: a first byte (bit 0: the kitty protocol), then pieces, each a byte of
// time passed (in milliseconds, 0-255), a byte of length, and that many bytes
// for the decoder; a piece of length 0 is a tick of the clock alone.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/host/frontend/terminal_input.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

void Check(const std::vector<pc::KeyEvent>& actions, std::map<std::vector<uint8_t>, int>& pressed) {
  using Kind = pc::KeyEvent::Kind;
  for (const pc::KeyEvent& a : actions) {
    FUZZ_CHECK(!a.Bytes.empty());
    if (a.What == Kind::Press) ++pressed[a.Bytes];
    if (a.What == Kind::Release) {
      FUZZ_CHECK(pressed[a.Bytes] > 0);
      --pressed[a.Bytes];
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool kitty = (data[0] & 1) != 0;
  frontend::TerminalInput input(kitty);
  std::map<std::vector<uint8_t>, int> pressed;
  uint64_t now = 1'000'000'000;
  size_t at = 1;
  while (at + 2 <= size) {
    now += static_cast<uint64_t>(data[at]) * 1'000'000;
    const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    at += 2;
    std::vector<pc::KeyEvent> actions;
    if (length == 0) {
      input.Tick(now, actions);
    } else {
      input.Feed(std::string(reinterpret_cast<const char*>(data + at), length), now, actions);
      at += length;
    }
    Check(actions, pressed);
  }
  // A long silence: whatever was pending is settled.
  std::vector<pc::KeyEvent> actions;
  input.Tick(now + 10'000'000'000, actions);
  input.Tick(now + 20'000'000'000, actions);
  Check(actions, pressed);
  if (!kitty)
    for (const auto& [key, count] : pressed) FUZZ_CHECK(count == 0);
  return 0;
}
