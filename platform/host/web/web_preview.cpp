// The web page's preview picture (for the links to it that other sites show): a
// displayed frame of the intro on the VGA, its first screen, scaled to 4:3 as
// the window's sharp filter does. Run under node at build time:
//
//   web_preview OUTPUT.png
#include <emscripten.h>

#include <cstdio>

#include "platform/host/machine/machine.h"
#include "platform/host/render/renderer.h"
#include "platform/host/render/scaler.h"
#include "platform/host/runtime.h"

namespace {

// A frame of the picture at rest, before it starts to drift: its first screen.
constexpr uint64_t PreviewFrame = 50;
constexpr int PreviewWidth = 960;
constexpr int PreviewHeight = 720;

}  // namespace

// Writes `pixels` (0xRRGGBB, width x height) as an 8-bit RGB PNG with node's
// zlib; returns 0, or -1 with a message on standard error.
EM_JS(int, write_png, (const char* path, const uint32_t* pixels, int width, int height), {
  const fs = require('fs');
  const zlib = require('zlib');
  const name = UTF8ToString(path);
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const p = HEAPU32[(pixels >> 2) + y * width + x];
      const at = y * (width * 3 + 1) + 1 + x * 3;
      raw[at] = p >> 16 & 255;
      raw[at + 1] = p >> 8 & 255;
      raw[at + 2] = p & 255;
    }
  }
  const table = [];
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    table.push(c >>> 0);
  }
  const chunk = function(type, data) {
    const body = Buffer.concat([ Buffer.from(type, 'latin1'), data ]);
    let crc = 0xFFFFFFFF;
    for (const b of body) crc = table[(crc ^ b) & 255] ^ (crc >>> 8);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE((crc ^ 0xFFFFFFFF) >>> 0, body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const png = Buffer.concat([
    Buffer.from([ 137, 80, 78, 71, 13, 10, 26, 10 ]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw, {level : 9})), chunk('IEND', Buffer.alloc(0))
  ]);
  try {
    fs.writeFileSync(name + '.part', png);
    fs.renameSync(name + '.part', name);
  } catch (error) {
    console.error('web_preview: ' + name + ': ' + error.message);
    return -1;
  }
  return 0;
});

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: web_preview OUTPUT.png\n");
    return 2;
  }
  pc::MachineConfig config;
  config.PowerOffAfterFrame = PreviewFrame;
  pc::VirtualClock clock;
  pc::Machine machine(config, clock);
  machine.ConsoleSink = [](const std::string&) {};
  render::Image frame;
  machine.AddFrameListener([&frame](const pc::FrameRecord& record, const uint8_t* text) {
    if (record.Number == PreviewFrame) render::RenderFrame(record, text, frame);
  });
  machine.Run(host::StartProgram);
  if (frame.Width == 0) {
    std::fprintf(stderr, "web_preview: frame %llu was never displayed\n",
                 static_cast<unsigned long long>(PreviewFrame));
    return 1;
  }
  render::Scaler scaler;
  scaler.Configure(frame.Width, frame.Height, PreviewWidth, PreviewHeight, render::Filter::Sharp);
  render::Image shown;
  scaler.Scale(frame, shown);
  return write_png(argv[1], shown.Pixels.data(), shown.Width, shown.Height) == 0 ? 0 : 1;
}
