/*
 * Runs the intro from adapter check to process exit: sets the scroll limit, hooks the keyboard
 * interrupt around the scroller, then prints the credits.
 */
#include "app/run_intro.h"

#include "app/adapter_check.h"
#include "display/virtual_screen.h"
#include "input/keyboard.h"
#include "platform/platform.h"
#include "scroller/run_scroller.h"
#include "scroller/scroller_state.h"

namespace {

constexpr uint8_t KeyboardVector = 0x09;

const char RefusalLine[] = "U dont have even an EGA?!?!?!! Go and lame somewhere else!";

}  // namespace

#ifdef INTRO_PICTURE_SECTION
__attribute__((section("intro_credits")))
#endif
const char IntroCredits[CreditLines][CreditLineBytes] = {
    "iNTRO cODING bY vELMORIS / mOLK!",
    "gFX dESIGN bY wINTERBY qUOLL / rAVIX!",
};

void RunIntro() {
  if (!EgaPresent()) {
    platform::WriteConsoleLine(RefusalLine);
    // Nothing is hooked yet, so this exit has no vector to restore.
    platform::ExitProcess(0);
  }

  // The furthest scroll in 8-dot steps, counted from 0: 240 columns with 80 on screen would give
  // 160 * 8 - 1 = 1279.
  Scroller.MaxScroll = VirtualColumns;
  Scroller.MaxScroll = static_cast<int16_t>(Scroller.MaxScroll - ScreenColumns);
  Scroller.MaxScroll = static_cast<int16_t>(Scroller.MaxScroll * 8);
  Scroller.MaxScroll = static_cast<int16_t>(Scroller.MaxScroll - 1);

  Scroller.SavedKeyboardVector = platform::DosGetVector(KeyboardVector);
  platform::DosSetVector(KeyboardVector, platform::KeyboardInterruptEntry());

  RunScroller();

  // DOS does not restore this vector at exit; left hooked, the next key would jump into freed
  // memory.
  platform::DosSetVector(KeyboardVector, Scroller.SavedKeyboardVector);
  platform::WriteConsoleLine(IntroCredits[0]);
  platform::WriteConsoleLine(IntroCredits[1]);
  platform::ExitProcess(0);
}
