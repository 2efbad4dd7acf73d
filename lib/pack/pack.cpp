#include "lib/pack/pack.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "lib/pack/com_stub.h"

namespace pack {
namespace {

// --- The model ---------------------------------------------------------------
//
// The probabilities, in the order of the unpacker's work area after its two
// words of variables (com_stub.S).
constexpr int IsMatchSlot = 0;
constexpr int OffsetLowSlot = 1;
constexpr int NumberPairs = 16;
constexpr int OffsetSlots = 2;
constexpr int LengthSlots = OffsetSlots + 2 * NumberPairs;
constexpr int LiteralSlots = LengthSlots + 2 * NumberPairs;  // tree nodes 2 to 511
constexpr int Slots = LiteralSlots + 510;
constexpr int WorkVariableBytes = 4;

constexpr uint32_t MinMatchLength = 2;
constexpr uint16_t HalfProbability = 0x8000;

using Probabilities = std::array<uint16_t, Slots>;

Probabilities FreshProbabilities() {
  Probabilities p;
  p.fill(HalfProbability);
  return p;
}

// Moves a probability 1/16 of the way towards the bit (towards 65535 for a 1;
// it stays between 15 and 65535).
void Adapt(uint16_t& p, bool bit) { p = static_cast<uint16_t>(p - (p >> 4) + (bit ? 4095 : 0)); }

using Op = Step;
bool IsLiteral(const Op& op) { return op.Offset == 0; }

// The bits of one step, each to `bit(slot, value)`.
template <class Bit>
void CodeNumber(uint32_t value, int base, Bit&& bit) {
  const int bits = std::bit_width(value) - 1;
  for (int k = 0; k < bits; ++k) {
    bit(base + 2 * k, true);
    bit(base + 2 * k + 1, ((value >> (bits - 1 - k)) & 1) != 0);
  }
  bit(base + 2 * bits, false);
}

template <class Bit>
void CodeLiteral(uint8_t byte, size_t position, Bit&& bit) {
  uint32_t node = 2 + (position & 1);
  for (int i = 7; i >= 0; --i) {
    const bool b = ((byte >> i) & 1) != 0;
    bit(LiteralSlots + static_cast<int>(node) - 2, b);
    node = node * 2 + (b ? 1 : 0);
  }
}

template <class Bit>
void CodeOp(const Op& op, std::span<const uint8_t> data, size_t position, Bit&& bit) {
  if (IsLiteral(op)) {
    bit(IsMatchSlot, false);
    CodeLiteral(position < data.size() ? data[position] : 0, position, bit);
    return;
  }
  bit(IsMatchSlot, true);
  CodeNumber((op.Offset - 1) / 2 + 1, OffsetSlots, bit);
  bit(OffsetLowSlot, ((op.Offset - 1) & 1) != 0);
  CodeNumber(op.Length - 1, LengthSlots, bit);
}

// --- The coder -----------------------------------------------------------------
//
// The interval [low, low + range) at 16 bits, the range kept from 8000h to FFFFh
// (8000h standing for the whole of what is left) by doubling both before a bit
// is coded; each doubling moves low's top bit out into the stream. The very
// first bit moved out is the integer part, always 0: it is not stored, and the
// unpacker starts with a range of 1 so that its first doublings take the first
// 15 bits of the stream.

class Encoder {
 public:
  void Encode(uint16_t& p, bool bit) {
    while (range_ < 0x8000) Shift();
    const uint32_t bound = (range_ * p) >> 16;
    if (bit) {
      range_ = bound;
    } else {
      low_ += bound;
      range_ -= bound;
      if (low_ > 0xFFFF) {
        Carry();
        low_ &= 0xFFFF;
      }
    }
    Adapt(p, bit);
  }

  std::vector<uint8_t> Finish() {
    for (int i = 0; i < 16; ++i) Shift();
    std::vector<uint8_t> bytes((bits_.size() - 1 + 7) / 8, 0);
    for (size_t i = 1; i < bits_.size(); ++i) {
      if (bits_[i] != 0) bytes[(i - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((i - 1) % 8));
    }
    return bytes;
  }

 private:
  void Shift() {
    bits_.push_back(static_cast<uint8_t>((low_ >> 15) & 1));
    low_ = (low_ << 1) & 0xFFFF;
    range_ <<= 1;
  }
  // A carry out of low into the bits moved out: never into the integer part,
  // since the interval stays within [0, 1).
  void Carry() {
    size_t k = bits_.size();
    while (k > 1 && bits_[k - 1] != 0) bits_[--k] = 0;
    bits_[k - 1] = 1;
  }

  uint32_t low_ = 0;
  uint32_t range_ = 0x8000;
  std::vector<uint8_t> bits_;
};

class Decoder {
 public:
  explicit Decoder(std::span<const uint8_t> stream) : stream_(stream) {}

  // False when the stream ends before the bit.
  bool Decode(uint16_t& p, bool& bit) {
    while (range_ < 0x8000) {
      range_ <<= 1;
      bool next = (buffer_ & 0x80) != 0;
      buffer_ = static_cast<uint8_t>(buffer_ << 1);
      if (buffer_ == 0) {
        if (next_ == stream_.size()) return false;
        const uint8_t byte = stream_[next_++];
        next = (byte & 0x80) != 0;
        buffer_ = static_cast<uint8_t>(byte << 1 | 1);
      }
      code_ = ((code_ << 1) | (next ? 1 : 0)) & 0xFFFF;
    }
    const uint32_t bound = (range_ * p) >> 16;
    bit = code_ < bound;
    if (bit) {
      range_ = bound;
    } else {
      code_ -= bound;
      range_ -= bound;
    }
    Adapt(p, bit);
    return true;
  }

 private:
  std::span<const uint8_t> stream_;
  size_t next_ = 0;
  uint8_t buffer_ = 0x80;
  uint32_t code_ = 0x8000;
  uint32_t range_ = 1;
};

// --- Finding matches -------------------------------------------------------------

// A match of at least Length bytes at Offset; a position's candidates come in
// growing length and offset, each the nearest offset for its length.
struct Candidate {
  uint32_t Length;
  uint32_t Offset;
};

// Matches this long are taken as they come: no shorter length of them is
// weighed, and the next position takes the same match one shorter.
constexpr uint32_t NiceLength = 256;
// The most earlier positions looked at for one position.
constexpr int ChainLimit = 8192;

std::vector<std::vector<Candidate>> FindMatches(std::span<const uint8_t> data) {
  const size_t n = data.size();
  std::vector<std::vector<Candidate>> found(n);
  std::vector<int32_t> head(65536, -1);
  std::vector<int32_t> previous(n, -1);
  Candidate carried{0, 0};
  for (size_t i = 0; i + 1 < n; ++i) {
    const uint32_t limit = static_cast<uint32_t>(std::min(MaxMatchLength, n - i));
    if (carried.Length > NiceLength) {
      --carried.Length;
      found[i].push_back({std::min(carried.Length, limit), carried.Offset});
    } else {
      carried = {0, 0};
      uint32_t best = 1;
      int steps = 0;
      for (int32_t j = head[data[i] | data[i + 1] << 8]; j >= 0 && best < limit; j = previous[j]) {
        const size_t offset = i - static_cast<size_t>(j);
        if (offset > MaxOffset || ++steps > ChainLimit) break;
        if (data[j + best] != data[i + best]) continue;
        uint32_t length = 0;
        const size_t far = n - i;  // the whole rest, for the next positions
        while (length < far && data[j + length] == data[i + length]) ++length;
        if (length > best) {
          best = std::min(length, limit);
          found[i].push_back({best, static_cast<uint32_t>(offset)});
          if (length >= NiceLength) {
            carried = {length, static_cast<uint32_t>(offset)};
            break;
          }
        }
      }
    }
    const uint32_t hash = data[i] | data[i + 1] << 8;
    previous[i] = head[hash];
    head[hash] = static_cast<int32_t>(i);
  }
  return found;
}

// --- Parsing -------------------------------------------------------------------

// What each bit costs, in bits, from the probabilities seen in one parse.
struct Costs {
  std::array<std::array<float, 2>, Slots> Bit{};

  static Costs Flat() {
    Costs c;
    for (auto& b : c.Bit) b = {1.0f, 1.0f};
    return c;
  }

  static Costs From(const std::vector<Op>& ops, std::span<const uint8_t> data) {
    std::array<std::array<uint32_t, 2>, Slots> seen{};
    size_t position = 0;
    for (const Op& op : ops) {
      CodeOp(op, data, position, [&](int slot, bool bit) { ++seen[slot][bit ? 1 : 0]; });
      position += op.Length;
    }
    Costs c;
    for (int s = 0; s < Slots; ++s) {
      const double total = seen[s][0] + seen[s][1] + 0.8;
      for (int b = 0; b < 2; ++b) {
        c.Bit[s][b] = static_cast<float>(-std::log2((seen[s][b] + 0.4) / total));
      }
    }
    return c;
  }

  float Number(uint32_t value, int base) const {
    float cost = 0;
    CodeNumber(value, base, [&](int slot, bool bit) { cost += Bit[slot][bit ? 1 : 0]; });
    return cost;
  }
};

std::vector<Op> Parse(std::span<const uint8_t> data,
                      const std::vector<std::vector<Candidate>>& matches, const Costs& costs) {
  const size_t n = data.size();
  // The cost of a new offset, and of a length, once each.
  std::vector<float> offsetCost(std::min(n, MaxOffset) + 1, 0.0f);
  for (uint32_t offset = 1; offset < offsetCost.size(); ++offset) {
    offsetCost[offset] = costs.Number((offset - 1) / 2 + 1, OffsetSlots) +
                         costs.Bit[OffsetLowSlot][(offset - 1) & 1];
  }
  std::vector<float> lengthCost(std::min(n, MaxMatchLength) + 1, 0.0f);
  for (uint32_t length = MinMatchLength; length < lengthCost.size(); ++length) {
    lengthCost[length] = costs.Number(length - 1, LengthSlots);
  }

  struct Node {
    float Cost = std::numeric_limits<float>::infinity();
    uint32_t From = 0;
    Op Step;
  };
  std::vector<Node> nodes(n + 1);
  nodes[0].Cost = 0;
  auto relax = [&](size_t to, float cost, size_t from, const Op& step) {
    if (cost < nodes[to].Cost) nodes[to] = {cost, static_cast<uint32_t>(from), step};
  };

  for (size_t i = 0; i < n; ++i) {
    const float here = nodes[i].Cost;
    if (!std::isfinite(here)) continue;

    float literal = here + costs.Bit[IsMatchSlot][0];
    CodeLiteral(data[i], i, [&](int slot, bool bit) { literal += costs.Bit[slot][bit ? 1 : 0]; });
    relax(i + 1, literal, i, Op{});

    // Every length of each match up to NiceLength, and its full length.
    const float match = here + costs.Bit[IsMatchSlot][1];
    size_t low = MinMatchLength;
    for (const Candidate& c : matches[i]) {
      if (c.Length < low) continue;
      const float withOffset = match + offsetCost[c.Offset];
      const size_t top = std::min<size_t>(c.Length, NiceLength);
      for (size_t k = low; k <= top; ++k) {
        relax(i + k, withOffset + lengthCost[k], i, Op{static_cast<uint32_t>(k), c.Offset});
      }
      if (c.Length > top) {
        relax(i + c.Length, withOffset + lengthCost[c.Length], i, Op{c.Length, c.Offset});
      }
      low = c.Length + 1;
    }
  }

  std::vector<Op> ops;
  for (size_t i = n; i > 0; i = nodes[i].From) ops.push_back(nodes[i].Step);
  std::reverse(ops.begin(), ops.end());
  return ops;
}

Compressed Encode(const std::vector<Op>& ops, std::span<const uint8_t> data) {
  Compressed out;
  out.BitsPerByte.assign(data.size(), 0.0f);
  Probabilities p = FreshProbabilities();
  Encoder encoder;
  size_t position = 0;
  for (const Op& op : ops) {
    double bits = 0;
    CodeOp(op, data, position, [&](int slot, bool bit) {
      const double one = p[slot] / 65536.0;
      bits -= std::log2(bit ? one : 1 - one);
      encoder.Encode(p[slot], bit);
    });
    for (size_t k = position; k < position + op.Length && k < data.size(); ++k) {
      out.BitsPerByte[k] = static_cast<float>(bits / op.Length);
    }
    position += op.Length;
  }
  out.Stream = encoder.Finish();
  return out;
}

constexpr int ParseRounds = 6;

}  // namespace

std::vector<uint8_t> EncodeSteps(std::span<const Step> steps, std::span<const uint8_t> data) {
  return Encode(std::vector<Op>(steps.begin(), steps.end()), data).Stream;
}

Compressed Compress(std::span<const uint8_t> data) {
  const std::vector<std::vector<Candidate>> matches = FindMatches(data);
  Costs costs = Costs::Flat();
  Compressed best;
  for (int round = 0; round < ParseRounds; ++round) {
    const std::vector<Op> ops = Parse(data, matches, costs);
    Compressed attempt = Encode(ops, data);
    if (round == 0 || attempt.Stream.size() < best.Stream.size()) best = std::move(attempt);
    costs = Costs::From(ops, data);
  }
  return best;
}

bool Decompress(std::span<const uint8_t> stream, size_t size, std::vector<uint8_t>& out,
                std::string& error) {
  out.clear();
  out.reserve(std::min(size, MaxComImage));
  Probabilities p = FreshProbabilities();
  Decoder decoder(stream);
  bool ended = false;
  auto bit = [&](int slot) {
    bool b = false;
    if (!decoder.Decode(p[slot], b)) ended = true;
    return b;
  };
  // A number of up to 16 bits; 0 when it has more.
  auto number = [&](int base) -> uint32_t {
    uint32_t value = 1;
    for (int k = 0; bit(base + 2 * k); ++k) {
      if (k + 1 == NumberPairs) return 0;
      value = value * 2 + (bit(base + 2 * k + 1) ? 1 : 0);
    }
    return value;
  };
  auto fail = [&](const std::string& what) {
    error = "the stream " + what + " at byte " + std::to_string(out.size());
    return false;
  };

  while (out.size() < size) {
    const bool isMatch = bit(IsMatchSlot);
    if (ended) return fail("ends");
    if (!isMatch) {
      uint32_t node = 2 + (out.size() & 1);
      while (node < 512) node = node * 2 + (bit(LiteralSlots + static_cast<int>(node) - 2) ? 1 : 0);
      if (ended) return fail("ends");
      out.push_back(static_cast<uint8_t>(node));
      continue;
    }
    const uint32_t high = number(OffsetSlots);
    if (high == 0) return fail("has an offset of more than 16 bits");
    const uint32_t offset = high * 2 - 1 + (bit(OffsetLowSlot) ? 1 : 0);
    const uint32_t count = number(LengthSlots);
    if (ended) return fail("ends");
    if (offset > MaxOffset) return fail("has an offset of more than 16 bits");
    if (count == 0 || count + 1 > MaxMatchLength) return fail("has a length of more than 16 bits");
    const uint32_t length = count + 1;
    if (offset > out.size()) return fail("reaches back before the start");
    if (length > size - out.size()) return fail("runs past the end");
    for (uint32_t k = 0; k < length; ++k) out.push_back(out[out.size() - offset]);
  }
  return true;
}

// --- Packed .COM files -----------------------------------------------------------

namespace {

constexpr uint32_t LoadOffset = 0x100;
constexpr uint32_t Segment = 0x10000;

uint16_t Word(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Where the parts lie at run time, from the image size and the stream's.
struct Layout {
  uint32_t Tail = 0;    // where the tail and the stream are moved
  uint32_t End = 0;     // the end of what was moved
  uint32_t Needed = 0;  // the bytes of the segment the unpacking needs
};

Layout PlaceParts(size_t imageBytes, size_t streamBytes) {
  const uint32_t head = static_cast<uint32_t>(Stub.Head.size());
  const uint32_t moved = static_cast<uint32_t>(Stub.Tail.size() + streamBytes);
  Layout layout;
  // Above the image and the work area, and above the file as loaded, so
  // that the move (forwards) and the unpacking overwrite nothing they need.
  layout.Tail = std::max<uint32_t>(LoadOffset + static_cast<uint32_t>(imageBytes) + Stub.WorkBytes,
                                   LoadOffset + head + moved);
  layout.Tail = (layout.Tail + 1) & ~1u;
  layout.End = layout.Tail + moved;
  layout.Needed = layout.End + StackReserve;
  return layout;
}

// The stub's words that hold the tail's address, in the file: the head's at
// their offset, the tail's after the head.
template <class Each>
void EachRelocation(Each&& each) {
  const size_t head = Stub.Head.size();
  for (uint16_t at : Stub.HeadAdd) each(at, true);
  for (uint16_t at : Stub.TailAdd) each(head + at, true);
  for (uint16_t at : Stub.TailSubtract) each(head + at, false);
}

}  // namespace

std::span<const uint8_t> StubHead() { return Stub.Head; }
std::span<const uint8_t> StubTail() { return Stub.Tail; }

bool PackCom(std::span<const uint8_t> image, uint32_t programBytes, PackedCom& out,
             std::string& error) {
  if (image.empty()) {
    error = "the image is empty: there is no program to pack";
    return false;
  }
  if (image.size() > MaxComImage) {
    error = "the image is " + std::to_string(image.size()) + " bytes; a .COM file holds at most " +
            std::to_string(MaxComImage);
    return false;
  }
  if (Stub.WorkBytes != WorkVariableBytes + 2 * Slots) {
    error = "the unpacker's work area (" + std::to_string(Stub.WorkBytes) +
            " bytes) does not fit the model";
    return false;
  }
  Compressed compressed = Compress(image);
  const Layout layout = PlaceParts(image.size(), compressed.Stream.size());
  const uint32_t needed = std::max(layout.Needed, programBytes);
  if (needed > Segment) {
    error = "the image of " + std::to_string(image.size()) + " bytes, its " +
            std::to_string(compressed.Stream.size()) +
            " bytes packed and the unpacker's work need " + std::to_string(needed) +
            " bytes of the segment, more than its 65536";
    return false;
  }

  std::vector<uint8_t> file(Stub.Head.begin(), Stub.Head.end());
  file.insert(file.end(), Stub.Tail.begin(), Stub.Tail.end());
  file.insert(file.end(), compressed.Stream.begin(), compressed.Stream.end());
  EachRelocation([&](size_t at, bool add) {
    const uint32_t word = Word(file, at);
    PutWord(file, at, add ? word + layout.Tail : word - layout.Tail);
  });
  PutWord(file, Stub.NeedField, (needed + 15) / 16);
  PutWord(file, Stub.CountField,
          static_cast<uint32_t>(Stub.Tail.size() + compressed.Stream.size()));
  PutWord(file, Stub.Head.size() + Stub.EndField, LoadOffset + static_cast<uint32_t>(image.size()));

  out.File = std::move(file);
  out.StubBytes = Stub.Head.size() + Stub.Tail.size();
  out.StreamBytes = compressed.Stream.size();
  out.MemoryBytes = (needed + 15) / 16 * 16;
  out.BitsPerByte = std::move(compressed.BitsPerByte);
  return true;
}

uint32_t MemoryAskedFor(size_t imageBytes, size_t streamBytes, uint32_t programBytes) {
  const uint32_t needed = std::max(PlaceParts(imageBytes, streamBytes).Needed, programBytes);
  return (needed + 15) / 16 * 16;
}

bool UnpackCom(std::span<const uint8_t> file, ComContents& out, std::string& error) {
  const size_t head = Stub.Head.size();
  const size_t stub = head + Stub.Tail.size();
  if (file.size() < stub) {
    error = "it is " + std::to_string(file.size()) + " bytes, shorter than the unpacker's " +
            std::to_string(stub);
    return false;
  }
  // The unpacker as made here, with the tail at the address its first
  // relocation gives, and the fields as they stand.
  std::vector<uint8_t> expected(Stub.Head.begin(), Stub.Head.end());
  expected.insert(expected.end(), Stub.Tail.begin(), Stub.Tail.end());
  const uint32_t tail =
      static_cast<uint16_t>(Word(file, Stub.HeadAdd[0]) - Word(expected, Stub.HeadAdd[0]));
  EachRelocation([&](size_t at, bool add) {
    const uint32_t word = Word(expected, at);
    PutWord(expected, at, add ? word + tail : word - tail);
  });
  for (size_t at : {size_t{Stub.NeedField}, size_t{Stub.CountField}, head + Stub.EndField}) {
    expected[at] = file[at];
    expected[at + 1] = file[at + 1];
  }
  if (!std::equal(expected.begin(), expected.end(), file.begin())) {
    error = "it does not begin with this packer's unpacker";
    return false;
  }

  const uint32_t paragraphs = Word(file, Stub.NeedField);
  const uint32_t moved = Word(file, Stub.CountField);
  const uint32_t end = Word(file, head + Stub.EndField);
  if (moved != file.size() - head) {
    error = "its unpacker moves " + std::to_string(moved) + " bytes, but " +
            std::to_string(file.size() - head) + " follow the head";
    return false;
  }
  if (end < LoadOffset) {
    error = "its image ends at " + std::to_string(end) + ", before it begins at 256";
    return false;
  }
  const size_t imageBytes = end - LoadOffset;
  const size_t streamBytes = file.size() - stub;
  const Layout layout = PlaceParts(imageBytes, streamBytes);
  if (tail != layout.Tail || paragraphs * 16 < layout.Needed || paragraphs > Segment / 16) {
    error = "its parts are not where its sizes put them";
    return false;
  }
  out.MemoryBytes = paragraphs * 16;
  out.StreamBytes = streamBytes;
  return Decompress(file.subspan(stub), imageBytes, out.Image, error);
}

}  // namespace pack
