// The 240-column virtual screen holding the picture.
#pragma once

#include <stdint.h>

// The screen geometry, in character cells: text rows of 240 cells (the whole
// width of the picture) of which 80 show at a time, 25 rows.
constexpr int16_t VirtualColumns = 240;
constexpr int16_t ScreenColumns = 80;
constexpr int16_t ScreenRows = 25;

// Mode 03h, 8-dot characters on VGA, the cursor out of sight, 240-cell text rows
// and the whole picture in text memory.
void SetupVirtualScreen();
