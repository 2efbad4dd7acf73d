// The processor's I/O ports: each device registers the ports it answers, and
// every IN and OUT goes through here to it. A port no device answers reads FFh
// (the open bus), and what is written to it goes nowhere.
#pragma once

#include <cstdint>
#include <memory>

namespace pc {

class PortMap {
 public:
  PortMap() = default;
  PortMap(const PortMap&) = delete;
  PortMap& operator=(const PortMap&) = delete;

  // Ports `first` to `last` go to `device` from now on (a port registered
  // before goes to it instead): its Read(port, now) and Write(port, value,
  // now).
  template <class Device>
  void Register(uint16_t first, uint16_t last, Device& device) {
    Add(first, last,
        Entry{&device,
              [](void* d, uint16_t port, uint64_t now) -> uint8_t {
                return static_cast<Device*>(d)->Read(port, now);
              },
              [](void* d, uint16_t port, uint8_t value, uint64_t now) {
                static_cast<Device*>(d)->Write(port, value, now);
              }});
  }

  bool Answers(uint16_t port) const { return device_[port] != None; }

  uint8_t Read(uint16_t port, uint64_t now) const {
    const uint8_t at = device_[port];
    return at == None ? OpenBus : entries_[at].Read(entries_[at].Device, port, now);
  }
  void Write(uint16_t port, uint8_t value, uint64_t now) const {
    const uint8_t at = device_[port];
    if (at != None) entries_[at].Write(entries_[at].Device, port, value, now);
  }

 private:
  static constexpr uint32_t Ports = 0x10000;
  static constexpr uint8_t None = 0;
  static constexpr uint8_t OpenBus = 0xFF;
  static constexpr int MaxEntries = 16;

  // A registration: the device and how to reach it. Plain function pointers,
  // so that a port's access costs two loads and a call.
  struct Entry {
    void* Device;
    uint8_t (*Read)(void* device, uint16_t port, uint64_t now);
    void (*Write)(void* device, uint16_t port, uint8_t value, uint64_t now);
  };
  void Add(uint16_t first, uint16_t last, const Entry& entry) {
    if (count_ + 1 >= MaxEntries) __builtin_trap();  // more registrations than a PC has devices
    entries_[++count_] = entry;
    for (uint32_t port = first; port <= last; ++port) device_[port] = static_cast<uint8_t>(count_);
  }

  Entry entries_[MaxEntries] = {};  // [0] unused: None
  int count_ = 0;
  // Per port: its entry, or None (64 KB, off the stack: a machine may be built
  // on a small one, as the page's is).
  std::unique_ptr<uint8_t[]> device_ = std::make_unique<uint8_t[]>(Ports);
};

}  // namespace pc
