/*
 * Collects key events with the frame set before them and writes them out as text that
 * ParseKeyScript reads back. SetFrame must therefore be called before the events of a new frame
 * are added. Script only reads the list, so it can be called at any point of the run.
 */
#include "platform/host/session/key_recorder.h"

#include "lib/files/message_text.h"
#include "platform/host/session/key_script.h"

namespace host {

namespace {

std::string Bytes(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += "0x" + HexByte(b, true);
  }
  return out;
}

// Unnamed keys fall back to "0x.." words, which the parser accepts before an action just as it
// does a name.
std::string Key(const std::vector<uint8_t>& make) {
  const std::string name = KeyName(make);
  return name.empty() ? Bytes(make) : name;
}

// Bytes sent as they stand that are a named key's make code and then its break
// code (the window's closing Esc is 0x01 0x81): that key's name, else empty.
std::string TapName(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> make;
  if (bytes.size() == 2 && bytes[1] == (bytes[0] | 0x80)) {
    make = {bytes[0]};
  } else if (bytes.size() == 4 && bytes[0] == 0xE0 && bytes[2] == 0xE0 &&
             bytes[3] == (bytes[1] | 0x80)) {
    // For example 0xE0 0x4B 0xE0 0xCB gives the make code 0xE0 0x4B, "left".
    make = {0xE0, bytes[1]};
  }
  // A first byte with bit 7 already set also passes the tests above (0x81 0x81), but is no make
  // code.
  return make.empty() || (make.back() & 0x80) != 0 ? std::string() : KeyName(make);
}

}  // namespace

void KeyRecorder::Event(const pc::KeyEvent& event) { events_.push_back(Entry{frame_, event}); }

std::string KeyRecorder::Script() const {
  std::string out =
      "# Key events of a run of intro, one a line: @FRAME KEY down|up|tap.\n"
      "# Replay: silkscroll --keys=THIS-FILE (with the run's other options).\n";
  for (size_t i = 0; i < events_.size(); ++i) {
    const Entry& e = events_[i];
    out += "@" + std::to_string(e.Frame) + " ";
    const std::vector<uint8_t>& bytes = e.Event.Bytes;
    switch (e.Event.What) {
      case pc::KeyEvent::Kind::Press:
        // The frames must match because a tap has a single @FRAME: the parser gives its press and
        // release the same one.
        if (i + 1 < events_.size() && events_[i + 1].Frame == e.Frame &&
            events_[i + 1].Event == pc::ReleaseKey(bytes)) {
          out += Key(bytes) + " tap\n";
          ++i;
        } else {
          out += Key(bytes) + " down\n";
        }
        break;
      case pc::KeyEvent::Kind::Release:
        out += Key(bytes) + " up\n";
        break;
      case pc::KeyEvent::Kind::Send:
        if (const std::string name = TapName(bytes); !name.empty())
          out += name + " tap\n";
        else
          out += Bytes(bytes) + "\n";
        break;
    }
  }
  return out;
}

}  // namespace host
