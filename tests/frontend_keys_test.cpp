// Host keys as scan code set 1, and the window's hotkeys kept from the emulated
// keyboard.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/host/frontend/key_map.h"
#include "tests/support/key_event_print.h"

namespace {

using frontend::Hotkey;
using frontend::KeyTranslator;
using pc::KeyEvent;
using pc::PressKey;
using pc::ReleaseKey;
using pc::SendBytes;
using Bytes = std::vector<uint8_t>;

// One row pairs a host key with its whole make code, the E0 prefix included. An empty Make means
// that MakeCode must return no bytes at all for that key.
struct MakeCase {
  SDL_Scancode Key;
  Bytes Make;
};

// Many rows come in pairs that share their last byte and differ only in the prefix: the keypad's 4
// gives 4B and the left arrow E0 4B, Enter gives 1C and the keypad's Enter E0 1C. A change that
// drops or adds a prefix therefore fails here, even though the key would still look nearly right.
TEST(ScanCodes, MakeCodesOfTheKeys) {
  const MakeCase cases[] = {
      {SDL_SCANCODE_ESCAPE, {0x01}},
      {SDL_SCANCODE_LEFT, {0xE0, 0x4B}},
      {SDL_SCANCODE_RIGHT, {0xE0, 0x4D}},
      {SDL_SCANCODE_UP, {0xE0, 0x48}},
      {SDL_SCANCODE_DOWN, {0xE0, 0x50}},
      {SDL_SCANCODE_KP_4, {0x4B}},
      {SDL_SCANCODE_KP_6, {0x4D}},
      {SDL_SCANCODE_KP_8, {0x48}},
      {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}},
      {SDL_SCANCODE_RETURN, {0x1C}},
      {SDL_SCANCODE_KP_DIVIDE, {0xE0, 0x35}},
      {SDL_SCANCODE_SLASH, {0x35}},
      {SDL_SCANCODE_LCTRL, {0x1D}},
      {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}},
      {SDL_SCANCODE_LALT, {0x38}},
      {SDL_SCANCODE_RALT, {0xE0, 0x38}},
      {SDL_SCANCODE_LSHIFT, {0x2A}},
      {SDL_SCANCODE_RSHIFT, {0x36}},
      {SDL_SCANCODE_A, {0x1E}},
      {SDL_SCANCODE_Q, {0x10}},
      {SDL_SCANCODE_M, {0x32}},
      {SDL_SCANCODE_1, {0x02}},
      {SDL_SCANCODE_0, {0x0B}},
      {SDL_SCANCODE_SPACE, {0x39}},
      {SDL_SCANCODE_F1, {0x3B}},
      {SDL_SCANCODE_F10, {0x44}},
      {SDL_SCANCODE_F11, {0x57}},
      {SDL_SCANCODE_F12, {0x58}},
      {SDL_SCANCODE_HOME, {0xE0, 0x47}},
      {SDL_SCANCODE_KP_7, {0x47}},
      {SDL_SCANCODE_DELETE, {0xE0, 0x53}},
      {SDL_SCANCODE_KP_PERIOD, {0x53}},
      {SDL_SCANCODE_NONUSBACKSLASH, {0x56}},
      // Keys the PC keyboard lacks, and the two with sequences of their own.
      {SDL_SCANCODE_F13, {}},
      {SDL_SCANCODE_AUDIOPLAY, {}},
      {SDL_SCANCODE_PRINTSCREEN, {}},
      {SDL_SCANCODE_PAUSE, {}},
  };
  // The loop uses EXPECT, so one wrong key does not hide the others, and SDL's name for the key
  // tells which row failed.
  for (const MakeCase& c : cases)
    EXPECT_EQ(frontend::MakeCode(c.Key), c.Make) << SDL_GetScancodeName(c.Key);
}

// The web page's keys arrive as KeyboardEvent.code names: the same keys as SDL's
// scancodes, with the same make codes.
TEST(ScanCodes, DomCodesNameTheSameKeysAsTheWindow) {
  // Each row ties three things together: the browser's name, the scancode it must turn into, and
  // the bytes that scancode must give. Print Screen and Pause need the right scancode although
  // their Make is empty, because KeyTranslator recognises them by scancode when it sends their
  // longer sequences.
  const struct {
    const char* Code;
    SDL_Scancode Same;
    Bytes Make;
  } cases[] = {
      {"Escape", SDL_SCANCODE_ESCAPE, {0x01}},
      {"ArrowLeft", SDL_SCANCODE_LEFT, {0xE0, 0x4B}},
      {"ArrowRight", SDL_SCANCODE_RIGHT, {0xE0, 0x4D}},
      {"ArrowUp", SDL_SCANCODE_UP, {0xE0, 0x48}},
      {"Numpad4", SDL_SCANCODE_KP_4, {0x4B}},
      {"Numpad6", SDL_SCANCODE_KP_6, {0x4D}},
      {"NumpadEnter", SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}},
      {"Enter", SDL_SCANCODE_RETURN, {0x1C}},
      {"ControlLeft", SDL_SCANCODE_LCTRL, {0x1D}},
      {"AltRight", SDL_SCANCODE_RALT, {0xE0, 0x38}},
      {"KeyA", SDL_SCANCODE_A, {0x1E}},
      {"KeyM", SDL_SCANCODE_M, {0x32}},
      {"Digit0", SDL_SCANCODE_0, {0x0B}},
      {"Backquote", SDL_SCANCODE_GRAVE, {0x29}},
      {"IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH, {0x56}},
      {"F12", SDL_SCANCODE_F12, {0x58}},
      {"ContextMenu", SDL_SCANCODE_APPLICATION, {0xE0, 0x5D}},
      // Sequences of their own, sent by the translator.
      {"PrintScreen", SDL_SCANCODE_PRINTSCREEN, {}},
      {"Pause", SDL_SCANCODE_PAUSE, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frontend::KeyFromDomCode(c.Code), c.Same) << c.Code;
    // This goes the whole way from name to bytes, as a key from the page does, so the name table
    // and the make code table are also checked against each other.
    EXPECT_EQ(frontend::MakeCode(frontend::KeyFromDomCode(c.Code)), c.Make) << c.Code;
  }
  // An unknown name gives 0, which is SDL_SCANCODE_UNKNOWN. The match is exact in case: ArrowLeft
  // is found above, but arrowleft is not. F13 is refused although SDL has a scancode for it, in
  // line with its empty make code in the test before.
  for (const char* unknown : {"F13", "Lang1", "", "arrowleft", "MediaPlayPause"})
    EXPECT_EQ(frontend::KeyFromDomCode(unknown), 0) << unknown;
  // A null name is answered like an unknown one, so a caller need not test for it first.
  EXPECT_EQ(frontend::KeyFromDomCode(nullptr), 0);
}

// The arguments of one call to KeyTranslator::Key. Repeat marks the host's own auto-repeat; a
// second press without that mark is a different input, and the last row of the table below covers
// it.
struct Event {
  SDL_Scancode Key;
  bool Down;
  bool Repeat = false;
};

// Actions and Hotkeys hold what the whole sequence produces, in order, not what each event
// produces. A row therefore fixes the order of the output but not the event at which an action was
// sent.
struct SequenceCase {
  const char* Name;
  std::vector<Event> Events;
  std::vector<pc::KeyEvent> Actions;
  std::vector<Hotkey> Hotkeys;  // the hotkeys returned, in order
  bool RunKeys = true;          // the window's translator (the page's has no run keys)
};

// Ctrl or Alt going down is held back until a later event decides what it belongs to. If a hotkey
// follows, the keyboard sees neither key; if another key follows, the modifier is sent first. Ctrl
// with C thus gives press 1D, press 2E, release 2E, release 1D, while Ctrl with F5 gives no action
// and one Screenshot.
TEST(ScanCodes, KeyEventsBecomeKeyboardActions) {
  constexpr auto Right = SDL_SCANCODE_RIGHT;
  // Both sides are named because the rows use either one for the hotkeys, while their bytes
  // differ: left Ctrl is 1D, right Ctrl E0 1D.
  constexpr auto LAlt = SDL_SCANCODE_LALT;
  constexpr auto RAlt = SDL_SCANCODE_RALT;
  constexpr auto LCtrl = SDL_SCANCODE_LCTRL;
  constexpr auto RCtrl = SDL_SCANCODE_RCTRL;
  // A swallowed press takes its release with it, even when the modifier comes up first; otherwise
  // the PC would get a break code for a key it never saw go down. In the same way, a modifier that
  // was sent must have its release sent. Pause has no separate release: its single SendBytes holds
  // make and break together, the break bytes being the make bytes plus 80h, as 1D and 9D, 45 and
  // C5.
  const SequenceCase cases[] = {
      {"held arrow: host repeats dropped",
       {{Right, true}, {Right, true, true}, {Right, true, true}, {Right, false}},
       {pc::PressKey({0xE0, 0x4D}), pc::ReleaseKey({0xE0, 0x4D})},
       {}},
      {"Alt+Enter is the window's",
       {{LAlt, true}, {SDL_SCANCODE_RETURN, true}, {SDL_SCANCODE_RETURN, false}, {LAlt, false}},
       {},
       {Hotkey::ToggleFullscreen}},
      {"right Alt with the keypad's Enter, twice",
       {{RAlt, true},
        {SDL_SCANCODE_KP_ENTER, true},
        {SDL_SCANCODE_KP_ENTER, false},
        {SDL_SCANCODE_KP_ENTER, true},
        {SDL_SCANCODE_KP_ENTER, false},
        {RAlt, false}},
       {},
       {Hotkey::ToggleFullscreen, Hotkey::ToggleFullscreen}},
      {"Ctrl+F5 is the window's",
       {{LCtrl, true}, {SDL_SCANCODE_F5, true}, {SDL_SCANCODE_F5, false}, {LCtrl, false}},
       {},
       {Hotkey::Screenshot}},
      {"Ctrl+F5 with the F5 held past the Ctrl",
       {{RCtrl, true}, {SDL_SCANCODE_F5, true}, {RCtrl, false}, {SDL_SCANCODE_F5, false}},
       {},
       {Hotkey::Screenshot}},
      {"Ctrl+Alt+F5 starts or stops a recording; none of it reaches the keyboard",
       {{LCtrl, true},
        {LAlt, true},
        {SDL_SCANCODE_F5, true},
        {SDL_SCANCODE_F5, false},
        {LAlt, false},
        {LCtrl, false}},
       {},
       {Hotkey::Record}},
      {"Ctrl+F6 does the same",
       {{RCtrl, true}, {SDL_SCANCODE_F6, true}, {SDL_SCANCODE_F6, false}, {RCtrl, false}},
       {},
       {Hotkey::Record}},
      {"Ctrl with another key reaches the keyboard first",
       {{LCtrl, true}, {SDL_SCANCODE_C, true}, {SDL_SCANCODE_C, false}, {LCtrl, false}},
       {pc::PressKey({0x1D}), pc::PressKey({0x2E}), pc::ReleaseKey({0x2E}), pc::ReleaseKey({0x1D})},
       {}},
      {"Alt alone is a tap when it comes up",
       {{LAlt, true}, {LAlt, true, true}, {LAlt, false}},
       {pc::PressKey({0x38}), pc::ReleaseKey({0x38})},
       {}},
      {"Enter without Alt is Enter; F5 without Ctrl is F5",
       {{SDL_SCANCODE_RETURN, true},
        {SDL_SCANCODE_RETURN, false},
        {SDL_SCANCODE_F5, true},
        {SDL_SCANCODE_F5, false}},
       {pc::PressKey({0x1C}), pc::ReleaseKey({0x1C}), pc::PressKey({0x3F}), pc::ReleaseKey({0x3F})},
       {}},
      {"Shift+F5 is not a hotkey",
       {{SDL_SCANCODE_LSHIFT, true}, {SDL_SCANCODE_F5, true}},
       {pc::PressKey({0x2A}), pc::PressKey({0x3F})},
       {}},
      {"Alt sent before a hotkey's key stays sent: only Enter is swallowed",
       {{LAlt, true},
        {Right, true},
        {SDL_SCANCODE_RETURN, true},
        {SDL_SCANCODE_RETURN, false},
        {Right, false},
        {LAlt, false}},
       {pc::PressKey({0x38}), pc::PressKey({0xE0, 0x4D}), pc::ReleaseKey({0xE0, 0x4D}),
        pc::ReleaseKey({0x38})},
       {Hotkey::ToggleFullscreen}},
      {"Pause alone, and Alt+Pause, pause the window's machine",
       {{SDL_SCANCODE_PAUSE, true},
        {SDL_SCANCODE_PAUSE, false},
        {LAlt, true},
        {SDL_SCANCODE_PAUSE, true},
        {SDL_SCANCODE_PAUSE, false},
        {LAlt, false}},
       {},
       {Hotkey::Pause, Hotkey::Pause}},
      {"without the run keys (the page) Pause and Ctrl+F9 to F12 are the PC's",
       {{SDL_SCANCODE_PAUSE, true},
        {SDL_SCANCODE_PAUSE, false},
        {LCtrl, true},
        {SDL_SCANCODE_F10, true},
        {SDL_SCANCODE_F10, false},
        {LCtrl, false}},
       {pc::SendBytes({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}), pc::PressKey({0x1D}),
        pc::PressKey({0x44}), pc::ReleaseKey({0x44}), pc::ReleaseKey({0x1D})},
       {},
       false},
      {"Ctrl+F9 to F12: pause, one frame, slower, faster",
       {{LCtrl, true},
        {SDL_SCANCODE_F9, true},
        {SDL_SCANCODE_F9, false},
        {SDL_SCANCODE_F10, true},
        {SDL_SCANCODE_F10, false},
        {SDL_SCANCODE_F11, true},
        {SDL_SCANCODE_F11, false},
        {SDL_SCANCODE_F12, true},
        {SDL_SCANCODE_F12, false},
        {LCtrl, false}},
       {},
       {Hotkey::Pause, Hotkey::Step, Hotkey::Slower, Hotkey::Faster}},
      {"Ctrl+F7: the x-ray view; F7 alone is the PC's",
       {{LCtrl, true},
        {SDL_SCANCODE_F7, true},
        {SDL_SCANCODE_F7, false},
        {LCtrl, false},
        {SDL_SCANCODE_F7, true}},
       {pc::PressKey({0x41})},
       {Hotkey::Xray}},
      {"F9 to F12 without Ctrl are the PC's",
       {{SDL_SCANCODE_F10, true}, {SDL_SCANCODE_F10, false}, {SDL_SCANCODE_F12, true}},
       {pc::PressKey({0x44}), pc::ReleaseKey({0x44}), pc::PressKey({0x58})},
       {}},
      {"an arrow held through a pause reaches the PC whole",
       {{Right, true}, {SDL_SCANCODE_PAUSE, true}, {SDL_SCANCODE_PAUSE, false}, {Right, false}},
       {pc::PressKey({0xE0, 0x4D}), pc::ReleaseKey({0xE0, 0x4D})},
       {Hotkey::Pause}},
      {"Ctrl+Pause is Break",
       {{RCtrl, true}, {SDL_SCANCODE_PAUSE, true}, {SDL_SCANCODE_PAUSE, false}, {RCtrl, false}},
       {pc::PressKey({0xE0, 0x1D}), pc::SendBytes({0xE0, 0x46, 0xE0, 0xC6}),
        pc::ReleaseKey({0xE0, 0x1D})},
       {}},
      {"Print Screen's make and break",
       {{SDL_SCANCODE_PRINTSCREEN, true}, {SDL_SCANCODE_PRINTSCREEN, false}},
       {pc::SendBytes({0xE0, 0x2A, 0xE0, 0x37}), pc::SendBytes({0xE0, 0xB7, 0xE0, 0xAA})},
       {}},
      {"a release without its press, a key the PC lacks",
       {{Right, false}, {SDL_SCANCODE_F13, true}, {SDL_SCANCODE_F13, false}},
       {},
       {}},
      {"a second press without a release is not a second make code",
       {{SDL_SCANCODE_KP_6, true}, {SDL_SCANCODE_KP_6, true}, {SDL_SCANCODE_KP_6, false}},
       {pc::PressKey({0x4D}), pc::ReleaseKey({0x4D})},
       {}},
  };
  for (const SequenceCase& c : cases) {
    // Each row needs a fresh translator, since several end with keys still down, such as Shift+F5,
    // and that state would leak into the next row.
    KeyTranslator translator(c.RunKeys);
    // Key appends to this vector, so it gathers the output of all the row's events.
    std::vector<pc::KeyEvent> actions;
    std::vector<Hotkey> hotkeys;
    for (const Event& e : c.Events) {
      // One call returns at most one hotkey, and None for the rest. With the keypad's Enter struck
      // twice under Alt, only the two presses of Enter return ToggleFullscreen; the other four
      // events give None and are left out.
      const Hotkey h = translator.Key(e.Key, e.Down, e.Repeat, actions);
      if (h != Hotkey::None) hotkeys.push_back(h);
    }
    EXPECT_EQ(actions, c.Actions) << c.Name;
    EXPECT_EQ(hotkeys, c.Hotkeys) << c.Name;
  }
}

// Without these releases, a key held while the window loses the keyboard would stay down in the
// emulated machine, as its real release may never arrive.
TEST(ScanCodes, LosingTheKeyboardReleasesWhatTheEmulatedKeyboardHolds) {
  KeyTranslator translator;
  std::vector<pc::KeyEvent> actions;
  translator.Key(SDL_SCANCODE_LCTRL, true, false, actions);
  // The arrow decides the waiting Ctrl, so both are now down for the emulated keyboard: 1D, then
  // E0 4B.
  translator.Key(SDL_SCANCODE_LEFT, true, false, actions);
  translator.Key(SDL_SCANCODE_LALT, true, false, actions);  // not sent yet
  // Drops the presses, so that the comparison sees only what ReleaseAll adds.
  actions.clear();
  translator.ReleaseAll(actions);
  // Alt's 38 must be missing, because its press was never sent. The order counts too: the arrow
  // comes up before the Ctrl that was pressed ahead of it.
  const std::vector<pc::KeyEvent> expected = {pc::ReleaseKey({0xE0, 0x4B}), pc::ReleaseKey({0x1D})};
  EXPECT_EQ(actions, expected);
  // The host's own releases that follow change nothing.
  actions.clear();
  // ReleaseAll must also forget the keys, or these late releases would send second break codes.
  // That includes the waiting Alt, whose release would otherwise come out as a tap, press and
  // release of 38, as in the row for Alt alone.
  translator.Key(SDL_SCANCODE_LEFT, false, false, actions);
  translator.Key(SDL_SCANCODE_LCTRL, false, false, actions);
  translator.Key(SDL_SCANCODE_LALT, false, false, actions);
  EXPECT_TRUE(actions.empty());
}

}  // namespace
