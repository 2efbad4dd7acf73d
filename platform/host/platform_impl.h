// The host build's platform: every operation goes to the emulated PC.
#pragma once

#include <stdint.h>

namespace host {
// The declarations below use platform::EgaInformation and platform::FarPointer, which this header
// does not declare, so both must be complete before it is included.
uint8_t PortIn8(uint16_t port);
void PortOut8(uint16_t port, uint8_t value);
uint16_t PortIn16(uint16_t port);
void PortOut16(uint16_t port, uint16_t value);
void SetInterruptFlag(bool enabled);
void VideoSetMode(uint8_t mode);
void VideoSetCursor(uint8_t page, uint8_t row, uint8_t column);
platform::EgaInformation VideoEgaInformation();
uint8_t VideoDisplayCombination();
void VideoSetBlinking(uint8_t blink);
// Taken by reference, so the host side gets the byte's address and not just its value.
uint8_t ImageByte(const uint8_t& byte);
platform::FarPointer DosGetVector(uint8_t vector);
void DosSetVector(uint8_t vector, platform::FarPointer handler);
void ConsoleWriteLine(const char* text);
[[noreturn]] void ProcessExit(uint8_t code);
// The length counts 16-bit words, one per text cell: an 80 x 25 screen is 2000.
void CopyToTextMemory(const void* cells, uint16_t words);
platform::FarPointer KeyboardEntry();
}  // namespace host

namespace platform {
inline uint8_t InByte(uint16_t port) { return host::PortIn8(port); }
inline void OutByte(uint16_t port, uint8_t value) { host::PortOut8(port, value); }
inline uint16_t InWord(uint16_t port) { return host::PortIn16(port); }
inline void OutWord(uint16_t port, uint16_t value) { host::PortOut16(port, value); }
// This and EnableInterrupts pass a plain off or on and keep no nesting count.
inline void DisableInterrupts() { host::SetInterruptFlag(false); }
inline void EnableInterrupts() { host::SetInterruptFlag(true); }
inline void BiosSetVideoMode(uint8_t mode) { host::VideoSetMode(mode); }
inline void BiosSetCursorPosition(uint8_t page, uint8_t row, uint8_t col) {
  // All three arguments have the same type, so the compiler would not notice a swapped row and
  // column.
  host::VideoSetCursor(page, row, col);
}
inline EgaInformation BiosEgaInformation() { return host::VideoEgaInformation(); }
inline uint8_t BiosDisplayCombination() { return host::VideoDisplayCombination(); }
inline void BiosSetBlinking(uint8_t blink) { host::VideoSetBlinking(blink); }
inline uint8_t ReadImageByte(const uint8_t& byte) { return host::ImageByte(byte); }
// The host:: prefix is essential where both namespaces share a name: without it the wrapper would
// call itself without end.
inline FarPointer DosGetVector(uint8_t vector) { return host::DosGetVector(vector); }
inline void DosSetVector(uint8_t vector, FarPointer handler) {
  host::DosSetVector(vector, handler);
}
inline void WriteConsoleLine(const char* text) { host::ConsoleWriteLine(text); }
// Promises not to return, which holds only as long as host::ProcessExit does not.
[[noreturn]] inline void ExitProcess(uint8_t code) { host::ProcessExit(code); }
inline void CopyToTextMemory(const void* cells, uint16_t words) {
  host::CopyToTextMemory(cells, words);
}
inline FarPointer KeyboardInterruptEntry() { return host::KeyboardEntry(); }
}  // namespace platform
