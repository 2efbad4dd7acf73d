// The display adapter in its text mode, of the kind the machine has: an EGA or
// VGA in colour text mode, the MDA (below) or none. Its registers, text memory
// and the timing of its beam.
//
// Registers (colour addresses):
//   3C0h        attribute controller, index/data flip-flop (reset to "index" by
//               every read of 3DAh); index bit 5 is the palette address source:
//               clear, the screen is blanked. 13h pixel panning, 10h mode control.
//   3C1h        attribute data read (VGA)
//   3C2h / 3CCh miscellaneous output write / read (read VGA only); bits 3-2 clock
//   3C4h / 3C5h sequencer: 00h reset, 01h clocking mode (bit 0 set: 8-dot chars)
//   3CEh / 3CFh graphics controller
//   3D4h / 3D5h CRT controller: timing, 0Ah/0Bh cursor shape, 0Ch/0Dh start
//               address, 0Eh/0Fh cursor location, 13h offset (row pitch / 2)
//   3DAh        input status 1: bit 0 set while no pixels show (horizontal or
//               vertical display end passed), bit 3 set during vertical retrace
// EGA registers are write-only, as on the real card: reads of 3C0h-3CFh and of
// most CRTC registers give FFh (the open bus).
//
// Timing comes from the integer beam position, a count of character clocks into
// the frame, with the geometry the CRTC registers give. Mode 03h sets:
//   VGA: 100 character clocks a line (80 shown, blanking 80-98), 449 lines (400
//        shown, blanking 407-441, vertical retrace 412-414); 8 dots at 25.175 MHz
//        or 9 dots at 28.322 MHz both give 31.469 kHz lines and 70.086 Hz.
//   EGA: 93 character clocks a line at 16.257 MHz with 8-dot characters
//        (21.85 kHz), 366 lines of which 350 shown, about 59.7 Hz.
// Sources: the mode 03h register tables of SeaBIOS (vgasrc/stdvgamodes.c) and of
// the IBM EGA technical reference; the register meanings in FreeVGA and the IBM
// VGA technical reference; the line and frame counts as DOSBox measures them.
//
// Latching as on the real adapter: the start address is taken once a frame, at
// the start of vertical retrace, for the next frame; the pixel panning and the
// palette address source act from the next scan line drawn.
//
// As the monochrome display adapter (AdapterKind::Mda) it answers only at
// 3B4h/3B5h (its 6845 CRT controller: 00h-09h timing, 0Ah-0Fh as above; only
// 0Eh/0Fh read back) and 3BAh, the CRT status register, whose bits differ
// from 3DAh's: bit 0 is the horizontal drive (set during each line's
// horizontal sync, from 6845 registers 02h and 03h), bit 3 the black/white
// video signal (Ralf Brown's Interrupt List, ports, 03BAh; the MDA has no
// vertical retrace bit). The dots themselves are not modelled: bit 3 is set
// through the displayed part of each shown line, where the video may be lit,
// and clear in the blanking, where it is dark. Mode 07h:
// 98 character clocks a line of 9 dots at 16.257 MHz (18.43 kHz), 370 lines of
// which 350 shown (25 rows of 14), 49.8 Hz. Its frames come with a palette
// that gives its attributes' look where the background is black or the
// attribute is 70h (normal, intense, reverse, invisible); the underline of
// attribute x1h is not drawn.
// PlainColour is the colour adapter without the EGA's registers: no port answers.
//
// Each kind answers its ports with handlers of its own, chosen once when the
// adapter is made (Attach registers the kind's ports); the chips' register
// files are small classes (vga_registers.h).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/host/machine/frame_record.h"
#include "platform/host/machine/port_map.h"
#include "platform/host/machine/vga_registers.h"

namespace pc {

class VideoAdapter {
 public:
  static constexpr uint32_t TextMemorySize = 32768;

  explicit VideoAdapter(AdapterKind kind);

  AdapterKind Kind() const { return kind_; }
  // Registers the ports the adapter answers: none on AdapterKind::PlainColour.
  void Attach(PortMap& ports);
  // Input status: 3BAh on the MDA, else 3DAh.
  uint16_t StatusPort() const { return kind_ == AdapterKind::Mda ? 0x3BA : 0x3DA; }
  // Where its text memory is: B000h on the MDA, else B800h.
  uint16_t TextSegment() const { return kind_ == AdapterKind::Mda ? 0xB000 : 0xB800; }

  // Processes the display up to `now`: start-address latches and completed frames.
  // Must be called before any access at time `now`.
  void AdvanceTo(uint64_t now) {
    if (now >= nextEvent_) AdvanceFrames(now);
  }

  // A port access, through the handler of the adapter's kind.
  uint8_t Read(uint16_t port, uint64_t now) { return (this->*handlers_.Read)(port, now); }
  void Write(uint16_t port, uint8_t value, uint64_t now) {
    (this->*handlers_.Write)(port, value, now);
  }

  // Input status 1 at `now`, without the side effect on the flip-flop.
  uint8_t Status(uint64_t now) const {
    LookAtStatus(now);
    return status_;
  }
  // The first moment after `now` at which input status 1 reads differently.
  uint64_t NextStatusChange(uint64_t now) const {
    LookAtStatus(now);
    return statusUntil_;
  }
  // A read of the status port (input status 1 at 3DAh; 3BAh on the MDA): the
  // status, and the attribute controller's flip-flop to "index" (the MDA has
  // no attribute controller at a port: nothing sees its flip-flop).
  uint8_t ReadStatus(uint64_t now) {
    ac_.ResetFlipFlop();
    return Status(now);
  }

  // The video BIOS programs the chip for mode 03h (07h on the MDA): every
  // register, text memory cleared to light grey blanks. The beam keeps running.
  void LoadTextMode(uint64_t now);

  // Whoever writes text memory takes it through the first: each time counts as
  // a change (TextChanges), so that a frame's reader can tell that nothing was
  // written since the frame before. Readers take it through the second.
  uint8_t* TextMemory() {
    ++textChanges_;
    return memory_;
  }
  const uint8_t* TextMemory() const { return memory_; }
  uint64_t TextChanges() const { return textChanges_; }

  // Called at the start of each vertical retrace with the frame it ends.
  std::function<void(const FrameRecord&)> OnFrame;

  // Where the beam is.
  struct Beam {
    uint64_t Frame;  // displayed frames since power-on, from 1
    int Line;
    int Column;  // in character clocks
  };
  Beam BeamAt(uint64_t now) const;
  // The moment the beam reaches `line`, `column` of `frame` (at or after the
  // frame being drawn now).
  uint64_t TimeOf(uint64_t frame, int line, int column) const;
  uint64_t FrameDuration() const;

  // Register file, as tests and the BIOS see it.
  uint8_t Crtc(int index) const { return crtc_[index]; }
  uint8_t Attribute(int index) const { return ac_[index]; }
  uint8_t AttributeIndex() const { return ac_.Index(); }
  bool AttributeExpectsData() const { return ac_.ExpectsData(); }
  uint8_t MiscOutput() const { return misc_; }
  void SetCrtc(int index, uint8_t value, uint64_t now);       // BIOS: cursor registers
  void SetAttribute(int index, uint8_t value, uint64_t now);  // BIOS: mode control
  // Writes of the panning register through the ports since power-on.
  uint64_t PanningWrites() const { return panningWrites_; }
  uint64_t FirstPanningWriteTime() const { return firstPanningWrite_; }

  struct Geometry {
    int HTotal, HDisplay, VTotal, VDisplay, VRetraceStart, VRetraceEnd;
    int HSyncStart, HSyncEnd;  // the MDA's horizontal drive, in each line's character clocks
    int CharWidth, CharHeight;
    uint64_t DotClock;  // Hz
  };
  const Geometry& CurrentGeometry() const { return geo_; }
  // How many times a register write has changed the beam's timing.
  uint64_t Retimings() const { return retimings_; }

 private:
  static constexpr int CrtcCount = 25, SeqCount = 5, GcCount = 9;

  // The port handlers of a kind.
  struct Handlers {
    uint8_t (VideoAdapter::*Read)(uint16_t port, uint64_t now);
    void (VideoAdapter::*Write)(uint16_t port, uint8_t value, uint64_t now);
  };
  static Handlers HandlersOf(AdapterKind kind);
  // The EGA and VGA at 3C0h-3CFh, 3D4h/3D5h and 3DAh (the EGA's write-only
  // registers read the open bus); the MDA at 3B4h/3B5h and 3BAh; the plain
  // colour adapter nowhere.
  template <bool Vga>
  uint8_t ReadColour(uint16_t port, uint64_t now);
  void WriteColour(uint16_t port, uint8_t value, uint64_t now);
  uint8_t ReadMda(uint16_t port, uint64_t now);
  void WriteMda(uint16_t port, uint8_t value, uint64_t now);
  uint8_t ReadNothing(uint16_t, uint64_t);
  void WriteNothing(uint16_t, uint8_t, uint64_t) {}
  // The CRTC registers whose change retimes the beam: bit n for register n.
  static uint32_t RetimingRegisters(AdapterKind kind);

  Geometry ComputeGeometry() const;
  void Retime(uint64_t now);  // after a timing register changed
  uint64_t FrameStartTime(uint64_t frame) const;
  uint64_t CharsToNs(uint64_t chars) const;
  uint64_t NsToChars(uint64_t ns) const;
  int FrameChars() const { return geo_.HTotal * geo_.VTotal; }
  uint8_t StatusAtChar(int c) const;
  // Polls are many: the stretch the last look fell into is checked inline.
  void LookAtStatus(uint64_t now) const {
    if (now < statusFrom_ || now >= statusUntil_) FindStatus(now);
  }
  void FindStatus(uint64_t now) const;
  void AdvanceFrames(uint64_t now);
  void BuildStatusSteps();
  uint64_t ComputeNextStatusChange(const Beam& beam, uint64_t now) const;
  int LineNow(uint64_t now) const;
  void FillLines(int upTo);
  void BeforeLineStateChange(uint64_t now);
  void ScheduleEvents();
  void BeginFrame();
  void EndFrame();

  AdapterKind kind_;
  Handlers handlers_;
  uint32_t retiming_;
  uint8_t protection_;  // CRTC 11h's bit that protects registers 0-7 (the VGA's)
  uint8_t misc_ = 0;
  IndexedRegisters<SeqCount, 0x07> seq_;
  IndexedRegisters<CrtcCount, 0x3F> crtc_;
  AttributeController ac_;
  IndexedRegisters<GcCount, 0x0F> gc_;
  uint8_t memory_[TextMemorySize] = {};

  Geometry geo_{};
  // Frame `anchorFrame_` began at `anchorTime_`; later frames follow at the
  // current geometry, each start computed from the anchor so that nothing drifts.
  uint64_t anchorTime_ = 0;
  uint64_t anchorFrame_ = 1;
  uint64_t frame_ = 1;        // frame being drawn
  uint64_t frameStart_ = 0;   // its start time
  bool retraceDone_ = false;  // its vertical retrace has begun
  uint64_t nextFrameStart_ = 0;
  uint64_t nextEvent_ = 0;
  mutable uint8_t status_ = 0;
  mutable uint64_t statusFrom_ = 0, statusUntil_ = 0;
  // Input status 1 from `Offset` ns into the frame on, up to the next step.
  struct StatusStep {
    uint64_t Offset;
    uint8_t Status;
  };
  std::vector<StatusStep> steps_;
  mutable size_t stepIndex_ = 0;
  uint16_t latchedStart_ = 0;
  FrameRecord record_;
  int linesFilled_ = 0;
  uint64_t panningWrites_ = 0;
  uint64_t textChanges_ = 1;  // from 1: 0 in a frame record means "not counted"
  uint64_t firstPanningWrite_ = 0;
  uint64_t retimings_ = 0;
};

}  // namespace pc
