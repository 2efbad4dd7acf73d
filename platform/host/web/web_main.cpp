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
// adapter keeps its own rate (70.086 Hz on the VGA) whatever the browser's is.
//
// Keys come from the DOM (html5.h) as KeyboardEvent.code names and go through
// the window's key map and translator (host autorepeats dropped: the emulated
// keyboard repeats by itself). They are queued and handed to the emulated
// keyboard at the next vertical retrace, as the window does. When the page loses
// the focus or is hidden, every key the emulated keyboard holds comes up.
//
// After the program ends, DOS shows its prompt and the machine idles there, its
// display running on (the cursor blinks), until the page runs it again.
//
// A replay runs a key script on the virtual clock, as `intro --display=none`
// does, at full speed, and hands back the trace, the console lines and the
// pixels of the frames asked for, each drawn on the page's canvas first.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/host/frontend/key_map.h"
#include "platform/host/frontend/real_time_clock.h"
#include "platform/host/machine/keyboard.h"
#include "platform/host/machine/machine.h"
#include "platform/host/render/cp437.h"
#include "platform/host/render/renderer.h"
#include "platform/host/runtime.h"
#include "platform/host/session/key_script.h"
#include "platform/host/session/trace.h"

// The page's side (web_library.js).
extern "C" {
// Suspends the run until the page's animation callback finds the browser's
// clock past `when` (performance.now() milliseconds).
void intro_js_sleep_until(double when);
// `rgba` (width x height pixels, the bytes R, G, B, A each) is displayed frame `frame`.
void intro_js_draw(const uint8_t* rgba, int width, int height, double frame);
// The frame just drawn is a snapshot the replay asked for: the page reads it back.
void intro_js_snapshot(double frame);
void intro_js_trace(const char* line);
void intro_js_console(const char* line);
void intro_js_key(const char* action);
void intro_js_hotkey(int hotkey);
void intro_js_ended(const char* outcome, int code, const char* message);
}

namespace {

using pc::KeyEvent;

// How far DOS moves machine time on between two looks at its devices while it
// idles at the prompt.
constexpr uint64_t IdleStep = 1'000'000;

class BrowserTime final : public frontend::HostTime {
 public:
  uint64_t Now() override { return static_cast<uint64_t>(emscripten_get_now() * 1e6); }
  void SleepUntil(uint64_t when) override { intro_js_sleep_until(static_cast<double>(when) / 1e6); }
};

pc::AdapterKind Adapter(int kind) {
  return kind == 1   ? pc::AdapterKind::Ega
         : kind == 2 ? pc::AdapterKind::None
                     : pc::AdapterKind::Vga;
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

// Renders a frame in the canvas's byte order and hands it to the page.
class Presenter {
 public:
  void Draw(const pc::FrameRecord& frame, const uint8_t* text) {
    int width = 0, height = 0;
    render::FrameSize(frame, width, height);
    if (width == 0 || height == 0) return;
    pixels_.resize(static_cast<size_t>(width) * height);
    uint32_t* rows[pc::MaxScanLines];
    for (int y = 0; y < height; ++y) rows[y] = pixels_.data() + static_cast<size_t>(y) * width;
    const render::Font& font = frame.CharHeight <= 14 ? render::EgaFont() : render::VgaFont();
    render::RenderFrameRows(frame, text, font, rows, render::PixelOrder::RgbaBytes);
    intro_js_draw(reinterpret_cast<const uint8_t*>(pixels_.data()), width, height,
                  static_cast<double>(frame.Number));
  }

 private:
  std::vector<uint32_t> pixels_;
};

// A displayed frame as the adapter left it: its record and text memory.
struct HeldFrame {
  pc::FrameRecord Record;
  std::vector<uint8_t> Text;
  bool Valid = false;

  void Take(const pc::FrameRecord& frame, const uint8_t* text) {
    Record = frame;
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

void LogAction(const pc::KeyEvent& a) {
  std::string text = a.What == pc::KeyEvent::Kind::Press     ? "press"
                     : a.What == pc::KeyEvent::Kind::Release ? "release"
                                                             : "send";
  for (uint8_t b : a.Bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", b);
    text += hex;
  }
  intro_js_key(text.c_str());
}

// The live run: the intro in real time, shown and steered on the page.
struct LiveRun {
  BrowserTime host;
  frontend::RealTimeClock clock{host};
  std::unique_ptr<pc::Machine> machine;
  frontend::KeyTranslator keys;
  std::vector<pc::KeyEvent> queued;
  HeldFrame newest;
  bool fresh = false;
  Presenter presenter;

  void Queue(const std::vector<pc::KeyEvent>& actions) {
    queued.insert(queued.end(), actions.begin(), actions.end());
  }
  // A key from the page; returns whether it went to the emulated keyboard.
  bool Key(const char* code, bool down, bool repeat) {
    const frontend::HostKey key = frontend::KeyFromDomCode(code);
    if (key == 0) return false;
    std::vector<pc::KeyEvent> actions;
    const frontend::Hotkey hotkey = keys.Key(key, down, repeat, actions);
    Queue(actions);
    if (hotkey != frontend::Hotkey::None) intro_js_hotkey(static_cast<int>(hotkey));
    return true;
  }
  void ReleaseAll() {
    std::vector<pc::KeyEvent> actions;
    keys.ReleaseAll(actions);
    Queue(actions);
  }

  void OnFrame(const pc::FrameRecord& frame, const uint8_t* text) {
    // The frame is shown when its retrace comes in the browser's time too.
    clock.KeepUp();
    const uint64_t now = machine->Time().Now();
    for (const pc::KeyEvent& a : queued) LogAction(a);
    for (const KeyEvent& event : queued) machine->Keys().Apply(event, now);
    queued.clear();
    if (host::InTrace(machine->Display(), frame)) intro_js_trace(host::TraceLine(frame).c_str());
    newest.Take(frame, text);
    fresh = true;
  }
};

LiveRun* Live = nullptr;

// Keys the browser keeps: its own full screen and developer tools.
bool BrowserKey(const EmscriptenKeyboardEvent& e) {
  return e.metaKey || std::strcmp(e.code, "F11") == 0 || std::strcmp(e.code, "F12") == 0;
}

EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* e, void*) {
  if (!Live || BrowserKey(*e)) return EM_FALSE;
  return Live->Key(e->code, type == EMSCRIPTEN_EVENT_KEYDOWN, e->repeat) ? EM_TRUE : EM_FALSE;
}

EM_BOOL OnBlur(int, const EmscriptenFocusEvent*, void*) {
  if (Live) Live->ReleaseAll();
  return EM_FALSE;
}

EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
  if (Live && e->hidden) Live->ReleaseAll();
  return EM_FALSE;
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

}  // namespace

extern "C" {

// Powers on the emulated PC with adapter 0 (VGA), 1 (EGA) or 2 (none) and runs
// the intro; the call returns to the page at the run's first sleep. Once per
// instance.
EMSCRIPTEN_KEEPALIVE void intro_power_on(int adapter) {
  if (Live) return;
  Live = new LiveRun;
  pc::MachineConfig config;
  config.Adapter = Adapter(adapter);
  Live->machine = std::make_unique<pc::Machine>(config, Live->clock);
  pc::Machine& machine = *Live->machine;
  machine.ConsoleSink = [](const std::string& line) { intro_js_console(line.c_str()); };
  machine.AddFrameListener(
      [](const pc::FrameRecord& frame, const uint8_t* text) { Live->OnFrame(frame, text); });
  Live->clock.SetLead(frontend::RealTimeClock::FrameLead);

  const char* window = EMSCRIPTEN_EVENT_TARGET_WINDOW;
  emscripten_set_keydown_callback(window, nullptr, EM_TRUE, OnKey);
  emscripten_set_keyup_callback(window, nullptr, EM_TRUE, OnKey);
  emscripten_set_blur_callback(window, nullptr, EM_TRUE, OnBlur);
  emscripten_set_visibilitychange_callback(nullptr, EM_TRUE, OnVisibility);

  const pc::RunResult result = machine.Run(host::StartProgram);
  if (result.End == pc::RunResult::Outcome::Exited)
    for (char c : std::string("C:\\>")) machine.Video().Teletype(static_cast<uint8_t>(c));
  intro_js_ended(OutcomeName(result.End), result.ExitCode, result.Message.c_str());
  for (;;) {
    Live->clock.WaitUntil(Live->clock.Now() + IdleStep);
    machine.Sync();
  }
}

// Draws the newest displayed frame if it has not been drawn; returns whether it was.
EMSCRIPTEN_KEEPALIVE int intro_present() {
  if (!Live || !Live->fresh) return 0;
  Live->fresh = false;
  Live->presenter.Draw(Live->newest.Record, Live->newest.Text.data());
  return 1;
}

// An on-screen control: `code` (a KeyboardEvent.code name) goes down or up.
EMSCRIPTEN_KEEPALIVE void intro_touch_key(const char* code, int down) {
  if (Live) Live->Key(code, down != 0, false);
}

EMSCRIPTEN_KEEPALIVE void intro_release_keys() {
  if (Live) Live->ReleaseAll();
}

// The instance is being put aside: it stops listening to the page.
EMSCRIPTEN_KEEPALIVE void intro_detach() {
  emscripten_html5_remove_all_event_listeners();
  if (Live) Live->queued.clear();
}

// The text cells of the newest displayed frame, one line per text row (UTF-8).
EMSCRIPTEN_KEEPALIVE const char* intro_screen_text() {
  static std::string text;
  text = Live ? ScreenText(Live->newest) : std::string();
  return text.c_str();
}

// Runs `script` (a key script) on the virtual clock with adapter 0-2 until the
// program ends or displayed frame `frames` has passed, drawing and handing back
// the `count` displayed frames in `snapshots` as they come. Returns the outcome
// as JSON: {"error"} for a bad script, else {"outcome", "exitCode", "message",
// "trace", "console"}. Once per instance, instead of intro_power_on.
EMSCRIPTEN_KEEPALIVE const char* intro_replay(const char* script, int adapter, double frames,
                                              const double* snapshots, int count) {
  static std::string json;
  if (Live) {
    json = "{\"error\":\"this instance already runs the intro\"}";
    return json.c_str();
  }
  std::vector<pc::ScheduledKey> keys;
  std::string error;
  if (!host::ParseKeyScript(script, "script", keys, error)) {
    json = "{\"error\":" + JsonString(error) + "}";
    return json.c_str();
  }
  pc::MachineConfig config;
  config.Adapter = Adapter(adapter);
  config.PowerOffAfterFrame = static_cast<uint64_t>(frames);
  pc::VirtualClock clock;
  pc::Machine machine(config, clock);
  machine.ScheduleKeys(keys);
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
      presenter.Draw(frame, text);
      intro_js_snapshot(static_cast<double>(frame.Number));
    }
    last.Take(frame, text);
  });
  const pc::RunResult result = machine.Run(host::StartProgram);
  if (last.Valid) presenter.Draw(last.Record, last.Text.data());

  json = "{\"outcome\":\"" + std::string(OutcomeName(result.End)) +
         "\",\"exitCode\":" + std::to_string(result.ExitCode) +
         ",\"message\":" + JsonString(result.Message) + ",\"trace\":" + JsonString(trace) +
         ",\"console\":[";
  for (size_t i = 0; i < console.size(); ++i) json += (i ? "," : "") + JsonString(console[i]);
  json += "]}";
  return json.c_str();
}

}  // extern "C"
