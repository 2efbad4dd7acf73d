// The processor's I/O ports: each device registers the ports it answers, and
// every IN and OUT goes through here to it. A port no device answers reads FFh
// (the open bus), and what is written to it goes nowhere.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace pc {

class PortMap {
 public:
  using Reader = std::function<uint8_t(uint16_t port, uint64_t now)>;
  using Writer = std::function<void(uint16_t port, uint8_t value, uint64_t now)>;

  PortMap() : device_(0x10000, NoDevice) {}

  // Ports `first` to `last` go to `read` and `write` from now on (a port
  // registered before goes to them instead).
  void Register(uint16_t first, uint16_t last, Reader read, Writer write) {
    devices_.push_back({std::move(read), std::move(write)});
    const auto index = static_cast<uint16_t>(devices_.size() - 1);
    for (uint32_t port = first; port <= last; ++port) device_[port] = index;
  }

  bool Answers(uint16_t port) const { return device_[port] != NoDevice; }

  uint8_t Read(uint16_t port, uint64_t now) const {
    const uint16_t index = device_[port];
    return index == NoDevice ? OpenBus : devices_[index].Read(port, now);
  }
  void Write(uint16_t port, uint8_t value, uint64_t now) const {
    const uint16_t index = device_[port];
    if (index != NoDevice) devices_[index].Write(port, value, now);
  }

 private:
  static constexpr uint16_t NoDevice = 0xFFFF;
  static constexpr uint8_t OpenBus = 0xFF;

  struct Device {
    Reader Read;
    Writer Write;
  };
  std::vector<Device> devices_;
  std::vector<uint16_t> device_;  // per port: its index in devices_, or NoDevice
};

}  // namespace pc
