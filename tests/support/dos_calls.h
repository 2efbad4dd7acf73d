// The DOS and real-mode helpers the test programs (STATE.COM, INJECT.COM,
// PROBE.COM) share: inline, so each program keeps only what it uses.
#pragma once

#include <stdint.h>

namespace dos_calls {

inline uint16_t CodeSegment() {
  uint16_t segment;
  asm("mov %%cs, %0" : "=r"(segment));
  return segment;
}

// Writes a '$'-terminated text through DOS (function 09h).
inline void Print(const char* text) {
  asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x0900)), "d"(text) : "memory", "cc");
}

// Says why, and ends the program with exit code 1.
[[noreturn]] inline void Fail(const char* text) {
  Print(text);
  asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4c01)));
  __builtin_unreachable();
}

struct Far {
  uint16_t Offset, Segment;
};

inline Far GetVector(uint8_t vector) {
  uint16_t offset, segment;
  asm volatile("pushw %%es\n\tint $0x21\n\tmov %%es, %1\n\tpopw %%es"
               : "=b"(offset), "=r"(segment)
               : "a"(static_cast<uint16_t>(0x3500 | vector))
               : "cc");
  return Far{offset, segment};
}

inline void SetVector(uint8_t vector, uint16_t offset, uint16_t segment) {
  asm volatile("pushw %%ds\n\tmov %2, %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "a"(static_cast<uint16_t>(0x2500 | vector)), "d"(offset), "r"(segment)
               : "memory", "cc");
}

inline uint8_t PeekByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("pushw %%ds\n\tmov %1, %%ds\n\tmovb (%2), %0\n\tpopw %%ds"
               : "=q"(value)
               : "r"(segment), "b"(offset)
               : "memory");
  return value;
}

inline uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(PeekByte(segment, offset) |
                               PeekByte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

// The command line from the PSP, zero-terminated in place of its CR.
inline char* CommandLine() {
  char* tail;
  asm("mov $0x81, %0" : "=r"(tail));
  uint8_t length;
  asm volatile("movb 0x80, %0" : "=q"(length));
  tail[length] = 0;
  return tail;
}

inline char* SkipBlanks(char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// The next word, zero-terminated; an empty word at the end of the line.
inline char* NextWord(char*& p) {
  p = SkipBlanks(p);
  char* word = p;
  while (*p != 0 && *p != ' ' && *p != '\t') ++p;
  if (*p != 0) *p++ = 0;
  return word;
}

}  // namespace dos_calls
