#include "platform/host/session/key_recorder.h"

#include "platform/host/session/key_script.h"

namespace host {

namespace {

std::string Bytes(const std::vector<uint8_t>& bytes) {
  static const char* const Hex = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += "0x";
    out += Hex[b >> 4];
    out += Hex[b & 15];
  }
  return out;
}

std::string Key(const std::vector<uint8_t>& make) {
  const std::string name = KeyName(make);
  return name.empty() ? Bytes(make) : name;
}

}  // namespace

void KeyRecorder::Event(Keyboard::Event what, const std::vector<uint8_t>& bytes) {
  events_.push_back(Entry{frame_, what, bytes});
}

std::string KeyRecorder::Script() const {
  std::string out =
      "# Key events of a run of intro, one a line: @FRAME KEY down|up|tap.\n"
      "# Replay: intro --keys=THIS-FILE (with the run's other options).\n";
  for (size_t i = 0; i < events_.size(); ++i) {
    const Entry& e = events_[i];
    out += "@" + std::to_string(e.Frame) + " ";
    switch (e.What) {
      case Keyboard::Event::Press:
        if (i + 1 < events_.size() && events_[i + 1].What == Keyboard::Event::Release &&
            events_[i + 1].Frame == e.Frame && events_[i + 1].Bytes == e.Bytes) {
          out += Key(e.Bytes) + " tap\n";
          ++i;
        } else {
          out += Key(e.Bytes) + " down\n";
        }
        break;
      case Keyboard::Event::Release:
        out += Key(e.Bytes) + " up\n";
        break;
      case Keyboard::Event::Send:
        out += Bytes(e.Bytes) + "\n";
        break;
    }
  }
  return out;
}

}  // namespace host
