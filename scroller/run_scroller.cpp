/*
 * Each turn steps the motion, presents the result and only then tests for quit, so the frame in
 * which Esc arrives is still shown.
 */
#include "scroller/run_scroller.h"

#include "display/adapter.h"
#include "display/present.h"
#include "display/virtual_screen.h"
#include "platform/platform.h"
#include "scroller/motion.h"
#include "scroller/scroller_state.h"

void RunScroller() {
  SetupVirtualScreen();
  for (;;) {
    StepMotion(Scroller);
    PresentFrame(Scroller.ScrollPos);
    if (Scroller.QuitRequested == 1) {
      break;
    }
  }
  platform::BiosSetVideoMode(vga::TextMode);
}
