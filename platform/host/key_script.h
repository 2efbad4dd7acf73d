// Key scripts: one key event a line, `@N KEY down|up|tap`.
//
// N is the displayed frame at whose closing vertical retrace the event is raised
// (0: once the program's start-up is done). KEY is a name (esc, left, right, up,
// down, kp4, kp6, lshift, rshift, ctrl, alt, break, enter, space, a-z, 0-9) or
// raw scan-code bytes (`0xE0 0x4D`): a raw key's up sends its break code (80h
// added to each byte but the E0/E1 prefixes), and raw bytes with no action are
// sent as they stand. `#` starts a comment.
#pragma once

#include <string>
#include <vector>

#include "platform/host/machine/machine.h"

namespace host {

// Parses `text`; on a malformed line returns false with a message naming it.
bool ParseKeyScript(const std::string& text, const std::string& name,
                    std::vector<ScheduledKey>& keys, std::string& error);

// The make code of a named key (empty if unknown).
std::vector<uint8_t> KeyMakeCode(const std::string& name);
// The name of the key with make code `make` (empty if it has none).
std::string KeyName(const std::vector<uint8_t>& make);

}  // namespace host
