#include "platform/host/program_variables.h"

#include <cstring>

// The linker gives a section whose name is an identifier its bounds.
extern "C" char __start_intro_bss[];
extern "C" char __stop_intro_bss[];

namespace host {

bool ClearProgramVariables() {
  std::memset(__start_intro_bss, 0, static_cast<size_t>(__stop_intro_bss - __start_intro_bss));
  return true;
}

}  // namespace host
