// Key scripts: one key event a line, `@N KEY down|up|tap`.
//
// N is the displayed frame at whose closing vertical retrace the event is raised
// (0: once the program's start-up is done). KEY is a name (esc, left, right, up,
// down, kp4, kp6, lshift, rshift, ctrl, alt, break, enter, space, a-z, 0-9) or
// raw scan-code bytes (`0xE0 0x4D`): a raw key's up sends its break code (80h
// added to each byte but the E0/E1 prefixes), and raw bytes with no action are
// sent as they stand. `#` starts a comment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/files/message_text.h"
#include "platform/host/machine/machine.h"

namespace host {

// The largest frame number a key script or an option takes: about 165 days of
// displayed frames at 70 Hz, and machine time in nanoseconds stays far inside
// 64 bits up to there.
constexpr uint64_t MaxFrameNumber = 1'000'000'000;

// The largest key script read: far above any real one (a line is some 15 bytes),
// so that a device or a runaway file is refused instead of filling the memory.
constexpr uint64_t MaxKeyScriptBytes = 16u << 20;

// A frame number: decimal digits only, 0 to MaxFrameNumber.
bool ParseFrameNumber(const std::string& text, uint64_t& frame);

// Reads the key script at `path` (a file, a FIFO or a device, up to
// MaxKeyScriptBytes); on failure returns false with a message naming the file.
bool ReadKeyScript(const std::string& path, std::string& text, std::string& error);

// Parses `text`; on a malformed line, or more than MaxKeyScriptBytes, returns
// false with a message naming it.
bool ParseKeyScript(const std::string& text, const std::string& name,
                    std::vector<pc::ScheduledKey>& keys, std::string& error);

// The make code of a named key (empty if unknown).
std::vector<uint8_t> KeyMakeCode(const std::string& name);
// The name of the key with make code `make` (empty if it has none).
std::string KeyName(const std::vector<uint8_t>& make);

}  // namespace host
