// The key-script parser on any text: it never reads out of bounds; a script it
// takes gives keys it can write back as a script that parses to the same keys;
// a script it refuses gives one short, printable message and no keys.
#include <cstdint>
#include <string>
#include <vector>

#include "lib/files/message_text.h"
#include "platform/host/session/key_script.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::string Hex(uint8_t byte) {
  static const char* const Digits = "0123456789ABCDEF";
  return std::string("0x") + Digits[byte >> 4] + Digits[byte & 15];
}

// The keys as a script of raw bytes, one event a line.
std::string Written(const std::vector<pc::ScheduledKey>& keys) {
  std::string text;
  for (const pc::ScheduledKey& key : keys) {
    text += "@" + std::to_string(key.Frame);
    for (uint8_t b : key.Bytes) text += " " + Hex(b);
    if (key.What == pc::KeyEvent::Kind::Press) text += " down";
    if (key.What == pc::KeyEvent::Kind::Release) text += " up";
    text += "\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<pc::ScheduledKey> keys;
  std::string error;
  if (!host::ParseKeyScript(text, "fuzz", keys, error)) {
    FUZZ_CHECK(keys.empty());
    FUZZ_CHECK(!error.empty());
    FUZZ_CHECK(error.size() < 400);
    // Printable: no control bytes, no bytes that are not UTF-8 (message_text.h).
    FUZZ_CHECK(host::Printable(error) == error);
    return 0;
  }
  FUZZ_CHECK(error.empty());
  for (const pc::ScheduledKey& key : keys) {
    FUZZ_CHECK(key.Frame <= host::MaxFrameNumber);
    FUZZ_CHECK(!key.Bytes.empty());
  }
  std::vector<pc::ScheduledKey> again;
  FUZZ_CHECK(host::ParseKeyScript(Written(keys), "again", again, error));
  FUZZ_CHECK(again.size() == keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    FUZZ_CHECK(again[i].Frame == keys[i].Frame);
    FUZZ_CHECK(again[i].What == keys[i].What);
    FUZZ_CHECK(again[i].Bytes == keys[i].Bytes);
  }
  return 0;
}
