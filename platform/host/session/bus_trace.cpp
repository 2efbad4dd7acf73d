/*
 * Merges two streams into the text of one waveform dump: bus events, written as they are reported,
 * and the beam's status changes, worked out ahead from one learnt frame and queued up to the next
 * vertical retrace. Mark, FrameEnded and Finish first write the queue up to their own time, so the
 * calls must come in time order for the dump's times to match. Text gathers in one buffer that
 * goes to the sink in large pieces until the sink refuses one.
 */
#include "platform/host/session/bus_trace.h"

#include "platform/host/runtime.h"

namespace host {

namespace {

struct SignalInfo {
  const char* Scope;
  const char* Name;
  int Width;
};

// Indexed by the Signal enum, so both must keep the same order and length. Entries of one scope
// must stay adjacent, since Header opens a module whenever the scope changes.
constexpr SignalInfo Signals[] = {
    {"vga", "vretrace", 1},     {"vga", "display_disabled", 1}, {"vga", "frame", 32},
    {"vga", "crtc_start", 16},  {"vga", "start_address", 16},   {"vga", "panning", 4},
    {"pic", "irq1_request", 1}, {"pic", "irq1_in_service", 1},  {"cpu", "interrupt_flag", 1},
    {"kbc", "port60", 8},       {"program", "ScrollPos", 16},   {"program", "Velocity", 16},
};

constexpr size_t FlushBytes = size_t{1} << 16;

}  // namespace

BusTrace::BusTrace(const pc::VideoAdapter& adapter, Sink sink, const std::string& version)
    : adapter_(adapter), sink_(std::move(sink)) {
  const uint8_t status = adapter_.Status(0);
  values_[VRetrace] = status >> 3 & 1;
  values_[DisplayDisabled] = status & 1;
  // Frame 1 goes into the initial dump; scheduledFrame_ starts at 1 too, so Schedule queues no
  // change for it.
  values_[Frame] = 1;
  Header(version);
  const pc::VideoAdapter::Geometry& geo = adapter_.CurrentGeometry();
  LearnFrame(1);
  Schedule(1, 0, adapter_.TimeOf(1, geo.VRetraceStart, 0));
}

void BusTrace::Header(const std::string& version) {
  out_ += "$version silkscroll " + version + " $end\n";
  out_ += "$comment the emulated PC's bus, in its own time $end\n";
  out_ += "$timescale 1ns $end\n";
  out_ += "$scope module pc $end\n";
  const char* scope = nullptr;
  for (int s = 0; s < SignalCount; ++s) {
    const SignalInfo& info = Signals[s];
    if (scope == nullptr || std::string(scope) != info.Scope) {
      if (scope != nullptr) out_ += "$upscope $end\n";
      out_ += std::string("$scope module ") + info.Scope + " $end\n";
      scope = info.Scope;
    }
    // The identifier is one character counted from '!', as in Change: Frame, index 2, gives "$var
    // wire 32 # frame [31:0] $end".
    out_ += "$var wire " + std::to_string(info.Width) + " " + static_cast<char>('!' + s) + " " +
            info.Name + (info.Width > 1 ? " [" + std::to_string(info.Width - 1) + ":0]" : "") +
            " $end\n";
  }
  out_ += "$upscope $end\n$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
  for (int s = 0; s < SignalCount; ++s) {
    const uint32_t value = values_[s];
    values_[s] = ~value;  // so that Change writes it
    Change(0, static_cast<Signal>(s), value);
  }
  out_ += "$end\n";
}

void BusTrace::LearnFrame(uint64_t frame) {
  steps_.clear();
  const uint64_t start = adapter_.TimeOf(frame, 0, 0), end = adapter_.TimeOf(frame + 1, 0, 0);
  // Offsets count from the frame's start, so that Schedule can lay this one pattern over other
  // frames of the same geometry.
  for (uint64_t t = start; t < end; t = adapter_.NextStatusChange(t))
    steps_.push_back({t - start, adapter_.Status(t)});
}

void BusTrace::Schedule(uint64_t frame, uint64_t from, uint64_t until) {
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(next_));
  next_ = 0;
  for (uint64_t n = frame;; ++n) {
    const uint64_t start = adapter_.TimeOf(n, 0, 0);
    if (start >= until) break;
    if (n != scheduledFrame_ && start >= from) {
      scheduledFrame_ = n;
      pending_.push_back({start, true, static_cast<uint32_t>(n)});
    }
    for (const Step& step : steps_) {
      const uint64_t t = start + step.Offset;
      // `until` is left out and `from` taken in, so two stretches that meet at a retrace queue the
      // change there once.
      if (t >= until) break;
      if (t >= from) pending_.push_back({t, false, step.Status});
    }
  }
}

void BusTrace::CatchUp(uint64_t time) {
  while (next_ < pending_.size() && pending_[next_].Time <= time) {
    const Pending& p = pending_[next_++];
    if (p.IsFrame) {
      Change(p.Time, Frame, p.Value);
    } else {
      // Both bits are offered at each step, and Change drops the one that did not move. Status
      // 0x08 gives vretrace 1, display_disabled 0.
      Change(p.Time, VRetrace, p.Value >> 3 & 1);
      Change(p.Time, DisplayDisabled, p.Value & 1);
    }
  }
}

void BusTrace::Change(uint64_t time, Signal signal, uint32_t value) {
  // Returns before a time line is made, so a repeated value leaves no empty time step.
  if (values_[signal] == value) return;
  values_[signal] = value;
  // The longest text is 58 characters: 22 for '#', 20 digits and a newline, then 36 for a 32-bit
  // value.
  char line[64];
  char* p = line;
  if (time > time_) {
    time_ = time;
    *p++ = '#';
    char digits[20];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + time % 10);
      time /= 10;
    } while (time != 0);
    while (count > 0) *p++ = digits[--count];
    *p++ = '\n';
  }
  const int width = Signals[signal].Width;
  if (width == 1) {
    *p++ = static_cast<char>('0' + (value & 1));
  } else {
    *p++ = 'b';
    // A CrtcStart of 5 stops at bit 2 and writes "b101 $"; 0 stops at bit 0 and writes "b0 $".
    int top = width - 1;
    while (top > 0 && (value >> top & 1) == 0) --top;  // leading zeros left out
    for (int bit = top; bit >= 0; --bit) *p++ = static_cast<char>('0' + (value >> bit & 1));
    *p++ = ' ';
  }
  *p++ = static_cast<char>('!' + signal);
  *p++ = '\n';
  out_.append(line, static_cast<size_t>(p - line));
  if (out_.size() >= FlushBytes) Flush();
}

void BusTrace::Mark(const pc::BusMark& mark) {
  CatchUp(mark.Time);
  switch (mark.What) {
    case pc::BusMark::Kind::CrtcStart:
      Change(mark.Time, CrtcStart, mark.Value);
      break;
    case pc::BusMark::Kind::Panning:
      Change(mark.Time, Panning, mark.Value);
      break;
    case pc::BusMark::Kind::Irq1:
      Change(mark.Time, Irq1Request, mark.Value & 1);
      Change(mark.Time, Irq1InService, mark.Value >> 1 & 1);
      break;
    case pc::BusMark::Kind::InterruptFlag:
      Change(mark.Time, InterruptFlag, mark.Value);
      break;
    case pc::BusMark::Kind::KeyboardRead:
      Change(mark.Time, Port60, mark.Value);
      break;
    case pc::BusMark::Kind::Retimed: {
      // What was queued of the beam from here on is of the old timing.
      pending_.resize(next_);
      const pc::VideoAdapter::Geometry& geo = adapter_.CurrentGeometry();
      const uint64_t frame = adapter_.BeamAt(mark.Time).Frame;
      LearnFrame(frame + 1);
      uint64_t until = adapter_.TimeOf(frame, geo.VRetraceStart, 0);
      // When this frame's retrace is already reached, the queue has to run on to the next frame's,
      // where FrameEnded continues it.
      if (until <= mark.Time) until = adapter_.TimeOf(frame + 1, geo.VRetraceStart, 0);
      Schedule(frame, mark.Time, until);
      break;
    }
    case pc::BusMark::Kind::CrtcIndex:
    case pc::BusMark::Kind::CrtcData:
    case pc::BusMark::Kind::Attribute:
    case pc::BusMark::Kind::StatusRead:
      break;  // seen through what they change
  }
}

void BusTrace::FrameEnded(const pc::FrameRecord& frame, uint64_t retrace, uint16_t latched) {
  CatchUp(retrace);
  Change(retrace, StartAddress, latched);
  const ProgramMotion motion = ReadProgramMotion();
  // The cast keeps a negative value in 16-bit two's complement: -1 is stored as 65535 and written
  // as sixteen ones.
  Change(retrace, Position, static_cast<uint16_t>(motion.ScrollPos));
  Change(retrace, Velocity, static_cast<uint16_t>(motion.Velocity));
  const pc::VideoAdapter::Geometry& geo = adapter_.CurrentGeometry();
  Schedule(frame.Number, retrace, adapter_.TimeOf(frame.Number + 1, geo.VRetraceStart, 0));
}

void BusTrace::Flush() {
  // After a refusal the sink is not called again, but the text is still cleared, so the buffer
  // does not grow for the rest of the run.
  if (!failed_ && !out_.empty() && !sink_(out_.data(), out_.size())) failed_ = true;
  out_.clear();
}

bool BusTrace::Finish(uint64_t end) {
  CatchUp(end);
  Flush();
  return !failed_;
}

}  // namespace host
