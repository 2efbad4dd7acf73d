// The SDL2 window.
//
// Threads. SDL wants its events pumped, and its renderer driven, on the thread
// that made the window; the emulated PC wants to run undisturbed on its own
// clock. So the window lives on the calling (main) thread and the machine runs
// on a worker thread, and they meet at two small mutex-guarded hand-overs:
//   - frames: at the start of each vertical retrace the worker copies the frame
//     that just ended (its record and the text memory, 32 KB) into its own slot
//     and swaps that into the "newest" slot, then wakes the main thread through
//     a condition variable. The main thread swaps the newest frame out and
//     shows it (window_presenter.h); a frame that is overtaken before the main
//     thread gets to it is not shown (on a 60 Hz monitor some of the adapter's
//     70 a second cannot be).
//     Neither side ever waits for the other.
//   - input: the main thread turns key events into keyboard actions and queues
//     them; the worker takes the queue at the start of each vertical retrace and
//     gives it to the emulated keyboard. The program's frame loop masks the
//     keyboard from its retrace wait to its panning write, so a key that reached
//     the PC during a frame would be served right after the retrace anyway; taken
//     at the retrace, keys act on the same frame, and a run in the window does
//     exactly what a key script with the same frames does.
// The main thread sleeps on that condition variable, and takes the window's
// events (SDL_PollEvent) each time it wakes: for every frame, or every
// EventPeriod when no frame comes. Keys only reach the PC at the next retrace
// anyway, and waking through SDL's own event wait would cost a round trip to
// the X server per frame. The worker sleeps in the real-time clock.
//
// Where the presenter can draw from any thread (the X server's own copy,
// through a connection of its own), the worker shows each frame itself, right
// at its retrace, and the main thread sleeps in SDL's event wait until there is
// an event: one thread wakes per frame, not two. Drawing is then under
// drawMutex_, which the main thread takes too to draw again (exposed, resized)
// and for screenshots.
//
// Pause: the worker is held at a vertical retrace, right after handing on its
// frame (RunControl), so machine time stands still there; on the way on, the
// real-time clock takes the host's now for that moment. A step lets one more
// frame through.
//
// Signals (lib/files/signals.h): SIGINT and SIGTERM act as closing the
// window; SIGHUP stops the run as headless, the files are finished and the
// session then lets it end the process. The main thread looks for them each
// time it wakes (SDL's own handlers are not installed).
//
// The end: when the program exits, the worker keeps the machine at DOS's
// prompt (Machine::StayAtPrompt), so that the window goes on showing the
// emulated screen, until the window is closed or a key is pressed; the title
// says so. --exit-at-end closes the window at once instead.
//
// How frames reach the screen is window_presenter.h's. Full screen is the
// window manager's where one runs (SDL's desktop full screen); without one the
// window itself is moved over the whole screen and back.
#include <SDL.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "lib/files/message_text.h"
#include "lib/files/signals.h"
#include "platform/host/frontend/frame_step.h"
#include "platform/host/frontend/frontend.h"
#include "platform/host/frontend/hotkey_recording.h"
#include "platform/host/frontend/key_map.h"
#include "platform/host/frontend/overlay.h"
#include "platform/host/frontend/refresh_lock.h"
#include "platform/host/frontend/run_control.h"
#include "platform/host/frontend/window_presenter.h"
#include "platform/host/frontend/window_scale.h"
#include "platform/host/render/renderer.h"
#include "platform/host/render/xray_view.h"

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer: D-Bus, which SDL's video start-up opens, keeps a buffer for the
// life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace frontend {

namespace {

constexpr int DefaultWidth = 640;  // the intro's 8-dot mode
constexpr int DefaultHeight = 400;
constexpr auto EventPeriod = std::chrono::milliseconds(20);

bool IsModifier(SDL_Scancode key) {
  switch (key) {
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_MODE:
      return true;
    default:
      return false;
  }
}

class Window final : public Frontend {
 public:
  explicit Window(const DisplayOptions& options) : options_(options) {}
  ~Window() override {
    presenter_.reset();
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  bool Open(std::string& error);
  pc::RunResult Run(pc::Machine& machine, const std::function<pc::RunResult()>& run,
                    std::FILE* err) override;

 private:
  // Before the run.
  void FollowMonitor(pc::Machine& machine);
  void Attach(pc::Machine& machine);
  // Worker side.
  pc::RunResult RunMachine(pc::Machine& machine, const std::function<pc::RunResult()>& run);
  void OnFrame(pc::Machine& machine, const pc::FrameRecord& frame, const uint8_t* text);
  void UpdateXray(pc::Machine& machine, const pc::FrameRecord& frame, const uint8_t* text);
  // Main side.
  void WaitForEvents();
  void PresentFrames();
  void AnnounceThePrompt();
  void HandleEvent(const SDL_Event& event);
  void OnHotkey(Hotkey hotkey);
  bool TakeFrame();
  bool Draw(bool again);
  void Resized();
  void WakeMain();
  void Screenshot();
  void ToggleFullscreen();
  void ShowTitle();
  void Say(const std::string& line);
  void RefreshOverlay();
  void Queue(const std::vector<pc::KeyEvent>& actions);
  void EndAtPrompt();
  void Close();
  void TakeSignals();

  DisplayOptions options_;
  std::FILE* err_ = stderr;
  SDL_Window* window_ = nullptr;
  std::unique_ptr<Presenter> presenter_;
  bool direct_ = false;       // the worker shows the frames
  bool promptShown_ = false;  // the title says the program has ended
  std::mutex drawMutex_;      // the presenter and the frame shown
  Uint32 wakeEvent_ = 0;
  bool fullscreen_ = false;
  bool ownFullscreen_ = false;  // moved over the screen by hand (no window manager)
  SDL_Rect windowed_{};         // where the window was before that
  std::string title_;

  // Hand-over of frames.
  std::mutex frameMutex_;
  struct HeldFrame {
    pc::FrameRecord Record;
    std::vector<uint8_t> Text;
  };
  HeldFrame newest_;
  uint64_t newestNumber_ = 0;
  uint64_t newestCompleted_ = 0;  // host time of its retrace
  uint64_t newestDuration_ = 0;   // the adapter's frame period then
  bool fresh_ = false;
  bool workerDone_ = false;
  std::condition_variable frameReady_;
  HeldFrame workerFrame_;  // the worker's
  HeldFrame shownFrame_;   // the main thread's
  bool haveShown_ = false;
  render::Image shot_;  // a screenshot's pixels
  uint64_t shownNumber_ = 0;
  uint64_t shownCompleted_ = 0;
  uint64_t shownDuration_ = 0;
  bool holdAnnounced_ = false;

  // Hand-over of input.
  std::mutex inputMutex_;
  bool closeRequested_ = false;
  bool closeTaken_ = false;  // worker: the close was acted on
  std::atomic<bool> powerOff_{false};
  std::atomic<bool> hungUp_{false};  // SIGHUP: the run is stopped, as headless
  bool signalTaken_ = false;
  std::atomic<bool> atPrompt_{false};  // the program has ended; DOS's prompt shows

  FrameStep step_{clock_, options_.HoldFrame};
  RunControl& control_ = step_.Control();
  KeyTranslator keys_{true};
  std::unique_ptr<RefreshLock> lock_;
  HotkeyRecording recording_;  // Ctrl+Alt+F5
  Overlay overlay_;            // on the picture: the keys' news, the marks
  render::Image overlayImage_;
  std::atomic<int> overlayScale_{1};
  // The x-ray view (Ctrl+F7): wanted, under drawMutex_; the worker keeps the
  // bus's record only while it is.
  bool xray_ = false;
  bool xrayShown_ = false;  // the presenter has the view, not the box
  std::unique_ptr<pc::FrameActivity> activity_;
  render::Image xrayImage_, xrayScaled_;
};

uint64_t NowMilliseconds() { return MonotonicHostTime().Now() / 1000000; }

bool Window::Open(std::string& error) {
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the signal module's are in place
  // Only drivers that show something to a person; SDL would otherwise fall
  // back to its offscreen driver. SDL_VIDEODRIVER in the environment decides
  // where it is set.
  if (!SDL_getenv("SDL_VIDEODRIVER")) {
    std::string drivers;
    if (SDL_getenv("WAYLAND_DISPLAY")) drivers += "wayland,";
    if (SDL_getenv("DISPLAY")) drivers += "x11,";
    drivers += "kmsdrm";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  // The window takes keys as scan codes, never as text; Xlib's input method
  // would still read the locale's whole compose table (thousands of lines, a
  // good part of the start-up's CPU) when SDL opens it. An empty one will do,
  // unless the user chose one.
  setenv("XCOMPOSEFILE", "/dev/null", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = std::string("no display to open a window on (") + SDL_GetError() + ")";
    return false;
  }
  // --scale=N, else the largest whole multiple of the picture that fits the
  // desktop with its title bar.
  const int baseWidth = DefaultWidth;
  const int baseHeight = options_.SquarePixels ? DefaultHeight : DefaultWidth * 3 / 4;
  int scale = options_.Scale;
  if (scale == 0) {
    scale = 1;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
      scale = DefaultWindowScale(usable.w, usable.h, baseWidth, baseHeight);
  }
  window_ = SDL_CreateWindow("silkscroll", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             baseWidth * scale, baseHeight * scale, SDL_WINDOW_RESIZABLE);
  if (!window_) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  title_ = "silkscroll";
  SDL_ShowCursor(SDL_DISABLE);  // the pointer does not show over the picture

  // How frames reach the screen. SDL_RENDER_DRIVER in the environment forces a
  // way: "x11" (the X server's copy), "surface" (the window's surface) or one of
  // SDL's render drivers.
  PictureShape shape;
  shape.Square = options_.SquarePixels;
  shape.Filter = options_.NearestFilter ? render::Filter::Nearest : render::Filter::Sharp;
  const char* forced = SDL_getenv("SDL_RENDER_DRIVER");
  const std::string way = forced ? forced : "";
  std::string why;
  if (way == "x11") {
    presenter_ = OpenServerPresenter(window_, shape, why);
  } else if (way == "surface") {
    presenter_ = OpenSurfacePresenter(window_, shape, why);
  } else if (!way.empty()) {
    presenter_ = OpenRendererPresenter(window_, shape, forced, why);
  } else if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0 &&
             !XServerRendersDirectly(window_)) {
    // Without direct rendering OpenGL would run in software, in this process.
    presenter_ = OpenServerPresenter(window_, shape, why);
  } else {
    presenter_ = OpenRendererPresenter(window_, shape, nullptr, why);
  }
  if (!presenter_ && way.empty()) presenter_ = OpenSurfacePresenter(window_, shape, why);
  if (!presenter_) {
    error = "cannot draw in the window: " + why;
    return false;
  }
  direct_ = presenter_->AnyThread();
  wakeEvent_ = SDL_RegisterEvents(1);
  // The recording's news come from the machine's thread: the main thread is
  // woken to show them.
  recording_.News = [this](const std::string& line) {
    overlay_.Say(line, NowMilliseconds());
    SDL_Event event{};
    event.type = wakeEvent_;
    SDL_PushEvent(&event);
  };
  Resized();
  return true;
}

// --- Worker side -----------------------------------------------------------

void Window::OnFrame(pc::Machine& machine, const pc::FrameRecord& frame, const uint8_t* text) {
  const FrameShown shown = step_.Begin(machine, frame);
  bool close = false;
  {
    std::lock_guard<std::mutex> lock(inputMutex_);
    close = closeRequested_ && !closeTaken_;
    if (close) closeTaken_ = true;
  }
  if (close) {
    // While the program has the keyboard (vector 09h is not the BIOS's handler),
    // closing is Esc; else the run ends now.
    if (machine.Memory().Vector(0x09) != pc::Machine::BiosKeyboardHandler.Linear()) {
      machine.Keys().Apply(pc::SendBytes({0x01, 0x81}), machine.Time().Now());
    } else {
      powerOff_ = true;
    }
  }

  recording_.OnFrame(frame, text, machine.Display());
  UpdateXray(machine, frame, text);

  if (direct_ && shown != FrameShown::Held) {
    std::lock_guard<std::mutex> lock(drawMutex_);
    // Text memory is copied only when it was written since the last copy.
    if (frame.TextChanges == 0 || frame.TextChanges != shownFrame_.Record.TextChanges ||
        shownFrame_.Text.size() != pc::VideoAdapter::TextMemorySize)
      shownFrame_.Text.assign(text, text + pc::VideoAdapter::TextMemorySize);
    shownFrame_.Record = frame;
    shownNumber_ = frame.Number;
    haveShown_ = true;
    presenter_->Show(shownFrame_.Record, shownFrame_.Text.data(), false);
    if (shown == FrameShown::Hold) {
      host::Report(err_, "silkscroll: the window holds displayed frame %llu",
                   static_cast<unsigned long long>(frame.Number));
    }
  } else if (shown != FrameShown::Held) {
    workerFrame_.Record = frame;
    workerFrame_.Text.assign(text, text + pc::VideoAdapter::TextMemorySize);
    {
      std::lock_guard<std::mutex> lock(frameMutex_);
      std::swap(workerFrame_, newest_);
      newestNumber_ = frame.Number;
      newestCompleted_ = clock_.HostTimeOf(machine.Time().Now());
      newestDuration_ = machine.Display().FrameDuration();
      fresh_ = true;
    }
    frameReady_.notify_one();
  }
  step_.End();
}

// The x-ray view of the frame period that just ended, over the picture's
// lower part: the bus's record is kept from the frame the view is asked for
// on, and no longer once it is put away.
void Window::UpdateXray(pc::Machine& machine, const pc::FrameRecord& frame, const uint8_t* text) {
  bool wanted = false;
  {
    std::lock_guard<std::mutex> lock(drawMutex_);
    wanted = xray_;
  }
  if (wanted != (activity_ != nullptr)) {
    if (wanted) {
      activity_ = std::make_unique<pc::FrameActivity>(machine.Display(), options_.ReadMotion);
      activity_->Next = machine.Activity;
      machine.Activity = activity_.get();
      activity_->Seed(frame);  // this frame's view has its registers, not yet its bus
    } else {
      machine.Activity = activity_->Next;
      activity_.reset();
      return;
    }
  }
  if (!activity_ || activity_->Frames() == 0) return;
  const int scale = overlayScale_;
  render::Image& drawn = scale == 1 ? xrayScaled_ : xrayImage_;
  render::DrawXray(activity_->Last(), text, drawn);
  if (scale != 1) render::ScaleXray(xrayImage_, scale, xrayScaled_);
  std::lock_guard<std::mutex> lock(drawMutex_);
  if (!xray_) return;
  presenter_->SwapOverlay(xrayScaled_, true);
  xrayShown_ = true;
}

// --- Main side -------------------------------------------------------------

void Window::Queue(const std::vector<pc::KeyEvent>& actions) { step_.Queue(actions); }

void Window::EndAtPrompt() {
  powerOff_ = true;
  control_.SetPaused(false);
}

void Window::Close() {
  {
    std::lock_guard<std::mutex> lock(inputMutex_);
    closeRequested_ = true;
  }
  control_.SetPaused(false);  // so that the machine sees it
  SDL_HideWindow(window_);
}

// SIGINT and SIGTERM close the window; SIGHUP powers the machine off.
void Window::TakeSignals() {
  const int signal = host::signals::StopSignal();
  if (signal == 0 || signalTaken_) return;
  signalTaken_ = true;
  if (signal == SIGHUP) {
    hungUp_ = true;
    EndAtPrompt();
    return;
  }
  host::signals::TakeStop();
  Close();
}

void Window::HandleEvent(const SDL_Event& event) {
  std::vector<pc::KeyEvent> actions;
  switch (event.type) {
    case SDL_QUIT:
      Close();
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const SDL_Scancode key = event.key.keysym.scancode;
      const bool down = event.type == SDL_KEYDOWN;
      const Hotkey hotkey = keys_.Key(key, down, event.key.repeat != 0, actions);
      Queue(actions);
      if (hotkey != Hotkey::None) {
        OnHotkey(hotkey);
      } else if (down && event.key.repeat == 0 && !IsModifier(key) && atPrompt_) {
        EndAtPrompt();
      }
      break;
    }
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        keys_.ReleaseAll(actions);
        Queue(actions);
      } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        Resized();
        Draw(true);
      } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        Draw(true);
      }
      break;
    default:
      break;
  }
}

// --- The window's own keys -------------------------------------------------

void Window::OnHotkey(Hotkey hotkey) {
  switch (hotkey) {
    case Hotkey::ToggleFullscreen:
      ToggleFullscreen();
      break;
    case Hotkey::Screenshot:
      Screenshot();
      break;
    case Hotkey::Record:
      recording_.Toggle(options_.SquarePixels, err_);
      break;
    case Hotkey::Xray: {
      bool on = false;
      {
        std::lock_guard<std::mutex> lock(drawMutex_);
        on = xray_ = !xray_;
        xrayShown_ = false;
        if (!on) presenter_->SetOverlay(overlayImage_);
      }
      // Until the next frame (one step away while paused) the box says so.
      Say(on ? (control_.Paused() ? "x-ray view: from the next frame (Ctrl+F10)"
                                  : "x-ray view: from the next frame")
             : "x-ray view off");
      break;
    }
    default:
      if (const std::string line = step_.RunHotkey(hotkey); !line.empty()) Say(line);
      break;
  }
  ShowTitle();
  RefreshOverlay();
}

void Window::Say(const std::string& line) { overlay_.Say(line, NowMilliseconds()); }

// The overlay as it stands now (a line gone after its time, the marks), drawn
// again where it changed; at the window's scale, one step a 480 pixels of height.
void Window::RefreshOverlay() {
  overlay_.Mark(control_.Paused(), recording_.Running());
  int width = 0, height = 0;
  SDL_GetWindowSizeInPixels(window_, &width, &height);
  overlayScale_ = std::clamp(height / 480, 1, 4);
  if (!overlay_.Draw(NowMilliseconds(), overlayScale_, overlayImage_)) return;
  {
    std::lock_guard<std::mutex> lock(drawMutex_);
    if (xrayShown_) return;  // the view stands where the box would
    presenter_->SetOverlay(overlayImage_);
  }
  Draw(true);
}

// The title says what state the run is in, when it is not simply running.
void Window::ShowTitle() {
  std::string title = "silkscroll";
  if (atPrompt_) title += " - the program has ended: press a key or close the window";
  if (control_.Paused()) title += " - paused: Pause goes on, Ctrl+F10 shows one frame";
  const double speed = control_.Speed();
  if (speed != 1.0) {
    char text[32];
    std::snprintf(text, sizeof text, " - speed %gx", speed);
    title += text;
  }
  if (title == title_) return;
  title_ = title;
  SDL_SetWindowTitle(window_, title_.c_str());
}

void Window::ToggleFullscreen() {
  if (!fullscreen_) {
    if (WindowManagerRuns(window_)) {
      ownFullscreen_ = false;
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
      // Nothing to ask: the window itself goes over the whole screen.
      ownFullscreen_ = true;
      SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
      SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
      SDL_Rect screen{};
      const int display = SDL_GetWindowDisplayIndex(window_);
      if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &screen) != 0) return;
      SDL_SetWindowPosition(window_, screen.x, screen.y);
      SDL_SetWindowSize(window_, screen.w, screen.h);
      SDL_RaiseWindow(window_);
    }
    fullscreen_ = true;
  } else {
    if (ownFullscreen_) {
      SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
      SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    } else {
      SDL_SetWindowFullscreen(window_, 0);
    }
    fullscreen_ = false;
  }
  Draw(true);
}

// --- Drawing ---------------------------------------------------------------

bool Window::TakeFrame() {
  std::lock_guard<std::mutex> lock(frameMutex_);
  if (!fresh_) return false;
  std::swap(newest_, shownFrame_);
  haveShown_ = true;
  shownNumber_ = newestNumber_;
  shownCompleted_ = newestCompleted_;
  shownDuration_ = newestDuration_;
  fresh_ = false;
  return true;
}

bool Window::Draw(bool again) {
  std::lock_guard<std::mutex> lock(drawMutex_);
  if (!haveShown_) return false;
  return presenter_->Show(shownFrame_.Record, shownFrame_.Text.data(), again);
}

void Window::Resized() {
  int width = 0, height = 0;
  SDL_GetWindowSizeInPixels(window_, &width, &height);
  std::lock_guard<std::mutex> lock(drawMutex_);
  presenter_->SetSize(width, height);
}

// The worker has news for the main thread (the run is over, the prompt shows).
void Window::WakeMain() {
  frameReady_.notify_one();
  if (direct_) {
    SDL_Event event{};
    event.type = wakeEvent_;
    SDL_PushEvent(&event);
  }
}

void Window::Screenshot() {
  std::lock_guard<std::mutex> lock(drawMutex_);
  if (!haveShown_) {
    host::Report(err_, "silkscroll: no frame shown yet, no screenshot");
    return;
  }
  std::string path = "intro-frame-" + std::to_string(shownNumber_) + ".png";
  for (int n = 2; std::filesystem::exists(path); ++n)
    path = "intro-frame-" + std::to_string(shownNumber_) + "-" + std::to_string(n) + ".png";
  std::string error;
  render::RenderFrame(shownFrame_.Record, shownFrame_.Text.data(), shot_);
  if (render::WritePng(shot_, path, error)) {
    host::Report(err_, "silkscroll: screenshot of displayed frame %llu saved as %s",
                 static_cast<unsigned long long>(shownNumber_),
                 std::filesystem::absolute(path).c_str());
    Say("saved as " + path);
  } else {
    host::Report(err_, "silkscroll: screenshot not saved: %s", error.c_str());
    Say("screenshot not saved");
  }
}

// --- The run ---------------------------------------------------------------

pc::RunResult Window::Run(pc::Machine& machine, const std::function<pc::RunResult()>& run,
                          std::FILE* err) {
  err_ = err;
  clock_.RequestSpeed(control_.SetSpeed(options_.Speed));
  if (options_.FollowMonitor) FollowMonitor(machine);
  ShowTitle();
  Attach(machine);
  pc::RunResult result;
  std::thread worker([&] { result = RunMachine(machine, run); });
  if (direct_) {
    WaitForEvents();
  } else {
    PresentFrames();
  }
  control_.Release();
  worker.join();
  machine.PollInput = nullptr;
  recording_.Stop(err);
  return result;
}

// --refresh=host: the machine's rate follows the monitor's refresh, where the
// window can wait for it and the display says what it is.
void Window::FollowMonitor(pc::Machine& machine) {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0 &&
      presenter_->Vsync()) {
    lock_ = std::make_unique<RefreshLock>(1e9 / mode.refresh_rate);
    clock_.RequestRate(static_cast<double>(machine.Display().FrameDuration()) / lock_->Period());
  } else {
    host::Report(err_, "silkscroll: --refresh=host: %s; the adapter's own rate is kept",
                 presenter_->Vsync() ? "the display does not report its refresh rate"
                                     : "the window cannot wait for the monitor's refresh");
  }
}

// The machine sleeps once a frame, at its retrace (OnFrame), and runs the
// inside of a frame, which no one sees, without pacing; a close or a hang-up
// powers it off at its next step.
void Window::Attach(pc::Machine& machine) {
  clock_.SetLead(RealTimeClock::FrameLead);
  machine.AddFrameListener([this, &machine](const pc::FrameRecord& frame, const uint8_t* text) {
    OnFrame(machine, frame, text);
  });
  machine.PollInput = [this, &machine] {
    if (powerOff_.load(std::memory_order_relaxed) && powerOff_.exchange(false))
      machine.PowerOff(hungUp_ ? "stopped by SIGHUP" : "the window was closed");
  };
}

// The worker: the run, then (unless the window is to close) DOS's prompt until
// the machine is powered off.
pc::RunResult Window::RunMachine(pc::Machine& machine, const std::function<pc::RunResult()>& run) {
  const pc::RunResult result = run();
  if (activity_) {
    machine.Activity = activity_->Next;
    activity_.reset();
  }
  bool closing = false;
  {
    std::lock_guard<std::mutex> lock(inputMutex_);
    closing = closeRequested_;
  }
  if (result.End == pc::RunResult::Outcome::Exited && !options_.ExitAtEnd && !closing) {
    // The program is done; the emulated screen stays up at DOS's prompt.
    atPrompt_ = true;
    WakeMain();
    machine.StayAtPrompt();
  }
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    workerDone_ = true;
  }
  WakeMain();
  return result;
}

// Once the program has ended, the title says the window shows DOS's screen.
void Window::AnnounceThePrompt() {
  if (atPrompt_ && !promptShown_) {
    promptShown_ = true;
    ShowTitle();
  }
}

// With a presenter that draws from any thread the worker shows the frames:
// here there are only events to wait for, until the worker is done.
void Window::WaitForEvents() {
  for (;;) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, 250)) {
      HandleEvent(event);
      while (SDL_PollEvent(&event)) HandleEvent(event);
    }
    TakeSignals();
    {
      std::lock_guard<std::mutex> lock(frameMutex_);
      if (workerDone_) return;
    }
    AnnounceThePrompt();
    RefreshOverlay();
  }
}

// Else each frame the worker hands over is drawn here, between events.
void Window::PresentFrames() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(frameMutex_);
      frameReady_.wait_for(lock, EventPeriod, [this] { return fresh_ || workerDone_; });
      if (workerDone_) return;
    }
    TakeSignals();
    AnnounceThePrompt();
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleEvent(event);
    RefreshOverlay();
    if (!TakeFrame()) continue;
    bool closing = false;
    {
      std::lock_guard<std::mutex> lock(inputMutex_);
      closing = closeRequested_;
    }
    if (closing) {
      SDL_HideWindow(window_);
      continue;
    }
    const bool drawn = Draw(false);
    if (lock_ && drawn) {
      clock_.RequestRate(
          lock_->OnPresent(MonotonicHostTime().Now(), shownCompleted_, shownDuration_));
    }
    if (options_.HoldFrame != 0 && shownNumber_ == options_.HoldFrame && !holdAnnounced_) {
      holdAnnounced_ = true;
      host::Report(err_, "silkscroll: the window holds displayed frame %llu",
                   static_cast<unsigned long long>(shownNumber_));
    }
  }
}

}  // namespace

std::unique_ptr<Frontend> OpenWindow(const DisplayOptions& options, std::string& error) {
  auto window = std::make_unique<Window>(options);
  if (!window->Open(error)) return nullptr;
  return window;
}

}  // namespace frontend
