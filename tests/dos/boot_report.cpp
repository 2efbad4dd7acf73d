/*
 * Turns the log into a count of starts, a list of exit reports and a list of unsupported calls,
 * and judges one report against what a full run should leave. Parsing goes line by line and
 * depends on order: an exit line opens a report, and the screen rows after it fill the latest one.
 * Lines of other kinds are skipped, but a malformed exit line or a row with no report before it
 * stops the parse.
 */
#include "tests/dos/boot_report.h"

#include <sstream>

#include "tests/dos/dos_state.h"

namespace dos_test {

namespace {

constexpr const char* StartLine = "INTRODOS start";
constexpr const char* ExitPrefix = "INTRODOS exit ";
constexpr const char* UnsupportedPrefix = "INTRODOS: INT 21h";

// compare stops at the end of the text, so a text shorter than the prefix is simply unequal.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Splits at the first separator and needs text on both sides: "1E:1E" gives two halves, "1E:"
// fails and leaves the outputs as they were.
bool SplitChange(const std::string& value, char separator, std::string& first,
                 std::string& second) {
  const size_t at = value.find(separator);
  if (at == std::string::npos || at == 0 || at + 1 == value.size()) return false;
  first = value.substr(0, at);
  second = value.substr(at + 1);
  return true;
}

// The caller must have matched ExitPrefix, whose length is cut off unchecked. Fields may come in
// any order.
bool ParseExitLine(const std::string& line, ExitReport& report) {
  std::istringstream fields(line.substr(std::string(ExitPrefix).size()));
  std::string field;
  int seen = 0;
  while (fields >> field) {
    const size_t eq = field.find('=');
    if (eq == std::string::npos) return false;
    const std::string name = field.substr(0, eq), value = field.substr(eq + 1);
    bool ok = true;
    if (name == "code") {
      // Checking for exactly two upper-case hex digits first means stoi cannot throw; "FF" gives
      // 255.
      ok = value.size() == 2 && value.find_first_not_of("0123456789ABCDEF") == std::string::npos;
      if (ok) report.ExitCode = std::stoi(value, nullptr, 16);
    } else if (name == "int09") {
      ok = SplitChange(value, '>', report.Int09.Before, report.Int09.After);
    } else if (name == "int1B") {
      ok = SplitChange(value, '>', report.Int1B.Before, report.Int1B.After);
    } else if (name == "int23") {
      ok = SplitChange(value, '>', report.Int23.Before, report.Int23.After);
    } else if (name == "buffer") {
      ok = SplitChange(value, ':', report.BufferHead, report.BufferTail);
    } else if (name == "shift") {
      ok = SplitChange(value, '>', report.Shift.Before, report.Shift.After);
    } else {
      ok = false;
    }
    if (!ok) return false;
    ++seen;
  }
  // A line cut short has fewer than six fields and is refused.
  return seen == 6;
}

std::string WithoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

bool ParseBootLog(const std::string& text, BootLog& log, std::string& error) {
  log = BootLog{};
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // getline removes only the line feed, so the carriage return of a DOS line end would spoil the
    // match with StartLine.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = "line " + std::to_string(number) + ": ";
    if (line == StartLine) {
      ++log.Starts;
    } else if (StartsWith(line, ExitPrefix)) {
      ExitReport report;
      if (!ParseExitLine(line, report)) {
        error = where + "not an exit report: '" + line + "'";
        return false;
      }
      log.Exits.push_back(report);
    } else if (StartsWith(line, "INTRODOS row0=") || StartsWith(line, "INTRODOS row1=")) {
      if (log.Exits.empty()) {
        error = where + "a screen row before any exit report";
        return false;
      }
      // In "INTRODOS row0=" the digit is at index 12 and the screen text begins at 14.
      std::string& row = line[12] == '0' ? log.Exits.back().Row0 : log.Exits.back().Row1;
      row = WithoutTrailingBlanks(line.substr(14));
    } else if (StartsWith(line, UnsupportedPrefix)) {
      log.Unsupported.push_back(line);
    }
  }
  return true;
}

// Runs each check without stopping at a failure; an empty result means the report passed.
std::vector<std::string> CheckFullRunReport(const ExitReport& report) {
  std::vector<std::string> failures;
  if (report.ExitCode != 0)
    failures.push_back("exit code " + std::to_string(report.ExitCode) + ", not 0");
  if (report.Row0 != FirstCreditLine)
    failures.push_back("row 0 is '" + report.Row0 + "', not the first credit line");
  if (report.Row1 != SecondCreditLine)
    failures.push_back("row 1 is '" + report.Row1 + "', not the second credit line");
  const std::pair<const char*, const ExitReport::Change*> vectors[] = {
      {"vector 09h", &report.Int09}, {"vector 1Bh", &report.Int1B}, {"vector 23h", &report.Int23}};
  for (const auto& [name, change] : vectors)
    if (change->Before != change->After)
      failures.push_back(std::string(name) + " is " + change->After + ", was " + change->Before);
  // Equal head and tail pointers mean an empty keyboard buffer.
  if (report.BufferHead != report.BufferTail)
    failures.push_back("the type-ahead buffer holds keys (head " + report.BufferHead + ", tail " +
                       report.BufferTail + ")");
  if (report.Shift.Before != report.Shift.After)
    failures.push_back("the shift flags are " + report.Shift.After + ", were " +
                       report.Shift.Before);
  return failures;
}

}  // namespace dos_test
