// A recording of the emulated display: every displayed frame, at its time,
// rendered, scaled and encoded into a video or GIF file.
//
// Frames come from the machine's thread (OnFrame, at each vertical retrace):
// each is copied (its record and the text memory) into a bounded queue, and a
// thread of the recording's own renders it, scales it to the file's frame size
// and encodes it. When the queue is full the machine waits for the encoder
// (headless runs: every frame is recorded, as fast as the encoder goes) or the
// frame is dropped and counted (a window or terminal, which must keep time).
//
// Times. By default the frame rate of the file is the adapter's own at the
// first recorded frame, exactly (FrameRate). Each frame is placed at its start
// time in the emulated machine, counted from the first frame's, in periods of
// that rate: with the adapter's timing unchanged, frame n of the recording is
// at period n, and the file lasts its frame count times the period. A dropped
// frame leaves the frame before it on show for longer.
//
// At a fixed rate (Rate: 60, 50 or 30 frames a second, which every video site
// takes as it is) frame j of the file is at j / Rate seconds, and shows the
// emulated frame on show at that moment: motion stays true in time, some of the
// adapter's frames shown twice or never (at 60 from 70.086, one in seven is
// skipped). GIFs count their delays in hundredths of a second, and browsers
// hold frames of less than two hundredths for a tenth of a second or more; so a
// GIF has a frame every two hundredths (50 a second), chosen the same way. Such
// a file lasts the recording rounded up to its frame period.
//
// The end screen. When the program ends (ProgramEnded), the recording goes on
// for Tail seconds more (the credits the program leaves, DOS's prompt): frames
// after that are not taken. A run that ends before (a window closed) ends the
// recording there.
//
// Size and scaling as in the window: the frame, 4:3 as a CRT shows every mode
// (or with square pixels), centred in the file's frame size, made larger with
// the sharp scaler (whole-multiple blocks, then a smooth scale; for a GIF, the
// smooth scale's blends at thirds, so that every colour fits its palette).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/files/output_file.h"
#include "platform/host/machine/frame_record.h"
#include "platform/host/machine/video_adapter.h"
#include "platform/host/record/frame_rate.h"
#include "platform/host/record/video_file.h"
#include "platform/host/render/renderer.h"
#include "platform/host/render/scaler.h"

namespace record {

struct RecordingSettings {
  std::string Path;
  int Width = 0;  // the file's frame size; 0 x 0: 640 x 480 (4:3) or 640 x 400 (square)
  int Height = 0;
  bool SquarePixels = false;
  bool DropWhenBehind = false;  // else the machine waits for the encoder
  int Threads = 0;              // encoder threads; 0: the encoder's choice
  size_t QueueFrames = 16;
  int Rate = 0;            // frames a second of the file; 0: the adapter's own
  int Quality = -1;        // H.264, VP9: the constant rate factor; -1: the default
  bool Chroma444 = false;  // H.264, VP9: 4:4:4 instead of 4:2:0
  double TailSeconds = 0;  // after ProgramEnded
};

// The default frame size for the picture shape.
inline void DefaultFrameSize(bool squarePixels, int& width, int& height) {
  width = 640;
  height = squarePixels ? 400 : 480;
}

// How a format's frames are scaled: as the window does (Sharp), but a GIF's
// blends only at thirds (SharpThirds), so that its one palette holds every
// colour exactly, the EGA's 16 blended at 4:3 among them.
inline render::Filter ScalingFilter(Format format) {
  return format == Format::Gif ? render::Filter::SharpThirds : render::Filter::Sharp;
}

// Where a frame of frameWidth x frameHeight stands in a width x height picture:
// the window's layout (4:3, or square pixels in whole multiples where they fit),
// centred.
struct Placement {
  int X = 0, Y = 0, Width = 0, Height = 0;
};
Placement PlaceFrame(int frameWidth, int frameHeight, int width, int height, bool squarePixels);

class Recording {
 public:
  // Checks the settings (the format from the extension, the frame size), that
  // the encoder is there and opens, and that the file can be written (its
  // temporary file is created now). On failure returns null with a message.
  static std::unique_ptr<Recording> Start(const RecordingSettings& settings, std::string& error);
  ~Recording();  // abandons an unfinished recording: its temporary file is removed

  // At each displayed frame, on the machine's thread; `vga` is the adapter that
  // showed it (for the frame's time and the adapter's rate).
  void OnFrame(const pc::FrameRecord& frame, const uint8_t* text, const pc::VideoAdapter& vga);

  // The program has ended (on the machine's thread, between frames): the
  // recording takes frames for TailSeconds more, then no more.
  void ProgramEnded();
  // Whether the tail after ProgramEnded is over (the machine may stop).
  bool TailDone() const { return tailDone_.load(); }

  // Ends the recording: waits for the encoder, ends the file and renames it into
  // place. On failure, now or at any time during the recording (a write that
  // failed, a full disk, no frame at all), the partial file is removed and it
  // returns false with a message.
  bool Finish(std::string& error);

  const std::string& Path() const { return settings_.Path; }
  Format Kind() const { return format_; }
  int Width() const { return video_.Width; }
  int Height() const { return video_.Height; }
  uint64_t FramesTaken() const { return taken_.load(); }
  uint64_t FramesDropped() const { return dropped_.load(); }
  // The frame rate of the recording (known from the first frame on).
  Rational Rate() const;
  // The recording's length so far, in seconds: the frames taken times the period.
  double Seconds() const;
  // Seconds the encoding thread spent in the libraries (known after Finish).
  double LibrarySeconds() const { return librarySeconds_; }

 private:
  struct Item {
    pc::FrameRecord Record;
    std::vector<uint8_t> Text;
    int64_t Time = 0;  // in periods of the recording's rate
  };

  Recording() = default;
  void Encode();
  bool Process(Item& item);
  bool Emit(int64_t time, int64_t duration);  // the picture as it stands
  bool ShowHeldUntil(int64_t time);
  bool EndFile();
  render::Image& Picture() { return pictures_[current_].Image; }
  void TakeFreePicture();
  void Pipeline();
  void Render(const Item& item);
  void Fail(const std::string& message);

  RecordingSettings settings_;
  Format format_ = Format::Mp4;
  VideoSettings video_;
  host::OutputFile output_;  // a regular file: containers go back into it
  VideoFile file_;

  // Machine side.
  bool first_ = true;
  uint64_t firstTime_ = 0;  // ns, the first frame's start
  int64_t lastTime_ = -1;
  Rational rate_{};
  std::atomic<int64_t> end_{0};  // periods: the last frame taken's end

  // The queue: slots_[head_] .. count_ of them, the rest free.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Item> slots_;
  size_t head_ = 0, count_ = 0;
  bool closing_ = false;
  std::thread thread_;

  // Encoder side.
  bool opened_ = false;
  render::Image source_;
  render::Scaler scaler_;
  // The pictures frames are rendered into. On one encoder thread there is one,
  // rendered and encoded in turn; with more, a few, so that the next frame is
  // rendered and scaled while the encoder takes the one before (Pipeline): a
  // picture is rendered into only when no frame of the file waits for it.
  struct Slot {
    render::Image Image;
    Placement Placed;  // where the frame stands in it (the rest is black)
    int Waiting = 0;   // frames of the file queued with it
  };
  std::vector<Slot> pictures_;
  size_t current_ = 0;
  bool pipelined_ = false;
  struct Job {
    size_t Picture;
    int64_t Time, Duration;
  };
  std::vector<Job> jobs_;  // for the encoder, first to last
  bool jobsClosing_ = false;
  std::mutex jobMutex_;
  std::condition_variable jobChanged_;
  std::thread encoder_;
  Item held_;  // GIF: the frame on show until the next
  bool holding_ = false;
  bool heldRendered_ = false;
  int64_t tick_ = 0;            // at a fixed rate: the file's next frame
  int64_t ticksPerSecond_ = 0;  // the fixed rate (GIF: 50); 0: the adapter's
  int64_t emitted_ = -1;        // at the adapter's rate: the last frame's period
  std::string error_;
  std::atomic<int64_t> tailEnd_{-1};  // periods: where the tail ends (-1: none yet)
  std::atomic<bool> tailDone_{false};
  double librarySeconds_ = 0;

  std::atomic<uint64_t> taken_{0}, dropped_{0};
  std::atomic<bool> failed_{false};
  bool finished_ = false;
};

}  // namespace record
