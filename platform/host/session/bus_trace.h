// The bus trace: a Value Change Dump (IEEE 1364) of the emulated PC in its own
// time, one nanosecond a tick, for a waveform viewer. Its signals:
//   pc.vga.vretrace           input status 1 bit 3: the vertical retrace
//   pc.vga.display_disabled   input status 1 bit 0: no pixels show (blanking)
//   pc.vga.frame              the displayed frame the beam is drawing
//   pc.vga.crtc_start         CRTC 0Ch/0Dh as the program wrote them
//   pc.vga.start_address      the start address latched at the vertical retrace
//   pc.vga.panning            attribute controller 13h (pixel panning)
//   pc.pic.irq1_request       the 8259's request for IRQ 1 (the keyboard)
//   pc.pic.irq1_in_service    IRQ 1 in service, up to its end of interrupt
//   pc.cpu.interrupt_flag     the processor's interrupt flag
//   pc.kbc.port60             the last byte read from port 60h
//   pc.program.ScrollPos      the program's position, pixels (its memory at
//   pc.program.Velocity       each vertical retrace), and its velocity
// The same run gives the same dump byte for byte: the header has no date.
// On the MDA, which has no vertical retrace bit, vretrace is its status
// register's bit 3 and display_disabled its bit 0 (horizontal drive).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/machine/bus_activity.h"
#include "platform/host/machine/video_adapter.h"

namespace host {

class BusTrace final : public pc::BusActivity {
 public:
  // Takes the dump's text as it is made, in pieces, in order; false once it
  // could not take a piece (the dump stops there).
  using Sink = std::function<bool(const char* data, size_t size)>;

  // `adapter`: the machine's, whose beam gives the status bits; at time 0.
  BusTrace(const pc::VideoAdapter& adapter, Sink sink, const std::string& version);

  void Mark(const pc::BusMark& mark) override;
  void FrameEnded(const pc::FrameRecord& frame, uint64_t retrace, uint16_t latched) override;

  // Writes the changes up to `end` (the run's last moment) and hands over
  // what is held; false when the sink refused a piece, now or before.
  bool Finish(uint64_t end);
  bool Failed() const { return failed_; }

 private:
  enum Signal : uint8_t {
    VRetrace,
    DisplayDisabled,
    Frame,
    CrtcStart,
    StartAddress,
    Panning,
    Irq1Request,
    Irq1InService,
    InterruptFlag,
    Port60,
    Position,
    Velocity,
    SignalCount
  };
  struct Pending {
    uint64_t Time;
    bool IsFrame;
    uint32_t Value;  // the status byte, or the frame's number
  };

  void Header(const std::string& version);
  // Queues the beam's changes in [from, until), from displayed frame `frame`
  // on, as the adapter's present geometry gives them.
  void Schedule(uint64_t frame, uint64_t from, uint64_t until);
  // The status changes of one frame at the present geometry, learnt from the
  // adapter on `frame` (the one being drawn or a later one).
  void LearnFrame(uint64_t frame);
  void CatchUp(uint64_t time);  // writes the queued changes up to `time`
  void Change(uint64_t time, Signal signal, uint32_t value);
  void Flush();

  const pc::VideoAdapter& adapter_;
  Sink sink_;
  std::string out_;  // what is not handed over yet
  // Input status 1 from each offset into a frame on (ns), at the present geometry.
  struct Step {
    uint64_t Offset;
    uint8_t Status;
  };
  std::vector<Step> steps_;
  bool failed_ = false;
  uint64_t time_ = 0;
  uint32_t values_[SignalCount] = {};
  std::vector<Pending> pending_;
  size_t next_ = 0;
  uint64_t scheduledFrame_ = 1;  // the frame of the last change queued
};

}  // namespace host
