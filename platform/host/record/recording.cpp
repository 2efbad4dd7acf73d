/*
 * Turns the text frames of the emulated machine into a video file while the machine runs. OnFrame
 * copies a frame into a ring of slots; the Encode thread takes them in order, and Process renders
 * them and passes pictures to Emit, which writes them itself or queues them for a second thread,
 * Pipeline. mutex_ guards the ring and jobMutex_ the picture queue, while failed_ is the flag that
 * the threads share to stop work. The order is Start, OnFrame for the frames, ProgramEnded to set
 * the tail, then Finish, which alone commits the file. Destroying the object without Finish
 * discards the recording.
 */
#include "platform/host/record/recording.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace record {

namespace {

// The time arithmetic outgrows 64 bits: nanoseconds x 677,375 x 2, at the EGA's rate, would pass
// the signed limit in under two hours.
__extension__ typedef __int128 Wide;
constexpr int64_t NsPerSecond = 1'000'000'000;
constexpr int64_t GifTicksPerSecond = 50;  // a frame every two hundredths

}  // namespace

// Centres the frame in the picture. Square pixels take the largest whole scale: 720 x 400 in 1920
// x 1080 doubles to 1440 x 800 at (240, 140). Otherwise the frame fills a 4:3 area, here 1440 x
// 1080 at (240, 0), whatever its own shape. The frame's sides must not be 0, as they are divided
// by.
Placement PlaceFrame(int frameWidth, int frameHeight, int width, int height, bool squarePixels) {
  Placement to;
  if (squarePixels) {
    const int scale = std::min(width / frameWidth, height / frameHeight);
    if (scale >= 1) {
      to.Width = frameWidth * scale;
      to.Height = frameHeight * scale;
    } else {
      // Too large even once: as large as fits, the shape kept.
      if (static_cast<int64_t>(width) * frameHeight <= static_cast<int64_t>(height) * frameWidth) {
        // Here the width is the tighter limit: 720 x 400 in 640 x 480 gives 640 x 355. The
        // products were compared instead of the ratios to stay in whole numbers.
        to.Width = width;
        to.Height =
            std::max(1, static_cast<int>(static_cast<int64_t>(width) * frameHeight / frameWidth));
      } else {
        to.Height = height;
        to.Width =
            std::max(1, static_cast<int>(static_cast<int64_t>(height) * frameWidth / frameHeight));
      }
    }
  } else {
    to.Width = std::max(1, std::min(width, height * 4 / 3));
    to.Height = std::max(1, std::min(height, to.Width * 3 / 4));
  }
  to.X = (width - to.Width) / 2;
  to.Y = (height - to.Height) / 2;
  return to;
}

std::unique_ptr<Recording> Recording::Start(const RecordingSettings& settings, std::string& error) {
  std::unique_ptr<Recording> r(new Recording());
  r->settings_ = settings;
  if (!FormatOf(settings.Path, r->format_)) {
    error = settings.Path + ": the file name says no format (.mp4, .webm, .mkv or .gif)";
    return nullptr;
  }
  r->video_.Kind = r->format_;
  if (settings.Width == 0 && settings.Height == 0) {
    DefaultFrameSize(settings.SquarePixels, r->video_.Width, r->video_.Height);
  } else {
    r->video_.Width = settings.Width;
    r->video_.Height = settings.Height;
  }
  r->video_.Threads = settings.Threads;
  r->video_.Quality = settings.Quality;
  r->video_.Chroma444 = settings.Chroma444;
  // 0 stands for the adapter's own rate, one picture for each of its periods. A GIF has a fixed
  // tick whatever rate was asked for.
  r->ticksPerSecond_ = r->format_ == Format::Gif ? GifTicksPerSecond : settings.Rate;
  if (settings.Rate != 0) r->video_.FrameRate = {settings.Rate, 1};
  std::string why;
  if (!CheckEncoder(r->video_, why)) {
    error = settings.Path + ": " + why;
    return nullptr;
  }
  // Opened only after the format and the encoder have been accepted, so settings that cannot work
  // leave no temporary file.
  if (!r->output_.Open(settings.Path, error, host::OutputFile::Access::Seekable)) return nullptr;
  // The text buffers are sized now, so that OnFrame only copies and does not allocate while the
  // machine runs.
  r->slots_.resize(std::max<size_t>(settings.QueueFrames, 2));
  for (Item& item : r->slots_) item.Text.resize(pc::VideoAdapter::TextMemorySize);
  r->held_.Text.resize(pc::VideoAdapter::TextMemorySize);
  // The thread keeps a plain pointer: the object stays at its address when the unique_ptr is
  // moved, and the destructor joins the thread before the members go. It starts last, when what it
  // reads is in place.
  Recording* self = r.get();
  r->thread_ = std::thread([self] { self->Encode(); });
  return r;
}

Recording::~Recording() {
  if (!finished_) failed_.store(true);  // abandoned: the encoder drops what is left
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock: the encoder could otherwise test the condition, miss the change and
    // sleep through the notification.
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (!finished_) {
    // file_ was opened on output_'s stream, so it is let go before that stream is closed.
    file_.Abandon();
    output_.Abandon();
  }
}

Rational Recording::Rate() const { return rate_; }

double Recording::Seconds() const {
  // rate_ is not known until the first frame has come.
  if (rate_.Num == 0) return 0;
  return static_cast<double>(end_.load()) * static_cast<double>(rate_.Den) /
         static_cast<double>(rate_.Num);
}

// Called from one thread only: the slot is chosen under the lock but filled outside it, so two
// callers could pick the same one.
void Recording::OnFrame(const pc::FrameRecord& frame, const uint8_t* text,
                        const pc::VideoAdapter& vga) {
  if (failed_.load(std::memory_order_relaxed)) return;
  const uint64_t start = vga.TimeOf(frame.Number, 0, 0);
  // The first frame sets both time zero and the unit of time. If the video mode changes later,
  // times are still counted in periods of this first rate.
  if (first_) {
    first_ = false;
    firstTime_ = start;
    rate_ = FrameRate(vga.CurrentGeometry());
  }
  // The frame's start in periods, to the nearest; always after the last.
  const Wide periods = (static_cast<Wide>(start - firstTime_) * rate_.Num * 2 +
                        static_cast<Wide>(rate_.Den) * NsPerSecond) /
                       (static_cast<Wide>(rate_.Den) * NsPerSecond * 2);
  // Two frames that round to the same period are kept apart: if the last was at 5 and this one
  // also comes to 5, it is placed at 6.
  const int64_t time = std::max(static_cast<int64_t>(periods), lastTime_ + 1);
  // tailEnd_ is negative until ProgramEnded sets it. The first frame at or past it is not
  // recorded, but reports the tail as done.
  if (const int64_t tailEnd = tailEnd_.load(); tailEnd >= 0 && time >= tailEnd) {
    tailDone_.store(true);
    return;
  }

  size_t slot;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (count_ == slots_.size()) {
      // A dropped frame leaves lastTime_ and end_ alone; the next one accepted gets its time from
      // the clock, not from its place in the queue.
      if (settings_.DropWhenBehind) {
        dropped_.fetch_add(1);
        return;
      }
      // This holds the machine up until the encoder frees a slot. A failure also ends the wait, as
      // Fail notifies changed_ too.
      changed_.wait(lock, [this] { return count_ < slots_.size() || failed_.load(); });
      if (failed_.load()) return;
    }
    // The first free slot after those in use: with 5 slots, head_ 3 and count_ 4 it is slot 2.
    slot = (head_ + count_) % slots_.size();
  }
  // The slot is the machine's until it is counted in.
  Item& item = slots_[slot];
  item.Record = frame;
  std::memcpy(item.Text.data(), text, pc::VideoAdapter::TextMemorySize);
  item.Time = time;
  lastTime_ = time;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counting the slot in is what hands it to the encoder, so it comes after the copy.
    ++count_;
  }
  taken_.fetch_add(1);
  end_.store(time + 1);
  changed_.notify_all();
}

void Recording::ProgramEnded() {
  // Does nothing before the first frame, when there is no rate to measure the tail with, or on a
  // second call, which would move the end.
  if (first_ || tailEnd_.load() >= 0) return;
  // The tail's length in periods, rounded up.
  const auto tail = static_cast<int64_t>(std::ceil(
      settings_.TailSeconds * static_cast<double>(rate_.Num) / static_cast<double>(rate_.Den)));
  // Two seconds at 125,875 / 1,796 Hz are 140.2 periods, taken as 141; with end_ at 1,000 the tail
  // ends at 1,141 and the last frame accepted can start at 1,140.
  tailEnd_.store(end_.load() + std::max<int64_t>(0, tail));
  if (tail <= 0) tailDone_.store(true);
}

void Recording::Encode() {
  for (;;) {
    size_t slot;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return count_ > 0 || closing_; });
      // closing_ alone does not end the loop: frames still queued are worked off first.
      if (count_ == 0) break;  // closing, and nothing left
      slot = head_;
    }
    // Runs without the lock, so OnFrame can fill other slots meanwhile. This slot stays counted
    // until afterwards and is not overwritten. After a failure slots are still released, only
    // unprocessed.
    if (!failed_.load()) {
      Process(slots_[slot]);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      head_ = (head_ + 1) % slots_.size();
      --count_;
    }
    changed_.notify_all();
  }
  // Needs the Pipeline thread alive, since it waits for the queue to empty; that thread is told to
  // stop only below.
  if (!failed_.load() && opened_) EndFile();
  if (encoder_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(jobMutex_);
      jobsClosing_ = true;
    }
    jobChanged_.notify_all();
    encoder_.join();
  }
}

// With more than one encoder thread: the frames queued (Emit) go to the
// encoder on a thread of this one's, each picture freed once its frames are in.
void Recording::Pipeline() {
  for (;;) {
    Job job{};
    {
      std::unique_lock<std::mutex> lock(jobMutex_);
      jobChanged_.wait(lock, [this] { return !jobs_.empty() || jobsClosing_; });
      if (jobs_.empty()) return;
      // Copied but left in the queue until it has been written, so an empty queue means that
      // nothing is still being written, which EndFile relies on.
      job = jobs_.front();
    }
    std::string why;
    if (!failed_.load() &&
        !file_.Add(pictures_[job.Picture].Image.Pixels.data(), job.Time, job.Duration, why))
      Fail(settings_.Path + ": " + why);
    {
      std::lock_guard<std::mutex> lock(jobMutex_);
      // Done after a failure as well: otherwise Waiting would never fall and TakeFreePicture would
      // wait for good.
      jobs_.erase(jobs_.begin());
      --pictures_[job.Picture].Waiting;
    }
    jobChanged_.notify_all();
  }
}

// Another picture to render into, once no frame waits for it.
void Recording::TakeFreePicture() {
  if (!pipelined_) return;
  std::unique_lock<std::mutex> lock(jobMutex_);
  jobChanged_.wait(lock, [this] {
    for (size_t i = 0; i < pictures_.size(); ++i)
      if (pictures_[i].Waiting == 0) return true;
    return false;
  });
  // Starts after the current picture and comes to that one last: with 3 pictures and current_ 1
  // the order is 2, 0, 1. Only this thread raises Waiting, so the picture found free above is
  // still free.
  for (size_t i = 1; i <= pictures_.size(); ++i) {
    const size_t next = (current_ + i) % pictures_.size();
    if (pictures_[next].Waiting == 0) {
      current_ = next;
      return;
    }
  }
}

// The end: the last frame held until the recording's end, then the file's own.
bool Recording::EndFile() {
  const int64_t end = end_.load();
  if (ticksPerSecond_ != 0) {
    if (holding_ && !ShowHeldUntil(end)) return false;
  } else {
    // Repeats the last picture for periods after it that belong to the recording; with the last
    // frame at 999 and end_ at 1,000 there are none.
    for (int64_t t = emitted_ + 1; t < end; ++t)
      if (!Emit(t, 1)) return false;
  }
  if (pipelined_) {
    // Every frame in before the file ends.
    std::unique_lock<std::mutex> lock(jobMutex_);
    jobChanged_.wait(lock, [this] { return jobs_.empty(); });
  }
  if (failed_.load()) return false;
  std::string why;
  if (!file_.Close(why)) {
    Fail(settings_.Path + ": " + why);
    return false;
  }
  return true;
}

bool Recording::Process(Item& item) {
  // The file is opened at the first frame and not in Start, because the adapter's rate and the
  // palette come with it.
  if (!opened_) {
    if (settings_.Rate == 0) video_.FrameRate = rate_;
    video_.Reserved.clear();
    for (uint8_t value : item.Record.Palette)
      video_.Reserved.push_back(render::PaletteColour(value));
    std::string why;
    if (!file_.Open(output_.Stream(), video_, why)) {
      Fail(settings_.Path + ": " + why);
      return false;
    }
    opened_ = true;
    pipelined_ = settings_.Threads != 1;
    // Three pictures let one be rendered while others wait for the encoder. The vector must not be
    // resized once Pipeline runs, as that thread reads pixels from it without the lock.
    pictures_.resize(pipelined_ ? 3 : 1);
    for (Slot& slot : pictures_) {
      slot.Image.Width = video_.Width;
      slot.Image.Height = video_.Height;
      slot.Image.Pixels.assign(static_cast<size_t>(video_.Width) * video_.Height, 0);
    }
    if (pipelined_) encoder_ = std::thread([this] { Pipeline(); });
  }
  if (ticksPerSecond_ == 0) {
    Render(item);
    emitted_ = item.Time;
    return Emit(item.Time, 1);
  }
  // At a fixed rate: the frame on show until now covers the ticks before this
  // one's start.
  if (holding_ && !ShowHeldUntil(item.Time)) return false;
  // A copy is needed: the slot goes back to the ring when this returns, while the frame may have
  // to be shown much later.
  held_.Record = item.Record;
  std::memcpy(held_.Text.data(), item.Text.data(), pc::VideoAdapter::TextMemorySize);
  held_.Time = item.Time;
  holding_ = true;
  // Rendering is put off until a tick needs the frame, so one replaced before that costs no
  // rendering.
  heldRendered_ = false;
  return true;
}

// At a fixed rate: every tick before `time` (in periods of the adapter's rate)
// shows the held frame. A GIF counts its ticks (50ths) in hundredths.
bool Recording::ShowHeldUntil(int64_t time) {
  // The loop compares tick_ / ticksPerSecond_ with time x Den / Num, multiplied out to stay exact.
  // At 125,875 / 1,796 Hz and 50 ticks a second, time 3 gives 269,400, and tick 2 (251,750) is
  // below it; time 4 gives 359,200, and tick 3 (377,625) is not. The frame held from 3 to 4 is
  // therefore skipped.
  const int64_t step = format_ == Format::Gif ? 2 : 1;
  while (static_cast<Wide>(tick_) * rate_.Num <
         static_cast<Wide>(time) * rate_.Den * ticksPerSecond_) {
    if (!heldRendered_) {
      Render(held_);
      heldRendered_ = true;
    }
    if (!Emit(tick_ * step, step)) return false;
    ++tick_;
  }
  return true;
}

void Recording::Render(const Item& item) {
  render::RenderFrame(item.Record, item.Text.data(), source_);
  // With nothing to draw the current picture stays as it was and is emitted again; it also keeps
  // zero sizes out of PlaceFrame's divisions.
  if (source_.Width <= 0 || source_.Height <= 0) return;
  const Placement to = PlaceFrame(source_.Width, source_.Height, video_.Width, video_.Height,
                                  settings_.SquarePixels);
  TakeFreePicture();
  Slot& slot = pictures_[current_];
  // Scaling overwrites only the placed area, so the borders need clearing just when that area
  // moves. Each picture remembers its own placement, since the others may have been drawn before
  // the change.
  if (to.X != slot.Placed.X || to.Y != slot.Placed.Y || to.Width != slot.Placed.Width ||
      to.Height != slot.Placed.Height) {
    std::fill(slot.Image.Pixels.begin(), slot.Image.Pixels.end(), 0u);  // the borders
    slot.Placed = to;
  }
  if (scaler_.SourceWidth() != source_.Width || scaler_.SourceHeight() != source_.Height ||
      scaler_.Width() != to.Width || scaler_.Height() != to.Height)
    scaler_.Configure(source_.Width, source_.Height, to.Width, to.Height, ScalingFilter(format_));
  std::vector<const uint32_t*> from(static_cast<size_t>(source_.Height));
  for (int y = 0; y < source_.Height; ++y)
    from[static_cast<size_t>(y)] = &source_.Pixels[static_cast<size_t>(y) * source_.Width];
  // Rows of the destination start at the placement's corner and are stepped by the full picture
  // width, which leaves the borders untouched.
  std::vector<uint32_t*> into(static_cast<size_t>(to.Height));
  for (int y = 0; y < to.Height; ++y)
    into[static_cast<size_t>(y)] =
        &slot.Image
             .Pixels[static_cast<size_t>(to.Y + y) * video_.Width + static_cast<size_t>(to.X)];
  scaler_.ScaleRows(from.data(), into.data(), 0, to.Height);
}

bool Recording::Emit(int64_t time, int64_t duration) {
  if (pipelined_) {
    {
      std::lock_guard<std::mutex> lock(jobMutex_);
      jobs_.push_back(Job{current_, time, duration});
      // Raised under the same lock as the push, so the picture is never queued while it looks
      // free. One picture can wait several times over, when a held frame covers more than one
      // tick.
      ++pictures_[current_].Waiting;
    }
    jobChanged_.notify_all();
    // True here only means queued; an error in writing this picture shows in failed_ later.
    return !failed_.load();
  }
  std::string why;
  if (!file_.Add(Picture().Pixels.data(), time, duration, why)) {
    Fail(settings_.Path + ": " + why);
    return false;
  }
  return true;
}

void Recording::Fail(const std::string& message) {
  // The first message is kept, as later errors tend to follow from it. It is stored before the
  // flag that announces it.
  if (!failed_.load()) error_ = message;
  failed_.store(true);
  changed_.notify_all();
}

bool Recording::Finish(std::string& error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  // Returns once the queue has been encoded and the file ended. From here on no other thread of
  // this object runs, so the members are read without locks.
  if (thread_.joinable()) thread_.join();
  // Set whatever the outcome, because the paths below settle the file themselves and the
  // destructor must not abandon it again.
  finished_ = true;
  librarySeconds_ = file_.LibrarySeconds();
  if (!failed_.load() && !opened_) {
    error = settings_.Path + ": no frame was displayed; nothing recorded";
    file_.Abandon();
    output_.Abandon();
    return false;
  }
  if (failed_.load()) {
    error = error_ + "; the recording was removed";
    file_.Abandon();
    output_.Abandon();
    return false;
  }
  file_.Abandon();  // closed already; frees the libraries' state
  // The path gets the recording only here, after the encoder has closed it without an error.
  if (!output_.Commit(error)) return false;
  return true;
}

}  // namespace record
