#include "platform/host/machine/video_adapter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/host/machine/timing.h"

namespace pc {

namespace {

// The registers of a text mode as the BIOS sets them.
struct TextModeRegisters {
  uint8_t Misc;
  // The array lengths here must equal the adapter's SeqCount, CrtcCount, AcCount and GcCount:
  // LoadTextMode copies by the size of the adapter's arrays.
  uint8_t Seq[5];
  uint8_t Crtc[25];
  uint8_t Ac[21];
  uint8_t Gc[9];
};

// Mode 03h on the VGA: 400 lines, 9-dot characters at 28.322 MHz.
constexpr TextModeRegisters VgaMode03 = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
};

// Mode 03h on an EGA with the enhanced colour display: 350 lines, 8 x 14.
constexpr TextModeRegisters EgaMode03 = {
    0xA7,
    {0x03, 0x01, 0x03, 0x00, 0x03},
    {0x5B, 0x4F, 0x53, 0x37, 0x51, 0x5B, 0x6C, 0x1F, 0x00, 0x0D, 0x0B, 0x0C, 0x00,
     0x00, 0x00, 0x00, 0x5E, 0x2B, 0x5D, 0x28, 0x0F, 0x5E, 0x0A, 0xA3, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x08, 0x00, 0x0F, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
};

// Mode 07h on the MDA: its 6845's registers 00h-0Fh (index 13h holds the row
// pitch the frames report: 80 cells), and the palette its frames come with:
// black, grey for the foregrounds 1-7 and the reverse background 7, bright
// white for 9-15; a panning of 8, which shifts 9-dot characters by nothing. It
// has no sequencer or graphics controller: those keep the colour mode's values,
// which nothing reads.
constexpr TextModeRegisters MdaMode07 = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x00, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x38, 0x3F, 0x3F,
     0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
};

// The text mode the BIOS sets on each adapter (None: the colour adapter
// without the EGA's registers, whose values nothing reads).
const TextModeRegisters& TextModeOf(AdapterKind kind) {
  switch (kind) {
    case AdapterKind::Ega:
      return EgaMode03;
    case AdapterKind::Mda:
      return MdaMode07;
    case AdapterKind::Vga:
    case AdapterKind::PlainColour:
      break;
  }
  return VgaMode03;
}

constexpr uint8_t OpenBus = 0xFF;
// Holds products of a character count or a time with a clock rate once they outgrow 64 bits.
__extension__ typedef unsigned __int128 Wide;

}  // namespace

bool AdapterFromName(const char* name, AdapterKind& kind) {
  for (const AdapterKind k :
       {AdapterKind::Vga, AdapterKind::Ega, AdapterKind::PlainColour, AdapterKind::Mda}) {
    if (std::strcmp(name, AdapterName(k)) == 0) {
      kind = k;
      return true;
    }
  }
  return false;
}

VideoAdapter::Handlers VideoAdapter::HandlersOf(AdapterKind kind) {
  switch (kind) {
    case AdapterKind::Vga:
      return {&VideoAdapter::ReadColour<true>, &VideoAdapter::WriteColour};
    case AdapterKind::Ega:
      return {&VideoAdapter::ReadColour<false>, &VideoAdapter::WriteColour};
    case AdapterKind::Mda:
      return {&VideoAdapter::ReadMda, &VideoAdapter::WriteMda};
    case AdapterKind::PlainColour:
      break;
  }
  return {&VideoAdapter::ReadNothing, &VideoAdapter::WriteNothing};
}

// The MDA's 6845: its timing registers 00h-09h. The EGA and VGA: the
// horizontal total and display end, the vertical total, overflow, maximum scan
// line, retrace start and end, display end.
uint32_t VideoAdapter::RetimingRegisters(AdapterKind kind) {
  if (kind == AdapterKind::Mda) return 0x3FF;
  return 1u << 0x00 | 1u << 0x01 | 1u << 0x06 | 1u << 0x07 | 1u << 0x09 | 1u << 0x10 | 1u << 0x11 |
         1u << 0x12;
}

VideoAdapter::VideoAdapter(AdapterKind kind)
    : kind_(kind),
      handlers_(HandlersOf(kind)),
      retiming_(RetimingRegisters(kind)),
      protection_(kind == AdapterKind::Vga ? 0x80 : 0x00) {
  LoadTextMode(0);
  geo_ = ComputeGeometry();
  BuildStatusSteps();
  anchorTime_ = 0;
  anchorFrame_ = 1;
  frame_ = 1;
  frameStart_ = 0;
  BeginFrame();
}

void VideoAdapter::Attach(PortMap& ports) {
  switch (kind_) {
    case AdapterKind::Vga:
    case AdapterKind::Ega:
      ports.Register(0x3C0, 0x3CF, *this);
      ports.Register(0x3D4, 0x3D5, *this);
      ports.Register(0x3DA, 0x3DA, *this);
      break;
    case AdapterKind::Mda:
      ports.Register(0x3B4, 0x3B5, *this);
      ports.Register(0x3BA, 0x3BA, *this);
      break;
    case AdapterKind::PlainColour:
      break;
  }
}

// Derives the frame's shape from the registers alone, without touching the beam. On the VGA in
// mode 03h, register 00h gives 5Fh + 5 = 100 characters a line; register 06h (BFh) with overflow
// bit 0 as its ninth bit gives 1BFh + 2 = 449 lines. The MDA's vertical total is (19h + 1) rows of
// 14 lines plus 6, or 370.
VideoAdapter::Geometry VideoAdapter::ComputeGeometry() const {
  Geometry g{};
  const int overflow = crtc_[7];
  if (kind_ == AdapterKind::Mda) {
    // The 6845 counts character rows: totals and positions are in rows of
    // (09h + 1) scan lines, the vertical total adjusted by 05h lines.
    const int rowLines = (crtc_[9] & 0x1F) + 1;
    g.HTotal = crtc_[0] + 1;
    g.HDisplay = crtc_[1];
    g.VTotal = ((crtc_[4] & 0x7F) + 1) * rowLines + (crtc_[5] & 0x1F);
    g.VDisplay = (crtc_[6] & 0x7F) * rowLines;
    g.VRetraceStart = (crtc_[7] & 0x7F) * rowLines;
    g.VRetraceEnd = g.VRetraceStart + 16;
    g.HSyncStart = crtc_[2];
    g.HSyncEnd = crtc_[2] + (crtc_[3] & 0x0F);
    g.DotClock = timing::MdaDotClock;
    g.CharWidth = 9;
  } else if (kind_ == AdapterKind::Ega) {
    g.HTotal = crtc_[0] + 2;
    g.VTotal = (crtc_[6] | (overflow & 0x01) << 8) + 2;
    g.VDisplay = (crtc_[0x12] | (overflow & 0x02) << 7) + 1;
    g.VRetraceStart = crtc_[0x10] | (overflow & 0x04) << 6;
    g.DotClock = (misc_ & 0x0C) == 0x04 ? timing::EgaDotClock16 : timing::EgaDotClock14;
  } else {
    g.HTotal = crtc_[0] + 5;
    g.VTotal = (crtc_[6] | (overflow & 0x01) << 8 | (overflow & 0x20) << 4) + 2;
    g.VDisplay = (crtc_[0x12] | (overflow & 0x02) << 7 | (overflow & 0x40) << 3) + 1;
    g.VRetraceStart = crtc_[0x10] | (overflow & 0x04) << 6 | (overflow & 0x80) << 2;
    g.DotClock = (misc_ & 0x0C) == 0x04 ? timing::VgaDotClock28 : timing::VgaDotClock25;
  }
  if (kind_ != AdapterKind::Mda) {
    g.HDisplay = crtc_[1] + 1;
    // The retrace ends when the line counter's low four bits match register 11h.
    int retraceLines = ((crtc_[0x11] & 0x0F) - g.VRetraceStart) & 0x0F;
    if (retraceLines == 0) retraceLines = 16;
    g.VRetraceEnd = g.VRetraceStart + retraceLines;
    g.CharWidth = (seq_[1] & 0x01) ? 8 : 9;
  }
  g.CharHeight = (crtc_[9] & 0x1F) + 1;
  // Keep the frame well-formed whatever a program writes.
  g.HTotal = std::max(g.HTotal, 2);
  // Each limit relies on the one before: a total of at least 2 leaves room for one shown and one
  // blank character, so the clamp's bounds never cross. The same holds for the lines below.
  g.HDisplay = std::clamp(g.HDisplay, 1, g.HTotal - 1);
  g.VTotal = std::max(g.VTotal, 2);
  g.VDisplay = std::clamp(g.VDisplay, 1, std::min(g.VTotal - 1, MaxScanLines));
  // The retrace must begin inside the frame, at or after the last shown line; otherwise the next
  // frame's start could come before this frame's EndFrame.
  g.VRetraceStart = std::clamp(g.VRetraceStart, g.VDisplay, g.VTotal - 1);
  g.VRetraceEnd = std::min(g.VRetraceEnd, g.VTotal);
  g.HSyncStart = std::clamp(g.HSyncStart, 0, g.HTotal);
  g.HSyncEnd = std::clamp(g.HSyncEnd, g.HSyncStart, g.HTotal);
  return g;
}

// Rounds up, while NsToChars rounds down, so converting a character count to time and back gives
// the same count. A VGA mode 03h frame of 44,900 characters lasts 14,268,060.2 ns and is given as
// 14,268,061.
uint64_t VideoAdapter::CharsToNs(uint64_t chars) const {
  const uint64_t perChar = static_cast<uint64_t>(geo_.CharWidth) * timing::NsPerSecond;
  if (chars < (UINT64_MAX - geo_.DotClock) / perChar)  // the common case: within a frame
    return (chars * perChar + geo_.DotClock - 1) / geo_.DotClock;
  // Frame starts are counted from the anchor, which moves only when the geometry changes. With
  // 9-dot characters the 64-bit product runs out after about eleven minutes of mode 03h.
  const Wide num = static_cast<Wide>(chars) * geo_.CharWidth * timing::NsPerSecond;
  return static_cast<uint64_t>((num + geo_.DotClock - 1) / geo_.DotClock);
}

uint64_t VideoAdapter::NsToChars(uint64_t ns) const {
  if (ns < UINT64_MAX / geo_.DotClock)
    return ns * geo_.DotClock / (static_cast<uint64_t>(geo_.CharWidth) * timing::NsPerSecond);
  const Wide num = static_cast<Wide>(ns) * geo_.DotClock;
  return static_cast<uint64_t>(num / (static_cast<uint64_t>(geo_.CharWidth) * timing::NsPerSecond));
}

// The subtraction is unsigned, so `frame` must not be earlier than the anchor frame. Multiplying
// first and rounding once keeps rounding errors from adding up frame after frame.
uint64_t VideoAdapter::FrameStartTime(uint64_t frame) const {
  return anchorTime_ + CharsToNs((frame - anchorFrame_) * static_cast<uint64_t>(FrameChars()));
}

uint64_t VideoAdapter::FrameDuration() const {
  return CharsToNs(static_cast<uint64_t>(FrameChars()));
}

// Looks ahead without changing any state: for a time beyond the current frame it counts forward
// through the coming frames, assuming the present geometry holds. A time before the current
// frame's start gives that frame's first character.
VideoAdapter::Beam VideoAdapter::BeamAt(uint64_t now) const {
  uint64_t frame = frame_;
  uint64_t start = frameStart_;
  if (now >= nextFrameStart_) {
    ++frame;
    start = nextFrameStart_;
    while (now >= FrameStartTime(frame + 1)) {
      ++frame;
      start = FrameStartTime(frame);
    }
  }
  const uint64_t c = now >= start ? NsToChars(now - start) : 0;
  const int chars =
      static_cast<int>(std::min<uint64_t>(c, static_cast<uint64_t>(FrameChars() - 1)));
  return Beam{frame, chars / geo_.HTotal, chars % geo_.HTotal};
}

uint64_t VideoAdapter::TimeOf(uint64_t frame, int line, int column) const {
  return FrameStartTime(frame) + CharsToNs(static_cast<uint64_t>(line * geo_.HTotal + column));
}

// Measures only from the current frame's start; a later time stops at the frame's last line.
int VideoAdapter::LineNow(uint64_t now) const {
  const uint64_t c = now >= frameStart_ ? NsToChars(now - frameStart_) : 0;
  return static_cast<int>(std::min<uint64_t>(c / static_cast<uint64_t>(geo_.HTotal),
                                             static_cast<uint64_t>(geo_.VTotal - 1)));
}

uint8_t VideoAdapter::StatusAtChar(int c) const {
  const int line = c / geo_.HTotal;
  const int column = c % geo_.HTotal;
  uint8_t status = 0;
  if (kind_ == AdapterKind::Mda) {
    if (column >= geo_.HSyncStart && column < geo_.HSyncEnd) status |= 0x01;  // horizontal drive
    if (line < geo_.VDisplay && column < geo_.HDisplay) status |= 0x08;       // video
    return status;
  }
  if (line >= geo_.VDisplay || column >= geo_.HDisplay) status |= 0x01;
  if (line >= geo_.VRetraceStart && line < geo_.VRetraceEnd) status |= 0x08;
  return status;
}

// Input status 1 is constant from one change to the next; keep the stretch the
// last look fell into, so that a poll costs one comparison.
void VideoAdapter::FindStatus(uint64_t now) const {
  // Within the frame being drawn, step along its table of status changes.
  if (now >= frameStart_ && now < nextFrameStart_ && steps_.size() >= 2) {
    const uint64_t offset = now - frameStart_;
    // Polls mostly move forward, so the search resumes at the step found last; it starts over when
    // that step lies later in the frame, as after a new frame has begun.
    size_t i = stepIndex_ < steps_.size() && steps_[stepIndex_].Offset <= offset ? stepIndex_ : 0;
    while (i + 1 < steps_.size() && steps_[i + 1].Offset <= offset) ++i;
    const bool last = i + 1 == steps_.size();
    // After the last step, the frame boundary counts as a change only if the next frame opens with
    // a different status. If it opens with the same one, the stretch runs on past the boundary and
    // the general search below has to find its end.
    if (!last || steps_[i].Status != steps_[0].Status) {
      stepIndex_ = i;
      status_ = steps_[i].Status;
      // Only times from this look onwards are known to lie in the stretch, so a query for an
      // earlier time searches again.
      statusFrom_ = now;
      statusUntil_ = last ? nextFrameStart_ : frameStart_ + steps_[i + 1].Offset;
      return;
    }
  }
  const Beam beam = BeamAt(now);
  status_ = StatusAtChar(beam.Line * geo_.HTotal + beam.Column);
  statusFrom_ = now;
  statusUntil_ = ComputeNextStatusChange(beam, now);
}

// Jumps from one possible edge to the next, rather than character by character, until the status
// differs from the one at the beam. It may cross into later frames.
uint64_t VideoAdapter::ComputeNextStatusChange(const Beam& beam, uint64_t now) const {
  uint64_t frame = beam.Frame;
  int c = beam.Line * geo_.HTotal + beam.Column;
  const uint8_t current = StatusAtChar(c);
  const int frameChars = FrameChars();
  // The limit allows four edges for every line of a frame, so the loop ends even if no register
  // setting yields a change.
  for (int guard = 0; guard < 4 * geo_.VTotal + 8; ++guard) {
    const int line = c / geo_.HTotal;
    const int column = c % geo_.HTotal;
    int next;
    if (kind_ == AdapterKind::Mda) {
      // Within a line: the end of the video, the horizontal drive's edges.
      next = (line + 1) * geo_.HTotal;
      for (int boundary :
           {line < geo_.VDisplay ? geo_.HDisplay : 0, geo_.HSyncStart, geo_.HSyncEnd})
        if (boundary > column) next = std::min(next, line * geo_.HTotal + boundary);
    } else if (line < geo_.VDisplay) {
      next = column < geo_.HDisplay ? line * geo_.HTotal + geo_.HDisplay : (line + 1) * geo_.HTotal;
    } else {
      // Below the shown lines the colour status no longer depends on the column, so only the
      // retrace edges and the end of the frame matter.
      int nextLine = geo_.VTotal;
      for (int boundary : {geo_.VRetraceStart, geo_.VRetraceEnd})
        if (boundary > line && boundary < nextLine) nextLine = boundary;
      next = nextLine * geo_.HTotal;
    }
    if (next >= frameChars) {
      ++frame;
      c = 0;
    } else {
      c = next;
    }
    if (StatusAtChar(c) != current) {
      // The two cached frame starts spare a multiplication from the anchor in the usual cases.
      const uint64_t start = frame == frame_       ? frameStart_
                             : frame == frame_ + 1 ? nextFrameStart_
                                                   : FrameStartTime(frame);
      return start + CharsToNs(static_cast<uint64_t>(c));
    }
  }
  // No change was found, so the caller is told to look again one frame later.
  return now + FrameDuration();
}

// Each frame has two events, its retrace and the next frame's start. EndFrame and BeginFrame both
// move nextEvent_ on, which is what ends the loop; after a long gap every frame passed still gets
// its own record.
void VideoAdapter::AdvanceFrames(uint64_t now) {
  while (now >= nextEvent_) {
    if (!retraceDone_) {
      EndFrame();
    } else {
      ++frame_;
      frameStart_ = nextFrameStart_;
      BeginFrame();
    }
  }
}

// Where input status 1 changes within a frame of the present geometry.
void VideoAdapter::BuildStatusSteps() {
  // Neighbouring positions with equal status merge into one step. VGA mode 03h gives two steps for
  // each of its 400 shown lines, then the retrace's start and end: 802 in all.
  steps_.clear();
  auto add = [this](int line, int column) {
    const uint8_t status = StatusAtChar(line * geo_.HTotal + column);
    if (steps_.empty() || steps_.back().Status != status)
      steps_.push_back({CharsToNs(static_cast<uint64_t>(line * geo_.HTotal + column)), status});
  };
  if (kind_ == AdapterKind::Mda) {
    std::array<int, 4> columns{0, geo_.HDisplay, geo_.HSyncStart, geo_.HSyncEnd};
    // Steps must be in order of time for FindStatus, and registers can place the sync anywhere in
    // the line, even before the end of the video.
    std::sort(columns.begin(), columns.end());
    for (int line = 0; line < geo_.VTotal; ++line)
      for (int column : columns)
        if (column < geo_.HTotal) add(line, column);
    stepIndex_ = 0;
    return;
  }
  for (int line = 0; line < geo_.VDisplay; ++line) {
    add(line, 0);
    add(line, geo_.HDisplay);
  }
  add(geo_.VDisplay, 0);
  add(geo_.VRetraceStart, 0);
  // A retrace that lasts to the end of the frame has no closing step; the next frame's start ends
  // it.
  if (geo_.VRetraceEnd < geo_.VTotal) add(geo_.VRetraceEnd, 0);
  stepIndex_ = 0;
}

// The next frame event: this frame's retrace, or the start of the next frame.
void VideoAdapter::ScheduleEvents() {
  // Must run whenever frame_, retraceDone_, the anchor or the geometry changes, since both cached
  // times derive from them.
  nextFrameStart_ = FrameStartTime(frame_ + 1);
  nextEvent_ = retraceDone_ ? nextFrameStart_
                            : frameStart_ + CharsToNs(static_cast<uint64_t>(geo_.VRetraceStart) *
                                                      static_cast<uint64_t>(geo_.HTotal));
}

void VideoAdapter::BeginFrame() {
  retraceDone_ = false;
  ScheduleEvents();
  linesFilled_ = 0;
  record_.Number = frame_;
  record_.Adapter = kind_;
}

void VideoAdapter::FillLines(int upTo) {
  upTo = std::min(upTo, static_cast<int>(geo_.VDisplay));
  const uint8_t panning = ac_[0x13] & 0x0F;
  const uint8_t blanked = ac_.DisplayOwnsPalette() ? 0 : 1;
  for (int y = linesFilled_; y < upTo; ++y) {
    record_.Panning[y] = panning;
    record_.Blanked[y] = blanked;
  }
  linesFilled_ = std::max(linesFilled_, upTo);
}

// The panning and the palette address source are sampled as each scan line is
// drawn: lines up to the one being drawn keep the old state.
void VideoAdapter::BeforeLineStateChange(uint64_t now) {
  if (!retraceDone_) FillLines(LineNow(now) + 1);
}

void VideoAdapter::EndFrame() {
  FillLines(geo_.VDisplay);
  record_.StartAddress = latchedStart_;
  record_.RowPitch = static_cast<uint16_t>(crtc_[0x13] * 2);
  record_.Columns = static_cast<uint16_t>(geo_.HDisplay);
  record_.ScanLines = static_cast<uint16_t>(geo_.VDisplay);
  record_.CharWidth = static_cast<uint8_t>(geo_.CharWidth);
  record_.CharHeight = static_cast<uint8_t>(geo_.CharHeight);
  record_.ModeControl = ac_[0x10];
  std::memcpy(record_.Palette, ac_.Values(), 16);
  record_.CursorAddress = static_cast<uint16_t>(crtc_[0x0E] << 8 | crtc_[0x0F]);
  record_.CursorStart = crtc_[0x0A];
  record_.CursorEnd = crtc_[0x0B];
  record_.TextChanges = textChanges_;
  retraceDone_ = true;
  ScheduleEvents();
  // The start address for the next frame is taken now.
  latchedStart_ = static_cast<uint16_t>(crtc_[0x0C] << 8 | crtc_[0x0D]);
  if (OnFrame) OnFrame(record_);
}

void VideoAdapter::Retime(uint64_t now) {
  const Geometry next = ComputeGeometry();
  if (std::memcmp(&next, &geo_, sizeof next) == 0) return;
  ++retimings_;
  const uint64_t c = now >= frameStart_ ? NsToChars(now - frameStart_) : 0;
  geo_ = next;
  const uint64_t kept = std::min<uint64_t>(c, static_cast<uint64_t>(FrameChars() - 1));
  const uint64_t back = CharsToNs(kept);
  frameStart_ = now >= back ? now - back : 0;
  anchorTime_ = frameStart_;
  anchorFrame_ = frame_;
  statusUntil_ = 0;
  BuildStatusSteps();
  ScheduleEvents();
  if (!retraceDone_ && static_cast<int>(kept) >= geo_.VRetraceStart * geo_.HTotal) {
    EndFrame();
  }
}

template <bool Vga>
uint8_t VideoAdapter::ReadColour(uint16_t port, uint64_t now) {
  switch (port) {
    case 0x3DA:
      return ReadStatus(now);
    case 0x3C0:
      return Vga ? ac_.Index() : OpenBus;
    case 0x3C1:
      return Vga ? ac_.ReadData(OpenBus) : OpenBus;
    case 0x3C4:
      return Vga ? seq_.Index() : OpenBus;
    case 0x3C5:
      return Vga ? seq_.Read(OpenBus) : OpenBus;
    case 0x3CC:
      return Vga ? misc_ : OpenBus;
    case 0x3CE:
      return Vga ? gc_.Index() : OpenBus;
    case 0x3CF:
      return Vga ? gc_.Read(OpenBus) : OpenBus;
    case 0x3D4:
      return Vga ? crtc_.Index() : OpenBus;
    case 0x3D5:
      // The EGA lets a program read back only the start address and the cursor.
      if (!Vga && (crtc_.Index() < 0x0C || crtc_.Index() > 0x0F)) return OpenBus;
      return crtc_.Read(OpenBus);
    default:
      return OpenBus;
  }
}

void VideoAdapter::WriteColour(uint16_t port, uint8_t value, uint64_t now) {
  switch (port) {
    case 0x3C0:
      if (ac_.NextWriteChangesTheLine()) BeforeLineStateChange(now);
      if (ac_.ExpectsData() && ac_.Selected() == AttributeController::Panning &&
          panningWrites_++ == 0)
        firstPanningWrite_ = now;
      ac_.Write(value);
      return;
    case 0x3C2:
      misc_ = value;
      Retime(now);
      return;
    case 0x3C4:
      seq_.Select(value);
      return;
    case 0x3C5:
      if (seq_.Selected()) {
        seq_.Set(seq_.Index(), value);
        if (seq_.Index() == 1) Retime(now);
      }
      return;
    case 0x3CE:
      gc_.Select(value);
      return;
    case 0x3CF:
      if (gc_.Selected()) gc_.Set(gc_.Index(), value);
      return;
    case 0x3D4:
      crtc_.Select(value);
      return;
    case 0x3D5: {
      if (!crtc_.Selected()) return;
      const int index = crtc_.Index();
      // On the VGA, register 11h bit 7 protects registers 0-7, except the line
      // compare bit of 07h (the EGA has no such bit: its protection mask is 0).
      if ((crtc_[0x11] & protection_) && index <= 7) {
        if (index == 7) crtc_.Set(7, static_cast<uint8_t>((crtc_[7] & ~0x10) | (value & 0x10)));
        return;
      }
      SetCrtc(index, value, now);
      return;
    }
    default:
      return;
  }
}

uint8_t VideoAdapter::ReadMda(uint16_t port, uint64_t now) {
  if (port == 0x3BA) return Status(now);
  // The 6845 reads back the cursor location only.
  if (port == 0x3B5 && (crtc_.Index() == 0x0E || crtc_.Index() == 0x0F)) return crtc_.Read(OpenBus);
  return OpenBus;
}

void VideoAdapter::WriteMda(uint16_t port, uint8_t value, uint64_t now) {
  if (port == 0x3B4) crtc_.Select(value & 0x1F);
  if (port == 0x3B5 && crtc_.Index() < 0x10) SetCrtc(crtc_.Index(), value, now);
}

uint8_t VideoAdapter::ReadNothing(uint16_t, uint64_t) { return OpenBus; }

void VideoAdapter::SetCrtc(int index, uint8_t value, uint64_t now) {
  crtc_.Set(index, value);
  if (retiming_ >> index & 1) Retime(now);
}

void VideoAdapter::SetAttribute(int index, uint8_t value, uint64_t now) {
  BeforeLineStateChange(now);
  ac_.Set(index, value);
}

void VideoAdapter::LoadTextMode(uint64_t now) {
  if (geo_.HTotal != 0) BeforeLineStateChange(now);
  const TextModeRegisters& mode = TextModeOf(kind_);
  misc_ = mode.Misc;
  seq_.Load(mode.Seq);
  crtc_.Load(mode.Crtc);
  ac_.Load(mode.Ac);  // the BIOS gives the palette back to the display
  gc_.Load(mode.Gc);
  ++textChanges_;
  for (uint32_t i = 0; i < TextMemorySize; i += 2) {
    memory_[i] = 0x20;
    memory_[i + 1] = 0x07;
  }
  if (geo_.HTotal != 0) Retime(now);
}

}  // namespace pc
