// The 240-column virtual screen holding the picture.
#pragma once

// Mode 03h, 8-dot characters on VGA, the cursor out of sight, 240-cell text rows
// and the whole picture in text memory.
void SetupVirtualScreen();
