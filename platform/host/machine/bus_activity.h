// What the program and the devices do on the bus that shows how the picture is
// made: the port accesses that steer the adapter, the keyboard's interrupt,
// the processor's interrupt flag and the moment the start address is latched.
//
// The machine reports each as it happens, at its time on the machine's clock,
// to the one BusActivity attached (Machine::Activity). With none attached it
// reports nothing and costs a pointer test per action: the waveform file and
// the x-ray view attach one only when they are asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/host/machine/frame_record.h"
#include "platform/host/machine/video_adapter.h"

namespace pc {

struct BusMark {
  enum class Kind : uint8_t {
    CrtcIndex,      // a write of 3D4h (3B4h on the MDA): Value the index
    CrtcData,       // a write of 3D5h (3B5h): Value the byte, Index the register
    Attribute,      // a write of 3C0h: Value the byte
    StatusRead,     // a read of input status 1 (3DAh; 3BAh): Value what it gave
    KeyboardRead,   // a read of port 60h: Value the byte
    CrtcStart,      // CRTC 0Ch/0Dh changed: Value the start address now in them
    Panning,        // attribute controller 13h changed: Value its low four bits
    Irq1,           // the 8259's IRQ 1: Value bit 0 requested, bit 1 in service
    InterruptFlag,  // the processor's interrupt flag: Value 1 set, 0 clear
    Retimed,        // a register write changed the beam's timing
  };
  Kind What;
  uint8_t Index = 0;
  uint16_t Value = 0;
  uint64_t Time = 0;
};

class BusActivity {
 public:
  virtual ~BusActivity() = default;
  virtual void Mark(const BusMark& mark) = 0;
  // A displayed frame ended: `frame` is its record, `retrace` the moment its
  // vertical retrace began, when the adapter latched `latched` as the start
  // address of the next frame. Comes before the machine's frame listeners.
  virtual void FrameEnded(const FrameRecord& frame, uint64_t retrace, uint16_t latched) = 0;
};

// The program's motion state as its memory holds it, named as the program
// names it (the binding reads it: ReadProgramMotion in runtime.h).
struct ProgramMotion {
  int16_t ScrollPos = 0;  // pixels from the picture's left edge
  int16_t Velocity = 0;   // pixels per frame
  bool UserControl = false, LeftHeld = false, RightHeld = false;
};

// One frame period of the bus, from one vertical retrace to the next, with
// what the adapter and the program held at its end: what the x-ray view draws.
struct FrameActivityRecord {
  FrameRecord Frame;
  VideoAdapter::Geometry Geometry{};
  uint64_t From = 0, To = 0;    // the retrace before the frame's and the frame's own
  uint16_t Latched = 0;         // the start address latched at To, for the next frame
  uint8_t Offset = 0;           // CRTC 13h
  uint8_t PanningRegister = 0;  // attribute controller 13h at To
  ProgramMotion Motion;
  std::vector<BusMark> Marks;  // in the period, in order
};

// Keeps the bus's marks of the frame period being drawn and, once it ends,
// the whole record of it; passes everything on to `Next` (another listener,
// such as the bus trace) too.
class FrameActivity final : public BusActivity {
 public:
  FrameActivity(const VideoAdapter& adapter, std::function<ProgramMotion()> readMotion)
      : adapter_(adapter), readMotion_(std::move(readMotion)) {}
  BusActivity* Next = nullptr;

  void Mark(const BusMark& mark) override {
    marks_.push_back(mark);
    if (Next) Next->Mark(mark);
  }
  void FrameEnded(const FrameRecord& frame, uint64_t retrace, uint16_t latched) override {
    Take(frame, retrace, latched);
    if (Next) Next->FrameEnded(frame, retrace, latched);
  }
  // Attached at the end of `frame` (from a frame listener): its record, as
  // far as it is known without the bus's marks, for a view to begin with.
  void Seed(const FrameRecord& frame) {
    const uint16_t latched = static_cast<uint16_t>(adapter_.Crtc(0x0C) << 8 | adapter_.Crtc(0x0D));
    Take(frame, adapter_.TimeOf(frame.Number, adapter_.CurrentGeometry().VRetraceStart, 0),
         latched);
  }
  // The last frame period that ended (valid once Frames() > 0).
  const FrameActivityRecord& Last() const { return last_; }
  uint64_t Frames() const { return frames_; }

 private:
  void Take(const FrameRecord& frame, uint64_t retrace, uint16_t latched) {
    last_.Frame = frame;
    last_.Geometry = adapter_.CurrentGeometry();
    last_.From =
        from_ != 0 ? from_
                   : (retrace > adapter_.FrameDuration() ? retrace - adapter_.FrameDuration() : 0);
    last_.To = retrace;
    last_.Latched = latched;
    last_.Offset = adapter_.Crtc(0x13);
    last_.PanningRegister = adapter_.Kind() == AdapterKind::Mda ? 0 : adapter_.Attribute(0x13);
    last_.Motion = readMotion_ ? readMotion_() : ProgramMotion{};
    last_.Marks.swap(marks_);
    marks_.clear();
    from_ = retrace;
    ++frames_;
  }

  const VideoAdapter& adapter_;
  std::function<ProgramMotion()> readMotion_;
  std::vector<BusMark> marks_;
  FrameActivityRecord last_;
  uint64_t from_ = 0;
  uint64_t frames_ = 0;
};

}  // namespace pc
