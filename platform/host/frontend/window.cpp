// The SDL2 window.
//
// Threads. SDL wants its events pumped, and its renderer driven, on the thread
// that made the window; the emulated PC wants to run undisturbed on its own
// clock. So the window lives on the calling (main) thread and the machine runs
// on a worker thread, and they meet at two small mutex-guarded hand-overs:
//   - frames: at the start of each vertical retrace the worker copies the frame
//     that just ended (its record and the text memory, 32 KB) into its own slot
//     and swaps that into the "newest" slot, then wakes the main thread through
//     a condition variable. The main thread swaps the newest frame out, renders
//     it (straight into the window's surface where it can) and presents it; a
//     frame that is overtaken before the main thread gets to it is not shown
//     (on a 60 Hz monitor some of the adapter's 70 a second cannot be).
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
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/host/frontend/frontend.h"
#include "platform/host/frontend/hotkey_recording.h"
#include "platform/host/frontend/key_map.h"
#include "platform/host/frontend/refresh_lock.h"
#include "platform/host/render/renderer.h"
#include "platform/host/runtime.h"

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer: D-Bus, which SDL's video start-up opens, keeps a buffer for the
// life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace frontend {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The OpenGL driver the renderer probe loads is unloaded with it, and what it
// left allocated would show as leaks of an unknown module: keep it loaded.
std::vector<std::string> LoadedModules() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && *info->dlpi_name)
          static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
}
void KeepLoaded(const std::vector<std::string>& before) {
  for (const std::string& name : LoadedModules())
    if (std::find(before.begin(), before.end(), name) == before.end())
      dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
#else
std::vector<std::string> LoadedModules() { return {}; }
void KeepLoaded(const std::vector<std::string>&) {}
#endif

constexpr int DefaultWidth = 640;  // the intro's 8-dot mode
constexpr auto EventPeriod = std::chrono::milliseconds(20);
// How far the machine may run ahead between two frames: more than a frame of the
// slowest adapter (EGA, 16.8 ms).
constexpr uint64_t FrameLead = 40'000'000;
constexpr int DefaultHeight = 400;

// Whether an OpenGL renderer is really a software one (Mesa's llvmpipe and
// softpipe, as under Xvfb): there SDL's own software renderer costs less.
bool RendererIsSoftwareGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  if (std::string(info.name).rfind("opengl", 0) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return false;
  constexpr unsigned GlRenderer = 0x1F01;
  const unsigned char* name = getString(GlRenderer);
  if (!name) return false;
  const std::string text(reinterpret_cast<const char*>(name));
  return text.find("llvmpipe") != std::string::npos || text.find("softpipe") != std::string::npos ||
         text.find("swrast") != std::string::npos;
}

class Window final : public Frontend {
 public:
  explicit Window(const DisplayOptions& options) : options_(options) {}
  ~Window() override {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  bool Open(std::string& error);
  host::RunResult Run(host::Machine& machine, const std::function<host::RunResult()>& run,
                      std::FILE* err) override;

 private:
  // Worker side.
  void OnFrame(host::Machine& machine, const host::FrameRecord& frame, const uint8_t* text);
  // Main side.
  void HandleEvent(const SDL_Event& event);
  bool TakeFrame();
  void Draw();
  bool DrawStraightOnSurface();
  void DrawWithRenderer();
  void DrawOnSurface();
  void Screenshot();
  void Queue(const std::vector<KeyboardAction>& actions);

  DisplayOptions options_;
  std::FILE* err_ = stderr;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0, textureHeight_ = 0;
  // The surface path's layout and column map.
  int surfaceWidth_ = 0, surfaceHeight_ = 0;
  SDL_Rect layout_{};
  std::vector<int> columns_;
  int columnsFor_ = 0;
  bool vsync_ = false;

  // Hand-over of frames.
  std::mutex frameMutex_;
  struct HeldFrame {
    host::FrameRecord Record;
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
  render::Image shown_;  // its pixels, where they were rendered into an image
  std::vector<uint32_t*> rows_;
  uint64_t shownNumber_ = 0;
  uint64_t shownCompleted_ = 0;
  uint64_t shownDuration_ = 0;
  bool holdAnnounced_ = false;

  // Hand-over of input.
  std::mutex inputMutex_;
  std::vector<KeyboardAction> input_;
  bool closeRequested_ = false;
  bool closeTaken_ = false;  // worker: the close was acted on
  std::atomic<bool> powerOff_{false};

  KeyTranslator keys_;
  std::unique_ptr<RefreshLock> lock_;
  HotkeyRecording recording_;  // Ctrl+Alt+F5
};

bool Window::Open(std::string& error) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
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
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = std::string("no display to open a window on (") + SDL_GetError() + ")";
    return false;
  }
  // The largest whole multiple of the picture that fits the screen comfortably.
  const int baseWidth = DefaultWidth;
  const int baseHeight = options_.SquarePixels ? DefaultHeight : DefaultWidth * 3 / 4;
  int scale = 1;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    scale = std::max(1, std::min(usable.w * 9 / 10 / baseWidth, usable.h * 9 / 10 / baseHeight));
  }
  const int width = baseWidth * scale, height = baseHeight * scale;
  // How frames reach the screen. Where there is a GPU: SDL's accelerated
  // renderer, presenting with vsync, the GPU scaling a streaming texture. Where
  // OpenGL itself runs in software (Mesa's llvmpipe, as under Xvfb), every path
  // costs CPU, and the least costly is the window's own surface (shared memory
  // with the X server) with the frame scaled straight into it: one pass, no
  // texture upload, no intermediate copies. Which one it is, a hidden window
  // finds out first. SDL_RENDER_DRIVER in the environment forces a renderer
  // (one of SDL's, or "surface").
  const char* forced = SDL_getenv("SDL_RENDER_DRIVER");
  bool useRenderer = !forced || std::string(forced) != "surface";
  if (useRenderer && !forced) {
    const std::vector<std::string> modules = LoadedModules();
    SDL_Window* probe = SDL_CreateWindow("intro: renderer probe", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer =
        probe ? SDL_CreateRenderer(probe, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    KeepLoaded(modules);
    useRenderer = renderer && !RendererIsSoftwareGl(renderer);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (probe) SDL_DestroyWindow(probe);
  }
  window_ = SDL_CreateWindow("intro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             SDL_WINDOW_RESIZABLE);
  if (!window_) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  if (useRenderer) {
    renderer_ =
        SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  }
  if (renderer_) {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
  } else {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!SDL_GetWindowSurface(window_)) {
      error = std::string("cannot draw in the window: ") + SDL_GetError();
      return false;
    }
  }
  return true;
}

// --- Worker side -----------------------------------------------------------

void Window::OnFrame(host::Machine& machine, const host::FrameRecord& frame, const uint8_t* text) {
  // The frame is shown when its retrace comes in host time too.
  clock_.KeepUp();
  std::vector<KeyboardAction> actions;
  bool close = false;
  {
    std::lock_guard<std::mutex> lock(inputMutex_);
    actions.swap(input_);
    close = closeRequested_ && !closeTaken_;
    if (close) closeTaken_ = true;
  }
  host::Keyboard& keyboard = machine.Keys();
  const uint64_t now = machine.Time().Now();
  Apply(actions, keyboard, now);
  if (close) {
    // While the program has the keyboard, closing is Esc; else the run ends now.
    if (machine.Memory().Vector(0x09) == host::KeyboardEntryAddress.Linear()) {
      keyboard.Send({0x01, 0x81});
    } else {
      powerOff_ = true;
    }
  }

  recording_.OnFrame(frame, text, machine.Display());

  if (options_.HoldFrame != 0 && frame.Number > options_.HoldFrame) return;
  workerFrame_.Record = frame;
  workerFrame_.Text.assign(text, text + host::Vga::TextMemorySize);
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    std::swap(workerFrame_, newest_);
    newestNumber_ = frame.Number;
    newestCompleted_ = clock_.HostTimeOf(now);
    newestDuration_ = machine.Display().FrameDuration();
    fresh_ = true;
  }
  frameReady_.notify_one();
}

// --- Main side -------------------------------------------------------------

void Window::Queue(const std::vector<KeyboardAction>& actions) {
  if (actions.empty()) return;
  std::lock_guard<std::mutex> lock(inputMutex_);
  input_.insert(input_.end(), actions.begin(), actions.end());
}

void Window::HandleEvent(const SDL_Event& event) {
  std::vector<KeyboardAction> actions;
  switch (event.type) {
    case SDL_QUIT: {
      std::lock_guard<std::mutex> lock(inputMutex_);
      closeRequested_ = true;
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const Hotkey hotkey = keys_.Key(event.key.keysym.scancode, event.type == SDL_KEYDOWN,
                                      event.key.repeat != 0, actions);
      Queue(actions);
      if (hotkey == Hotkey::ToggleFullscreen) {
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
      } else if (hotkey == Hotkey::Screenshot) {
        Screenshot();
      } else if (hotkey == Hotkey::Record) {
        recording_.Toggle(shownNumber_, options_.SquarePixels, err_);
      }
      break;
    }
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        keys_.ReleaseAll(actions);
        Queue(actions);
      } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        Draw();
      }
      break;
    default:
      break;
  }
}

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

// Where the frame stands in an output of `width` x `height`: 4:3 as a CRT shows
// every mode, or square pixels, in whole multiples where they fit; centred.
SDL_Rect Layout(int frameWidth, int frameHeight, int width, int height, bool square) {
  SDL_Rect to{};
  if (square) {
    const int scale = std::min(width / frameWidth, height / frameHeight);
    if (scale >= 1) {
      to.w = frameWidth * scale;
      to.h = frameHeight * scale;
    } else {
      const double fit = std::min(static_cast<double>(width) / frameWidth,
                                  static_cast<double>(height) / frameHeight);
      to.w = std::max(1, static_cast<int>(frameWidth * fit));
      to.h = std::max(1, static_cast<int>(frameHeight * fit));
    }
  } else {
    to.w = std::max(1, std::min(width, height * 4 / 3));
    to.h = std::max(1, to.w * 3 / 4);
  }
  to.x = (width - to.w) / 2;
  to.y = (height - to.h) / 2;
  return to;
}

void Window::Draw() {
  if (!haveShown_) return;
  if (!renderer_ && DrawStraightOnSurface()) return;
  render::RenderFrame(shownFrame_.Record, shownFrame_.Text.data(), shown_);
  if (renderer_) {
    DrawWithRenderer();
  } else {
    DrawOnSurface();
  }
}

// Where the window is as wide as the frame (the usual 640 x 480 for 4:3): the
// frame's scan lines are rendered straight into the surface rows they land on,
// and the rows that repeat a scan line are copies of the row above. No image in
// between, one pass over the pixels.
bool Window::DrawStraightOnSurface() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return false;
  int width = 0, height = 0;
  render::FrameSize(shownFrame_.Record, width, height);
  if (width == 0 || height == 0) return false;
  const SDL_Rect to = Layout(width, height, surface->w, surface->h, options_.SquarePixels);
  const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                      surface->format->format == SDL_PIXELFORMAT_ARGB8888;
  if (!direct || to.w != width || to.h < height) return false;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  if (surface->w != surfaceWidth_ || surface->h != surfaceHeight_ || to.w != layout_.w ||
      to.h != layout_.h || to.x != layout_.x || to.y != layout_.y) {
    SDL_FillRect(surface, nullptr, 0);  // the borders, once per layout
    surfaceWidth_ = surface->w;
    surfaceHeight_ = surface->h;
    layout_ = to;
    columns_.clear();
  }
  auto* base = static_cast<uint8_t*>(surface->pixels);
  const auto row = [&](int y) {
    return reinterpret_cast<uint32_t*>(base + static_cast<size_t>(to.y + y) * surface->pitch) +
           to.x;
  };
  // Output row y shows scan line y x height / to.h; each scan line is drawn
  // into the first row showing it.
  rows_.assign(static_cast<size_t>(height), nullptr);
  for (int y = 0; y < to.h; ++y) {
    const int source = static_cast<int>(static_cast<int64_t>(y) * height / to.h);
    if (!rows_[static_cast<size_t>(source)]) rows_[static_cast<size_t>(source)] = row(y);
  }
  const render::Font& font =
      shownFrame_.Record.CharHeight <= 14 ? render::EgaFont() : render::VgaFont();
  render::RenderFrameRows(shownFrame_.Record, shownFrame_.Text.data(), font, rows_.data());
  for (int y = 0; y < to.h; ++y) {
    const int source = static_cast<int>(static_cast<int64_t>(y) * height / to.h);
    uint32_t* first = rows_[static_cast<size_t>(source)];
    if (row(y) != first) std::memcpy(row(y), first, static_cast<size_t>(width) * sizeof(uint32_t));
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(window_);
  return true;
}

void Window::DrawWithRenderer() {
  if (!texture_ || textureWidth_ != shown_.Width || textureHeight_ != shown_.Height) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 shown_.Width, shown_.Height);
    if (!texture_) return;
    textureWidth_ = shown_.Width;
    textureHeight_ = shown_.Height;
  }
  SDL_UpdateTexture(texture_, nullptr, shown_.Pixels.data(),
                    shown_.Width * static_cast<int>(sizeof(uint32_t)));
  int outWidth = 0, outHeight = 0;
  SDL_GetRendererOutputSize(renderer_, &outWidth, &outHeight);
  const SDL_Rect to =
      Layout(shown_.Width, shown_.Height, outWidth, outHeight, options_.SquarePixels);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &to);
  SDL_RenderPresent(renderer_);
}

// Nearest-neighbour scaling straight into the window's surface: each output
// row is a copy of the output row above when both come from the same frame
// row, else one pass over a column map (or a plain copy at the same width).
void Window::DrawOnSurface() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  const SDL_Rect to =
      Layout(shown_.Width, shown_.Height, surface->w, surface->h, options_.SquarePixels);
  const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                      surface->format->format == SDL_PIXELFORMAT_ARGB8888;
  if (!direct) {
    // An unusual visual: let SDL convert and scale.
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(
        shown_.Pixels.data(), shown_.Width, shown_.Height, 32,
        shown_.Width * static_cast<int>(sizeof(uint32_t)), SDL_PIXELFORMAT_RGB888);
    if (!frame) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_Rect target = to;
    SDL_BlitScaled(frame, nullptr, surface, &target);
    SDL_FreeSurface(frame);
    SDL_UpdateWindowSurface(window_);
    return;
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  if (surface->w != surfaceWidth_ || surface->h != surfaceHeight_ || to.w != layout_.w ||
      to.h != layout_.h || to.x != layout_.x || to.y != layout_.y) {
    // The borders are drawn once per layout.
    SDL_FillRect(surface, nullptr, 0);
    surfaceWidth_ = surface->w;
    surfaceHeight_ = surface->h;
    layout_ = to;
    columns_.clear();
  }
  if (static_cast<int>(columns_.size()) != to.w || columnsFor_ != shown_.Width) {
    columns_.resize(static_cast<size_t>(to.w));
    for (int x = 0; x < to.w; ++x)
      columns_[static_cast<size_t>(x)] =
          static_cast<int>(static_cast<int64_t>(x) * shown_.Width / to.w);
    columnsFor_ = shown_.Width;
  }
  auto* base = static_cast<uint8_t*>(surface->pixels);
  int lastSource = -1;
  uint32_t* lastRow = nullptr;
  for (int y = 0; y < to.h; ++y) {
    const int source = static_cast<int>(static_cast<int64_t>(y) * shown_.Height / to.h);
    auto* row =
        reinterpret_cast<uint32_t*>(base + static_cast<size_t>(to.y + y) * surface->pitch) + to.x;
    if (source == lastSource) {
      std::memcpy(row, lastRow, static_cast<size_t>(to.w) * sizeof(uint32_t));
    } else {
      const uint32_t* from = &shown_.Pixels[static_cast<size_t>(source) * shown_.Width];
      if (to.w == shown_.Width) {
        std::memcpy(row, from, static_cast<size_t>(to.w) * sizeof(uint32_t));
      } else if (to.w == 2 * shown_.Width) {
        for (int x = 0; x < shown_.Width; ++x) row[2 * x] = row[2 * x + 1] = from[x];
      } else {
        for (int x = 0; x < to.w; ++x) row[x] = from[columns_[static_cast<size_t>(x)]];
      }
    }
    lastSource = source;
    lastRow = row;
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(window_);
}

void Window::Screenshot() {
  if (!haveShown_) {
    std::fprintf(err_, "intro: no frame shown yet, no screenshot\n");
    return;
  }
  std::string path = "intro-frame-" + std::to_string(shownNumber_) + ".png";
  for (int n = 2; std::filesystem::exists(path); ++n)
    path = "intro-frame-" + std::to_string(shownNumber_) + "-" + std::to_string(n) + ".png";
  std::string error;
  render::RenderFrame(shownFrame_.Record, shownFrame_.Text.data(), shown_);
  if (render::WritePng(shown_, path, error)) {
    std::fprintf(err_, "intro: screenshot of displayed frame %llu saved as %s\n",
                 static_cast<unsigned long long>(shownNumber_),
                 std::filesystem::absolute(path).c_str());
  } else {
    std::fprintf(err_, "intro: screenshot not saved: %s\n", error.c_str());
  }
}

host::RunResult Window::Run(host::Machine& machine, const std::function<host::RunResult()>& run,
                            std::FILE* err) {
  err_ = err;
  if (options_.FollowMonitor) {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0 &&
        vsync_) {
      lock_ = std::make_unique<RefreshLock>(1e9 / mode.refresh_rate);
      clock_.RequestRate(static_cast<double>(machine.Display().FrameDuration()) / lock_->Period());
    } else {
      std::fprintf(err, "intro: --refresh=host: %s; the adapter's own rate is kept\n",
                   vsync_ ? "the display does not report its refresh rate"
                          : "the window cannot wait for the monitor's refresh");
    }
  }

  // The machine sleeps once a frame, at its retrace (OnFrame), and runs the
  // inside of a frame, which no one sees, without pacing.
  clock_.SetLead(FrameLead);
  machine.AddFrameListener([this, &machine](const host::FrameRecord& frame, const uint8_t* text) {
    OnFrame(machine, frame, text);
  });
  machine.PollInput = [this, &machine] {
    if (powerOff_.load(std::memory_order_relaxed) && powerOff_.exchange(false))
      machine.PowerOff("the window was closed");
  };

  host::RunResult result;
  std::thread worker([&] {
    result = run();
    {
      std::lock_guard<std::mutex> lock(frameMutex_);
      workerDone_ = true;
    }
    frameReady_.notify_one();
  });

  for (;;) {
    {
      std::unique_lock<std::mutex> lock(frameMutex_);
      frameReady_.wait_for(lock, EventPeriod, [this] { return fresh_ || workerDone_; });
      if (workerDone_) break;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleEvent(event);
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
    Draw();
    if (lock_) {
      clock_.RequestRate(
          lock_->OnPresent(MonotonicHostTime().Now(), shownCompleted_, shownDuration_));
    }
    if (options_.HoldFrame != 0 && shownNumber_ == options_.HoldFrame && !holdAnnounced_) {
      holdAnnounced_ = true;
      std::fprintf(err, "intro: the window holds displayed frame %llu\n",
                   static_cast<unsigned long long>(shownNumber_));
      std::fflush(err);
    }
  }
  worker.join();
  machine.PollInput = nullptr;
  recording_.Stop(err);
  return result;
}

}  // namespace

std::unique_ptr<Frontend> OpenWindow(const DisplayOptions& options, std::string& error) {
  auto window = std::make_unique<Window>(options);
  if (!window->Open(error)) return nullptr;
  return window;
}

}  // namespace frontend
