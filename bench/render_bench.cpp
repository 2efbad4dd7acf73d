// The renderer's cost per frame: mode 03h's 640 x 400 (8-dot, as the intro sets
// it) and 720 x 400 (9-dot), unpanned and panned, and the picture preview.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/host/render/renderer.h"
#include "platform/host/render/scaler.h"
#include "platform/host/render/view_cache.h"

namespace {

std::vector<uint8_t> BusyText() {
  std::vector<uint8_t> memory(32768);
  uint32_t seed = 1;
  for (size_t i = 0; i < memory.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    memory[i] = static_cast<uint8_t>(seed >> 16);
  }
  return memory;
}

pc::FrameRecord Frame(int charWidth, int panning) {
  pc::FrameRecord frame;
  frame.Number = 1;
  frame.CharWidth = static_cast<uint8_t>(charWidth);
  frame.RowPitch = 240;
  frame.StartAddress = 37;
  frame.CursorStart = 0x20;
  for (int i = 0; i < 16; ++i) frame.Palette[i] = render::DefaultPalette[i];
  for (int y = 0; y < pc::MaxScanLines; ++y) frame.Panning[y] = static_cast<uint8_t>(panning);
  return frame;
}

void BM_RenderFrame(benchmark::State& state) {
  const std::vector<uint8_t> memory = BusyText();
  const pc::FrameRecord frame =
      Frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  render::Image image;
  for (auto _ : state) {
    render::RenderFrame(frame, memory.data(), image);
    benchmark::DoNotOptimize(image.Pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(image.Width) + " x " + std::to_string(image.Height));
}
// Arguments: dots per character, panning register.
BENCHMARK(BM_RenderFrame)->Args({8, 0})->Args({8, 3})->Args({9, 8})->Args({9, 3});

void BM_RenderPicture(benchmark::State& state) {
  const std::vector<uint8_t> memory = BusyText();
  render::Image image;
  for (auto _ : state) {
    render::RenderPicture(memory.data(), image);
    benchmark::DoNotOptimize(image.Pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RenderPicture);

// A rendered 640 x 400 frame to a window or recording size. Arguments: width,
// height, filter (0 sharp, 1 nearest).
void BM_ScaleFrame(benchmark::State& state) {
  const std::vector<uint8_t> memory = BusyText();
  render::Image frame, out;
  render::RenderFrame(Frame(8, 0), memory.data(), frame);
  render::Scaler scaler;
  scaler.Configure(frame.Width, frame.Height, static_cast<int>(state.range(0)),
                   static_cast<int>(state.range(1)),
                   state.range(2) == 0 ? render::Filter::Sharp : render::Filter::Nearest);
  for (auto _ : state) {
    scaler.Scale(frame, out);
    benchmark::DoNotOptimize(out.Pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScaleFrame)
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1280, 960, 0})
    ->Args({1440, 1080, 0})
    ->Args({1440, 1080, 1});

// A frame of the intro's scroll taken by the view cache at a window size: the
// cells compared, the view worked out, nothing drawn (the picture is drawn once,
// before the timing). Arguments: width, height.
void BM_ViewCacheScroll(benchmark::State& state) {
  const std::vector<uint8_t> memory = BusyText();
  render::ViewCache cache;
  cache.Configure(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                  render::Filter::Sharp);
  pc::FrameRecord frame = Frame(8, 0);
  frame.StartAddress = 0;
  frame.CursorAddress = 16000;
  cache.Update(frame, memory.data());
  int position = 0;
  for (auto _ : state) {
    position = (position + 3) % 1280;
    frame.StartAddress = static_cast<uint16_t>(position >> 3);
    for (int y = 0; y < pc::MaxScanLines; ++y)
      frame.Panning[y] = static_cast<uint8_t>(position & 7);
    cache.Update(frame, memory.data());
    benchmark::DoNotOptimize(cache.ScaledView());
  }
  if (cache.Renders() != 1) state.SkipWithError("the picture was drawn again");
}
BENCHMARK(BM_ViewCacheScroll)->Args({640, 480})->Args({1440, 1080});

}  // namespace
