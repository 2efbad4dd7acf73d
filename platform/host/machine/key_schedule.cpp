#include "platform/host/machine/key_schedule.h"

#include <algorithm>
#include <utility>

namespace pc {

namespace {

// The events' indices in frame order, each frame's in the order given: a
// merge sort of a few lines, where the library's stable sort would cost the
// page kilobytes of code.
std::vector<size_t> FrameOrder(const std::vector<ScheduledKey>& keys) {
  const size_t n = keys.size();
  std::vector<size_t> order(n), merged(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t low = 0; low < n; low += 2 * width) {
      const size_t middle = std::min(low + width, n), high = std::min(low + 2 * width, n);
      size_t a = low, b = middle, out = low;
      while (a < middle && b < high)
        merged[out++] = keys[order[b]].Frame < keys[order[a]].Frame ? order[b++] : order[a++];
      while (a < middle) merged[out++] = order[a++];
      while (b < high) merged[out++] = order[b++];
    }
    order.swap(merged);
  }
  return order;
}

bool InFrameOrder(const std::vector<ScheduledKey>& keys) {
  for (size_t i = 1; i < keys.size(); ++i)
    if (keys[i].Frame < keys[i - 1].Frame) return false;
  return true;
}

}  // namespace

void KeySchedule::Set(std::vector<ScheduledKey> keys) {
  keys_ = std::move(keys);
  next_ = 0;
  // A key script is in frame order already: an order of its own would only
  // take memory.
  order_.clear();
  if (!InFrameOrder(keys_)) order_ = FrameOrder(keys_);
}

void KeySchedule::Raise(uint64_t frame, Keyboard& keyboard, uint64_t now) {
  const auto at = [this](size_t n) -> ScheduledKey& {
    return keys_[order_.empty() ? n : order_[n]];
  };
  while (next_ < keys_.size() && at(next_).Frame < frame) ++next_;
  for (; next_ < keys_.size() && at(next_).Frame == frame; ++next_) {
    keyboard.Apply(at(next_), now);
    std::vector<uint8_t>().swap(at(next_).Bytes);  // raised: its memory goes
  }
  if (next_ == keys_.size()) {
    std::vector<ScheduledKey>().swap(keys_);
    std::vector<size_t>().swap(order_);
    next_ = 0;
  }
}

}  // namespace pc
