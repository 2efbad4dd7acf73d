// The program's variables (PROGRAM_VARIABLE), cleared before each run as a DOS
// start-up clears a .COM program's uninitialised data.
#pragma once

namespace host {

// Clears them; false where they cannot be cleared (the run must not start).
bool ClearProgramVariables();

}  // namespace host
