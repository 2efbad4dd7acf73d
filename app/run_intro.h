#pragma once

// The intro from its first step to the process exit. Never returns.
[[noreturn]] void RunIntro();
