#include "platform/host/session/key_script.h"

#include <cctype>
#include <map>

#include "lib/files/input_file.h"

namespace host {

namespace {

const std::map<std::string, std::vector<uint8_t>>& Names() {
  static const std::map<std::string, std::vector<uint8_t>> names = [] {
    std::map<std::string, std::vector<uint8_t>> n = {
        {"esc", {0x01}},      {"left", {0xE0, 0x4B}}, {"right", {0xE0, 0x4D}},
        {"up", {0xE0, 0x48}}, {"down", {0xE0, 0x50}}, {"kp4", {0x4B}},
        {"kp6", {0x4D}},      {"lshift", {0x2A}},     {"rshift", {0x36}},
        {"ctrl", {0x1D}},     {"alt", {0x38}},        {"break", {0xE0, 0x46}},
        {"enter", {0x1C}},    {"space", {0x39}},
    };
    const char* letters = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
    for (int i = 0; i < 35; ++i) {
      if (letters[i] != 0) n[std::string(1, letters[i])] = {static_cast<uint8_t>(0x10 + i)};
    }
    for (int d = 1; d <= 9; ++d)
      n[std::string(1, static_cast<char>('0' + d))] = {static_cast<uint8_t>(0x01 + d)};
    n["0"] = {0x0B};
    return n;
  }();
  return names;
}

bool ParseByte(const std::string& word, uint8_t& value) {
  if (word.size() < 3 || word.size() > 4 || word[0] != '0' || (word[1] != 'x' && word[1] != 'X'))
    return false;
  unsigned v = 0;
  for (size_t i = 2; i < word.size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(word[i]))) return false;
    v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(word[i]))
                                           ? word[i] - '0'
                                           : std::tolower(word[i]) - 'a' + 10);
  }
  value = static_cast<uint8_t>(v);
  return true;
}

// The words of a line, as a stream would read them: runs of anything but white
// space. (No streams here: the web page's build would carry their locales.)
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  for (;;) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    if (at == line.size()) return words;
    const size_t start = at;
    while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    words.push_back(line.substr(start, at - start));
  }
}

}  // namespace

bool ParseFrameNumber(const std::string& text, uint64_t& frame) {
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > MaxFrameNumber) return false;
  }
  frame = value;
  return true;
}

bool ReadKeyScript(const std::string& path, std::string& text, std::string& error) {
  return ReadInputFile(path, MaxKeyScriptBytes, "a key script", text, error);
}

std::vector<uint8_t> KeyMakeCode(const std::string& name) {
  const auto it = Names().find(name);
  return it == Names().end() ? std::vector<uint8_t>{} : it->second;
}

std::string KeyName(const std::vector<uint8_t>& make) {
  for (const auto& [name, bytes] : Names())
    if (bytes == make) return name;
  return {};
}

bool ParseKeyScript(const std::string& text, const std::string& name,
                    std::vector<pc::ScheduledKey>& keys, std::string& error) {
  int number = 0;
  std::vector<pc::ScheduledKey> parsed;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    const std::string where = name + ":" + std::to_string(number) + ": ";
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;

    if (w[0].size() < 2 || w[0][0] != '@') {
      error = where + "expected '@FRAME KEY down|up|tap', got '" + Excerpt(w[0]) + "'";
      return false;
    }
    uint64_t frame = 0;
    if (!ParseFrameNumber(w[0].substr(1), frame)) {
      error = where + "'" + Excerpt(w[0]) + "' is not a frame number (@0 to @" +
              std::to_string(MaxFrameNumber) + ")";
      return false;
    }
    if (w.size() < 2) {
      error = where + "a key is missing after '" + Excerpt(w[0]) + "'";
      return false;
    }

    std::string action;
    size_t keyEnd = w.size();
    if (w.back() == "down" || w.back() == "up" || w.back() == "tap") {
      action = w.back();
      keyEnd = w.size() - 1;
    }
    if (keyEnd < 2) {
      // `@1 down`: the one word is taken as the action, and no key is left.
      error = where + "a key is missing before '" + action + "'";
      return false;
    }
    if (!KeyMakeCode(w[1]).empty() && keyEnd != 2) {
      error = where + "after the key '" + w[1] + "', expected down, up or tap, got '" +
              Excerpt(w[2]) + "'";
      return false;
    }
    std::vector<uint8_t> bytes;
    bool raw = false;
    if (keyEnd == 2 && !KeyMakeCode(w[1]).empty()) {
      bytes = KeyMakeCode(w[1]);
    } else {
      for (size_t i = 1; i < keyEnd; ++i) {
        uint8_t b;
        if (!ParseByte(w[i], b)) {
          error = where + "unknown key '" + Excerpt(w[i]) + "'";
          return false;
        }
        bytes.push_back(b);
      }
      raw = true;
    }
    if (action.empty() && !raw) {
      error = where + "say 'down', 'up' or 'tap' after the key";
      return false;
    }

    pc::ScheduledKey key;
    key.Frame = frame;
    key.Bytes = bytes;
    if (action.empty()) {
      key.What = pc::KeyEvent::Kind::Send;
      parsed.push_back(key);
    } else if (action == "tap") {
      key.What = pc::KeyEvent::Kind::Press;
      parsed.push_back(key);
      key.What = pc::KeyEvent::Kind::Release;
      parsed.push_back(key);
    } else {
      key.What = action == "down" ? pc::KeyEvent::Kind::Press : pc::KeyEvent::Kind::Release;
      parsed.push_back(key);
    }
  }
  keys.insert(keys.end(), parsed.begin(), parsed.end());
  return true;
}

}  // namespace host
