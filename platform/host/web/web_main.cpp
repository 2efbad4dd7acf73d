// The intro in a web page: the emulated PC on the browser's main thread.
//
// Every run has a module instance of its own: the page makes a new one to run
// the intro again, for another adapter, for a replay. So every run starts on a
// freshly powered-on machine, with the program's variables as a load leaves them.
//
// Pacing. The machine runs on the real-time clock the window uses (machine time
// mapped onto the host's monotonic clock through one anchor, so it does not
// drift), with the browser's performance.now() as the host clock, and sleeps
// once a frame, at the start of each vertical retrace, until the host clock
// reaches that retrace; the inside of a frame runs unpaced. The program's frame
// loop cannot give way to the browser by itself, so that sleep suspends the whole
// run with Asyncify: the stack is put aside and the call that started the run
// returns to the browser. The page's animation callback resumes the run once the
// browser's clock has passed the moment slept for; the run then goes on through
// that frame and up to the next retrace, which lies in the future, and sleeps
// again. The callback then shows the newest displayed frame. So each browser
// frame shows the newest frame the emulated adapter has completed, and the
// adapter keeps its own rate (70.086 Hz on the VGA) whatever the browser's is;
// or, asked to follow the browser's frames, the clock's rate is locked to them
// (frontend/refresh_lock.h, as the window's --refresh=host), one emulated frame
// for each browser frame.
//
// Each displayed frame takes the step every display takes (frontend/frame_step.h:
// the keys, the hotkeys, pause, steps and speed as the window's): a paused run
// holds at a vertical retrace, suspended as in a sleep, and the animation
// callback wakes it at every browser frame to ask whether it may go on.
//
// Keys: the page hands over the keys the PC is to see (KeyboardEvent.code
// names, only while the picture has the focus); they go through the window's key
// map and translator (host autorepeats dropped: the emulated keyboard repeats by
// itself), are queued, and are handed to the emulated keyboard at the next
// vertical retrace, as the window does. What reaches the keyboard is recorded as
// `--record-keys` writes it, so that the page can offer the run as a link; a run
// from such a link replays its key script, in real time, and takes the page's
// keys only once the script is through.
//
// Frames reach the page as views into their virtual screen (render/view_cache.h):
// the page keeps the virtual screen in a canvas and gets only the rows of it that
// changed (none while the picture scrolls) and, each frame, where the frame lies
// in it.
//
// After the program ends, DOS shows its prompt and the machine idles there, its
// display running on (the cursor blinks), until the page runs it again.
//
// A replay runs a key script on the virtual clock, as `intro --display=none`
// does, at full speed, and hands back what `intro` would: the exit code, the
// lines it writes to standard error, the trace, the console lines, and the
// frames asked for, each drawn on the page's canvas first.
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lib/binary_text/binary_text.h"
#include "platform/host/frontend/frame_step.h"
#include "platform/host/frontend/key_map.h"
#include "platform/host/frontend/real_time_clock.h"
#include "platform/host/frontend/refresh_lock.h"
#include "platform/host/machine/keyboard.h"
#include "platform/host/machine/machine.h"
#include "platform/host/render/cp437.h"
#include "platform/host/render/view_cache.h"
#include "platform/host/runtime.h"
#include "platform/host/session/exit_status.h"
#include "platform/host/session/key_recorder.h"
#include "platform/host/session/key_script.h"
#include "platform/host/session/trace.h"

// The page's side (web_library.js).
extern "C" {
// Suspends the run until the page's animation callback finds the browser's
// clock past `when` (performance.now() milliseconds).
void intro_js_sleep_until(double when);
// Suspends a paused run until the page's next animation callback.
void intro_js_hold();
// Rows first..last-1 of the virtual screen (width x height pixels), `rgba`
// pointing at row `first` (the bytes R, G, B, A of each pixel).
void intro_js_source(const uint8_t* rgba, int width, int height, int first, int last);
// Displayed frame `frame`, whose vertical retrace came at machine time `time`
// (milliseconds), is the part x, y, width x height of the virtual screen.
void intro_js_view(int x, int y, int width, int height, double frame, double time);
// The frame just drawn is a snapshot the replay asked for: the page reads it back.
void intro_js_snapshot(double frame);
void intro_js_trace(const char* line);
void intro_js_console(const char* line);
void intro_js_key(const char* action);
void intro_js_hotkey(int hotkey);
void intro_js_ended(const char* outcome, int code, const char* message, double frame);
}

namespace {

using frontend::Hotkey;
using pc::KeyEvent;

// How far DOS moves machine time on between two looks at its devices while it
// idles at the prompt.
constexpr uint64_t IdleStep = 1'000'000;

class BrowserTime final : public frontend::HostTime {
 public:
  uint64_t Now() override { return static_cast<uint64_t>(emscripten_get_now() * 1e6); }
  void SleepUntil(uint64_t when) override { intro_js_sleep_until(static_cast<double>(when) / 1e6); }
};

// The adapter the page names ("vga", "ega" or "none"; the VGA for another).
pc::AdapterKind Adapter(const char* name) {
  pc::AdapterKind kind = pc::AdapterKind::Vga;
  if (name == nullptr || !pc::AdapterFromName(name, kind) || kind == pc::AdapterKind::Mda)
    return pc::AdapterKind::Vga;
  return kind;
}

const char* OutcomeName(pc::RunResult::Outcome outcome) {
  switch (outcome) {
    case pc::RunResult::Outcome::Exited:
      return "exited";
    case pc::RunResult::Outcome::PoweredOff:
      return "powered-off";
    case pc::RunResult::Outcome::Faulted:
      return "faulted";
  }
  return "";
}

// Hands displayed frames to the page as views into their virtual screen.
class Presenter {
 public:
  void Draw(const pc::FrameRecord& frame, const uint8_t* text, uint64_t time) {
    cache_.Update(frame, text);
    const render::Image& source = cache_.Source();
    if (source.Width == 0 || source.Height == 0) return;
    if (source.Width != width_ || source.Height != height_) {
      width_ = source.Width;
      height_ = source.Height;
      Send(source, 0, height_);
    } else {
      for (const render::ViewCache::Rows& rows : cache_.ChangedSource())
        Send(source, rows.First, rows.Last);
    }
    const render::ViewCache::Rect view = cache_.SourceView();
    intro_js_view(view.X, view.Y, view.Width, view.Height, static_cast<double>(frame.Number),
                  static_cast<double>(time) / 1e6);
  }

 private:
  // The rows in the canvas's byte order.
  void Send(const render::Image& source, int first, int last) {
    const size_t from = static_cast<size_t>(first) * source.Width;
    const size_t to = static_cast<size_t>(last) * source.Width;
    rgba_.resize(to - from);
    for (size_t i = from; i < to; ++i) {
      const uint32_t p = source.Pixels[i];
      rgba_[i - from] = 0xFF000000u | (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu);
    }
    intro_js_source(reinterpret_cast<const uint8_t*>(rgba_.data()), source.Width, source.Height,
                    first, last);
  }

  render::ViewCache cache_;
  std::vector<uint32_t> rgba_;
  int width_ = 0, height_ = 0;
};

// A displayed frame as the adapter left it: its record and text memory.
struct HeldFrame {
  pc::FrameRecord Record;
  std::vector<uint8_t> Text;
  uint64_t Time = 0;  // machine time of its retrace
  bool Valid = false;

  void Take(const pc::FrameRecord& frame, const uint8_t* text, uint64_t time) {
    Record = frame;
    Time = time;
    Text.assign(text, text + pc::VideoAdapter::TextMemorySize);
    Valid = true;
  }
};

// The text a frame shows, rows separated by newlines, as UTF-8.
std::string ScreenText(const HeldFrame& frame) {
  std::string out;
  if (!frame.Valid || frame.Record.CharHeight == 0) return out;
  const pc::FrameRecord& r = frame.Record;
  const int rows = r.ScanLines / r.CharHeight;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < r.Columns; ++column) {
      const uint32_t cell = (r.StartAddress + static_cast<uint32_t>(row) * r.RowPitch + column) %
                            (pc::VideoAdapter::TextMemorySize / 2);
      render::AppendUtf8(out, render::Cp437ToUnicode(frame.Text[2 * cell]));
    }
    out += '\n';
  }
  return out;
}

void LogAction(const KeyEvent& a) {
  std::string text = a.What == KeyEvent::Kind::Press     ? "press"
                     : a.What == KeyEvent::Kind::Release ? "release"
                                                         : "send";
  for (uint8_t b : a.Bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", b);
    text += hex;
  }
  intro_js_key(text.c_str());
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The most key events (a tap is two) a script from the page may hold. The
// module's memory is fixed (16 MiB): a run keeps each event twice, in its
// script and in what reached the keyboard (for the run's link): 60,000 raised
// at one frame, the most a run needs at once, still ran, 70,000 did not.
constexpr size_t MaxPageKeyEvents = 30'000;

// The key events `text` holds at most (a line that is no event counted as
// one), counted without parsing it, which would take the memory in question.
size_t EventsAtMost(const std::string& text) {
  size_t events = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t stop = text.find('#', start);
    if (stop == std::string::npos || stop > end) stop = end;
    const size_t first = text.find_first_not_of(" \t\r", start);
    if (first < stop) {
      const size_t last = text.find_last_not_of(" \t\r", stop - 1);
      const bool tap = last >= first + 3 && text.compare(last - 2, 3, "tap") == 0;
      events += tap ? 2 : 1;
    }
    start = end + 1;
  }
  return events;
}

// A key script from the page: `length` bytes (NUL bytes included, as in a file).
bool ParseScript(const char* script, int length, std::vector<pc::ScheduledKey>& keys,
                 std::string& error) {
  const std::string text(script, static_cast<size_t>(length > 0 ? length : 0));
  if (EventsAtMost(text) > MaxPageKeyEvents) {
    static_assert(MaxPageKeyEvents == 30'000, "the message says the figure");
    error =
        "its key script has more than 30,000 key events, the most the page's emulated PC "
        "has room for";
    return false;
  }
  if (!host::ParseKeyScript(text, "script", keys, error)) {
    error = "silkscroll: --keys: " + error;
    return false;
  }
  return true;
}

// The live run: the intro in real time, shown and steered on the page.
struct LiveRun {
  BrowserTime host;
  frontend::RealTimeClock clock{host};
  std::unique_ptr<pc::Machine> machine;
  frontend::KeyTranslator keys{true};
  // The machine cannot wait on this thread: paused, it gives the browser its
  // turn at each try.
  frontend::FrameStep step{clock, 0, [] { intro_js_hold(); }};
  host::KeyRecorder recorder;
  std::unique_ptr<frontend::RefreshLock> lock;
  HeldFrame newest;
  bool fresh = false;
  uint64_t newestHost = 0;      // host time of its retrace
  uint64_t newestDuration = 0;  // the adapter's frame period then
  bool trace = false;
  // A script's run: the page's keys are dropped until its last event's frame.
  bool scripted = false;
  uint64_t scriptEnd = 0;
  Presenter presenter;

  // A key from the page; returns whether it is the PC's.
  bool Key(const char* code, bool down, bool repeat) {
    const frontend::HostKey key = frontend::KeyFromDomCode(code);
    if (key == 0) return false;
    std::vector<KeyEvent> actions;
    const Hotkey hotkey = keys.Key(key, down, repeat, actions);
    Queue(actions);
    if (hotkey != Hotkey::None) OnHotkey(hotkey);
    return true;
  }
  void ReleaseAll() {
    std::vector<KeyEvent> actions;
    keys.ReleaseAll(actions);
    Queue(actions);
  }
  void Queue(const std::vector<KeyEvent>& actions) {
    if (scripted) return;
    for (const KeyEvent& a : actions) LogAction(a);
    step.Queue(actions);
  }
  // The page says what the hotkey did its own way.
  void OnHotkey(Hotkey hotkey) {
    step.RunHotkey(hotkey);
    intro_js_hotkey(static_cast<int>(hotkey));
  }

  void OnFrame(const pc::FrameRecord& frame, const uint8_t* text) {
    recorder.SetFrame(frame.Number);
    if (scripted && frame.Number >= scriptEnd) {
      // The script is through: from the next frame on, the keys are the page's.
      scripted = false;
      keys = frontend::KeyTranslator(true);
    }
    step.Begin(*machine, frame);
    const uint64_t now = machine->Time().Now();
    if (trace && host::InTrace(machine->Display(), frame))
      intro_js_trace(host::TraceLine(frame).c_str());
    newest.Take(frame, text, now);
    fresh = true;
    newestHost = clock.HostTimeOf(now);
    newestDuration = machine->Display().FrameDuration();
    step.End();
  }
};

LiveRun* Live = nullptr;

}  // namespace

extern "C" {

// Checks a key script (`length` bytes) and, for a replay, its frame limit and
// snapshots as `intro` checks them before a run. Returns JSON: {"error",
// "exitCode"} if refused, else {"events", "last"} (the script's key events and
// the frame of its last one).
EMSCRIPTEN_KEEPALIVE const char* intro_check(const char* script, int length, double frames,
                                             const double* snapshots, int count) {
  static std::string json;
  std::vector<pc::ScheduledKey> keys;
  std::string error;
  if (!ParseScript(script, length, keys, error)) {
    json = "{\"error\":" + JsonString(error) +
           ",\"exitCode\":" + std::to_string(host::ExitBadInput) + "}";
    return json.c_str();
  }
  for (int i = 0; i < count; ++i) {
    if (frames != 0 && snapshots[i] > frames) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "silkscroll: --snapshot: frame %.0f comes after --frames=%.0f; it would not be "
                    "taken",
                    snapshots[i], frames);
      json = "{\"error\":" + JsonString(text) +
             ",\"exitCode\":" + std::to_string(host::ExitBadInput) + "}";
      return json.c_str();
    }
  }
  uint64_t last = 0;
  for (const pc::ScheduledKey& key : keys) last = std::max(last, key.Frame);
  json = "{\"events\":" + std::to_string(keys.size()) + ",\"last\":" + std::to_string(last) + "}";
  return json.c_str();
}

// Powers on the emulated PC with the adapter `adapter` names ("vga", "ega" or
// "none") and runs
// the intro, with the keys of `script` (`length` bytes, checked by intro_check;
// none if empty) until they are through and the page's after. `trace`: hand
// the page a trace line a frame. `refreshPeriod`: the browser's frame period in
// milliseconds to lock the emulated display's rate to, 0 for the adapter's own.
// `picture`: 12,000 cell bytes (read by pack.wasm's picture reader) the program
// shows in place of its own, then its mode (1 iCE colours, 0 blinking), as
// `silkscroll --picture` has them, or null. The call
// returns to the page at the run's first sleep. Once per instance.
EMSCRIPTEN_KEEPALIVE void intro_power_on(const char* adapter, const char* script, int length,
                                         int trace, double refreshPeriod, const uint8_t* picture) {
  if (Live) return;
  host::ReplacePicture(picture, picture != nullptr && picture[picture::IntroCellBytes] != 0);
  std::vector<pc::ScheduledKey> scripted;
  std::string error;
  if (length > 0 && !ParseScript(script, length, scripted, error)) return;
  Live = new LiveRun;
  pc::MachineConfig config;
  config.Adapter = Adapter(adapter);
  Live->machine = std::make_unique<pc::Machine>(config, Live->clock);
  pc::Machine& machine = *Live->machine;
  Live->trace = trace != 0;
  if (!scripted.empty()) {
    Live->scripted = true;
    for (const pc::ScheduledKey& key : scripted)
      Live->scriptEnd = std::max(Live->scriptEnd, key.Frame);
    // The machine keeps the only copy (this call's frame lives as long as the run).
    machine.ScheduleKeys(std::move(scripted));
  }
  machine.ConsoleSink = [](const std::string& line) { intro_js_console(line.c_str()); };
  machine.AddFrameListener(
      [](const pc::FrameRecord& frame, const uint8_t* text) { Live->OnFrame(frame, text); });
  machine.Keys().Observer = [](const KeyEvent& event) { Live->recorder.Event(event); };
  Live->clock.SetLead(frontend::RealTimeClock::FrameLead);
  if (refreshPeriod > 0) {
    Live->lock = std::make_unique<frontend::RefreshLock>(refreshPeriod * 1e6);
    Live->clock.RequestRate(static_cast<double>(machine.Display().FrameDuration()) /
                            Live->lock->Period());
  }

  const pc::RunResult result = machine.Run(host::StartProgram);
  if (result.End == pc::RunResult::Outcome::Exited)
    for (char c : std::string("C:\\>")) machine.Video().Teletype(static_cast<uint8_t>(c));
  intro_js_ended(OutcomeName(result.End), host::RunExitCode(result), result.Message.c_str(),
                 static_cast<double>(Live->newest.Record.Number));
  for (;;) {
    Live->clock.WaitUntil(Live->clock.Now() + IdleStep);
    machine.Sync();
  }
}

// Hands the newest displayed frame to the page if it has not been; returns
// whether it was. `presented`: the browser frame's time (performance.now()
// milliseconds), which the display's rate is locked to where asked.
EMSCRIPTEN_KEEPALIVE int intro_present(double presented) {
  if (!Live || !Live->fresh) return 0;
  Live->fresh = false;
  Live->presenter.Draw(Live->newest.Record, Live->newest.Text.data(), Live->newest.Time);
  if (Live->lock)
    Live->clock.RequestRate(Live->lock->OnPresent(static_cast<uint64_t>(presented * 1e6),
                                                  Live->newestHost, Live->newestDuration));
  return 1;
}

// A key from the page (a KeyboardEvent.code name) goes down or up; returns
// whether it is one of the PC's keys.
EMSCRIPTEN_KEEPALIVE int intro_key(const char* code, int down, int repeat) {
  return Live && Live->Key(code, down != 0, repeat != 0) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void intro_release_keys() {
  if (Live) Live->ReleaseAll();
}

// A control of the page does what a hotkey does (frontend::Hotkey: 4 pause or
// go on, 5 one frame, 6 slower, 7 faster).
EMSCRIPTEN_KEEPALIVE void intro_run_control(int hotkey) {
  if (Live && hotkey >= static_cast<int>(Hotkey::Pause) &&
      hotkey <= static_cast<int>(Hotkey::Faster))
    Live->OnHotkey(static_cast<Hotkey>(hotkey));
}

EMSCRIPTEN_KEEPALIVE int intro_paused() { return Live && Live->step.Control().Paused() ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE double intro_speed() { return Live ? Live->step.Control().Speed() : 1.0; }

// The key events that reached the emulated keyboard so far, as `intro
// --record-keys` writes them.
EMSCRIPTEN_KEEPALIVE const char* intro_recorded_keys() {
  static std::string script;
  script = Live ? Live->recorder.Script() : std::string();
  return script.c_str();
}

// The text cells of the newest displayed frame, one line per text row (UTF-8).
EMSCRIPTEN_KEEPALIVE const char* intro_screen_text() {
  static std::string text;
  text = Live ? ScreenText(Live->newest) : std::string();
  return text.c_str();
}

// Runs `script` (`length` bytes, checked by intro_check) on the virtual clock
// with the adapter `adapter` names (as intro_power_on) until the program ends or displayed frame
// `frames` has passed, drawing and handing back the `count` displayed frames in `snapshots` as they
// come. Returns JSON: {"outcome", "exitCode", "message", "errors", "trace", "console"}; exitCode
// and errors are what `intro` exits with and writes to standard error. `picture`: as intro_power_on
// has it. Once per instance, instead of intro_power_on.
EMSCRIPTEN_KEEPALIVE const char* intro_replay(const char* script, int length, const char* adapter,
                                              double frames, const double* snapshots, int count,
                                              const uint8_t* picture) {
  static std::string json;
  std::vector<pc::ScheduledKey> keys;
  std::string error;
  if (Live || !ParseScript(script, length, keys, error)) {
    json = "{\"error\":" + JsonString(Live ? "this instance already runs the intro" : error) +
           ",\"exitCode\":" + std::to_string(host::ExitBadInput) + "}";
    return json.c_str();
  }
  host::ReplacePicture(picture, picture != nullptr && picture[picture::IntroCellBytes] != 0);
  pc::MachineConfig config;
  config.Adapter = Adapter(adapter);
  config.PowerOffAfterFrame = static_cast<uint64_t>(frames);
  pc::VirtualClock clock;
  pc::Machine machine(config, clock);
  machine.ScheduleKeys(std::move(keys));
  std::vector<std::string> console;
  machine.ConsoleSink = [&console](const std::string& line) { console.push_back(line); };
  std::string trace;
  std::set<uint64_t> wanted;
  for (int i = 0; i < count; ++i) wanted.insert(static_cast<uint64_t>(snapshots[i]));
  Presenter presenter;
  HeldFrame last;
  machine.AddFrameListener([&](const pc::FrameRecord& frame, const uint8_t* text) {
    if (host::InTrace(machine.Display(), frame)) trace += host::TraceLine(frame) + "\n";
    if (wanted.erase(frame.Number) != 0) {
      presenter.Draw(frame, text, clock.Now());
      intro_js_snapshot(static_cast<double>(frame.Number));
    }
    last.Take(frame, text, clock.Now());
  });
  const pc::RunResult result = machine.Run(host::StartProgram);
  if (last.Valid) presenter.Draw(last.Record, last.Text.data(), last.Time);

  int code = host::RunExitCode(result);
  std::vector<std::string> errors;
  if (const std::string ending = host::RunEndMessage(result); !ending.empty())
    errors.push_back(ending);
  for (uint64_t frame : wanted)
    errors.push_back("silkscroll: --snapshot: frame " + std::to_string(frame) +
                     " was never displayed; not taken");
  if (!wanted.empty() && code != host::ExitFault) code = host::ExitOutputFailed;

  json = "{\"outcome\":\"" + std::string(OutcomeName(result.End)) +
         "\",\"exitCode\":" + std::to_string(code) + ",\"message\":" + JsonString(result.Message) +
         ",\"trace\":" + JsonString(trace) + ",\"errors\":[";
  for (size_t i = 0; i < errors.size(); ++i) json += (i ? "," : "") + JsonString(errors[i]);
  json += "],\"console\":[";
  for (size_t i = 0; i < console.size(); ++i) json += (i ? "," : "") + JsonString(console[i]);
  json += "]}";
  return json.c_str();
}

}  // extern "C"
