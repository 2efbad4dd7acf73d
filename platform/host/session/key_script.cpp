/*
 * Reads key scripts into scheduled keyboard events and maps key names to make codes and back
 * through one table. ParseKeyScript takes each line apart into a frame, a key and an optional
 * action, and stops at the first bad line with a message that gives its number. The recorder uses
 * the same table through KeyName, so a name it writes is one the parser knows.
 */
#include "platform/host/session/key_script.h"

#include <cctype>
#include <utility>

#include "lib/files/input_file.h"

namespace host {

namespace {

// The keys a script names, with their make codes (scan code set 1, E0 the
// prefix of the extended ones): a plain table, so that the page's build carries
// no map for it.
struct KeyNameEntry {
  const char* Name;
  uint8_t Bytes[2];
  // How many of the two bytes count; a one-byte code leaves the second at zero, which must not be
  // sent or compared.
  uint8_t Length;
};
constexpr KeyNameEntry KeyNames[] = {
    {"esc", {0x01}, 1},      {"left", {0xE0, 0x4B}, 2}, {"right", {0xE0, 0x4D}, 2},
    {"up", {0xE0, 0x48}, 2}, {"down", {0xE0, 0x50}, 2}, {"kp4", {0x4B}, 1},
    {"kp6", {0x4D}, 1},      {"lshift", {0x2A}, 1},     {"rshift", {0x36}, 1},
    {"ctrl", {0x1D}, 1},     {"alt", {0x38}, 1},        {"break", {0xE0, 0x46}, 2},
    {"enter", {0x1C}, 1},    {"space", {0x39}, 1},      {"q", {0x10}, 1},
    {"w", {0x11}, 1},        {"e", {0x12}, 1},          {"r", {0x13}, 1},
    {"t", {0x14}, 1},        {"y", {0x15}, 1},          {"u", {0x16}, 1},
    {"i", {0x17}, 1},        {"o", {0x18}, 1},          {"p", {0x19}, 1},
    {"a", {0x1E}, 1},        {"s", {0x1F}, 1},          {"d", {0x20}, 1},
    {"f", {0x21}, 1},        {"g", {0x22}, 1},          {"h", {0x23}, 1},
    {"j", {0x24}, 1},        {"k", {0x25}, 1},          {"l", {0x26}, 1},
    {"z", {0x2C}, 1},        {"x", {0x2D}, 1},          {"c", {0x2E}, 1},
    {"v", {0x2F}, 1},        {"b", {0x30}, 1},          {"n", {0x31}, 1},
    {"m", {0x32}, 1},        {"1", {0x02}, 1},          {"2", {0x03}, 1},
    {"3", {0x04}, 1},        {"4", {0x05}, 1},          {"5", {0x06}, 1},
    {"6", {0x07}, 1},        {"7", {0x08}, 1},          {"8", {0x09}, 1},
    {"9", {0x0A}, 1},        {"0", {0x0B}, 1},
};

std::vector<uint8_t> MakeCode(const KeyNameEntry& key) {
  return std::vector<uint8_t>(key.Bytes, key.Bytes + key.Length);
}

bool ParseByte(const std::string& word, uint8_t& value) {
  // Takes "0x" and one or two hex digits, so the value fits a byte: "0x4B" is 4 * 16 + 11 = 75. On
  // failure `value` is left alone.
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
    // Tested after the white space is skipped, so trailing space adds no empty word and a blank
    // line gives an empty list.
    if (at == line.size()) return words;
    const size_t start = at;
    while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    words.push_back(line.substr(start, at - start));
  }
}

}  // namespace

// Accepts digits alone, with no sign or space; leading zeros are fine, so "007" is 7. `frame` is
// set only on success.
bool ParseFrameNumber(const std::string& text, uint64_t& frame) {
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked at each digit, so a long run of digits is refused as soon as it passes the limit.
    if (value > MaxFrameNumber) return false;
  }
  frame = value;
  return true;
}

constexpr const char* KeyScriptWhat = "a key script";

bool ReadKeyScript(const std::string& path, std::string& text, std::string& error) {
  return ReadInputFile(path, MaxKeyScriptBytes, KeyScriptWhat, text, error);
}

// The match is exact, case included. An empty result means the name is unknown, which
// ParseKeyScript uses as its test for a named key.
std::vector<uint8_t> KeyMakeCode(const std::string& name) {
  for (const KeyNameEntry& key : KeyNames)
    if (name == key.Name) return MakeCode(key);
  return {};
}

// Compares the whole sequence, prefix included: 0x4B is "kp4", while 0xE0 0x4B is "left".
std::string KeyName(const std::vector<uint8_t>& make) {
  for (const KeyNameEntry& key : KeyNames)
    if (MakeCode(key) == make) return key.Name;
  return {};
}

bool ParseKeyScript(const std::string& text, const std::string& name,
                    std::vector<pc::ScheduledKey>& keys, std::string& error) {
  // Holds the limit for text that did not come through ReadKeyScript as well.
  if (text.size() > MaxKeyScriptBytes) {
    error = name + ": " + TooLongText(MaxKeyScriptBytes, KeyScriptWhat);
    return false;
  }
  int number = 0;
  // Filled apart from `keys`, so that an error on a later line leaves the caller's list as it was.
  std::vector<pc::ScheduledKey> parsed;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Blank and comment lines count too, so the number in a message is the line's place in the
    // text.
    ++number;
    const std::string where = name + ":" + std::to_string(number) + ": ";
    const size_t hash = line.find('#');
    // Cuts a comment off wherever it starts, so one may follow an event on the same line.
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
    // Catches "@5 left right down" here, where the message can name the extra word; the byte loop
    // below would report "left" itself as unknown.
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
      // Several byte words make one key: "@5 0xE0 0x4B down" is a single press with the two bytes
      // 0xE0 0x4B.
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
    // Raw bytes may stand without an action and are then sent as they are; a named key has no such
    // meaning, so it must say what happens to it.
    if (action.empty() && !raw) {
      error = where + "say 'down', 'up' or 'tap' after the key";
      return false;
    }

    pc::ScheduledKey key;
    key.Frame = frame;
    key.Bytes = std::move(bytes);
    if (action.empty()) {
      key.What = pc::KeyEvent::Kind::Send;
      parsed.push_back(key);
    } else if (action == "tap") {
      key.What = pc::KeyEvent::Kind::Press;
      // Pushed as a copy, because the release below needs the same frame and bytes.
      parsed.push_back(key);
      key.What = pc::KeyEvent::Kind::Release;
      parsed.push_back(key);
    } else {
      key.What = action == "down" ? pc::KeyEvent::Kind::Press : pc::KeyEvent::Kind::Release;
      parsed.push_back(key);
    }
  }
  if (keys.empty()) {
    keys = std::move(parsed);
  } else {
    // Adds to what is there, so several scripts can be parsed into one list, each keeping the
    // order of its lines.
    for (pc::ScheduledKey& key : parsed) keys.push_back(std::move(key));
  }
  return true;
}

}  // namespace host
