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

#include "platform/host/machine/frame_record.h"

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

}  // namespace pc
