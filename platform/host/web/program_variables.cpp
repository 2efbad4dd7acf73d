// The page's build: the linker (wasm-ld) gives sections no __start_/__stop_
// bounds, so the program's variables cannot be found here to be cleared. They
// need not be: the page gives every run a module instance of its own, whose
// memory starts as the module's image, every program variable zero, as a fresh
// load of the program leaves it. A second run in one instance would find them
// as the first left them, and is refused.
#include "platform/host/program_variables.h"

namespace host {

bool ClearProgramVariables() {
  static bool used = false;
  if (used) return false;
  used = true;
  return true;
}

}  // namespace host
