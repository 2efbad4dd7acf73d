#pragma once

// Sets up the virtual screen, turns the frame loop until Esc, then sets text
// mode 03h again.
void RunScroller();
