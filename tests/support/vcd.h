// A Value Change Dump read back, for the bus trace's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace test {

// A steered run: drift, a push right, one left, to Esc.
inline constexpr const char* SteeringKeys =
    "@90 right down\n@160 right up\n@200 left tap\n@230 left down\n@300 left up\n@360 esc tap\n";

// A dump read back: each signal's changes, by its name, none that repeats the
// value before it; several at one moment are kept in their order (a pulse of
// no width: a request taken at the moment it came).
struct Dump {
  std::map<std::string, std::vector<std::pair<uint64_t, uint64_t>>> Changes;
  std::string Error;

  // The value of `name` at `time` (after every change at `time`).
  uint64_t At(const std::string& name, uint64_t time) const {
    const auto& list = Changes.at(name);
    const auto after = std::upper_bound(
        list.begin(), list.end(), time,
        [](uint64_t t, const std::pair<uint64_t, uint64_t>& change) { return t < change.first; });
    return after == list.begin() ? 0 : std::prev(after)->second;
  }
  // Its value just before `time`.
  uint64_t Before(const std::string& name, uint64_t time) const { return At(name, time - 1); }
  int Rises(const std::string& name) const {
    int rises = 0;
    uint64_t last = 0;
    for (const auto& [t, v] : Changes.at(name)) {
      rises += last == 0 && v == 1;
      last = v;
    }
    return rises;
  }
};

inline Dump ReadDump(const std::string& text) {
  Dump dump;
  std::map<std::string, std::string> names;  // identifier -> name
  std::istringstream in(text);
  std::string word;
  uint64_t time = 0;
  const auto set = [&](const std::string& id, uint64_t value) {
    const auto name = names.find(id);
    if (name == names.end()) {
      dump.Error = "a change of an undeclared signal '" + id + "'";
      return;
    }
    auto& list = dump.Changes[name->second];
    if (list.empty() || list.back().second != value) list.emplace_back(time, value);
  };
  while (in >> word && dump.Error.empty()) {
    if (word == "$var") {
      std::string type, width, id, name;
      in >> type >> width >> id >> name;
      names[id] = name;
      dump.Changes[name];
    } else if (word[0] == '$' && word != "$end" && word != "$dumpvars" &&
               word != "$enddefinitions") {
      while (in >> word && word != "$end") {
      }  // a keyword's text ($version, $comment, $timescale, $scope ...)
    } else if (word[0] == '#') {
      const uint64_t next = std::strtoull(word.c_str() + 1, nullptr, 10);
      if (next < time) dump.Error = "time goes back at " + word;
      time = next;
    } else if (word[0] == 'b') {
      std::string id;
      in >> id;
      set(id, std::strtoull(word.c_str() + 1, nullptr, 2));
    } else if (word[0] == '0' || word[0] == '1') {
      set(word.substr(1), static_cast<uint64_t>(word[0] - '0'));
    }
  }
  return dump;
}

}  // namespace test
