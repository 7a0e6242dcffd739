// Which key and which mouse button does what in a window with a web view,
// whatever the keyboard layout and whichever lock keys are on; and that the
// window's own keys and the view's never claim the same key.
#include <gtest/gtest.h>

#include "helpers/window_keys.h"
#include "webview/view_keys.h"

namespace lorvane {
namespace {

// One table of key presses drives two tests: the first wants viewKeyAction to give each row's
// action, the second feeds the rows that have an action to windowKeyAction and wants none back. A
// row added to the table is therefore checked against both functions. Mouse buttons go through
// viewButtonAction in a test without a table. The tests share only constants, so their order does
// not matter.
struct KeyCase {
  const char* what;
  guint keyval;
  // The same key read as Latin and unshifted: the Cyrillic row has Cyrillic_ka as keyval and r
  // here, the US plus row has plus and equal.
  guint latinKeyval;
  // Masks joined with | become a plain integer, which C++ does not turn back into GdkModifierType
  // by itself; hence the cast at each call.
  int state;
  ViewKeyAction expected;
};

constexpr int kCtrl = GDK_CONTROL_MASK;
constexpr int kShift = GDK_SHIFT_MASK;
constexpr int kAlt = GDK_MOD1_MASK;
// Num Lock has no mask of its own in GDK; by X11 custom it sits on Mod2.
constexpr int kNumLock = GDK_MOD2_MASK;

// The case of a letter cannot decide: Ctrl+Shift+R and Ctrl+R with Caps Lock both arrive as R and
// r, and only the state tells reloadBypassingCache from reload. Rows that expect none mark the
// limits, such as a further Alt or a missing Ctrl.
const KeyCase kCases[] = {
    {"Alt+Left goes back", GDK_KEY_Left, GDK_KEY_Left, kAlt, ViewKeyAction::back},
    {"Alt+Left on the keypad", GDK_KEY_KP_Left, GDK_KEY_KP_Left, kAlt, ViewKeyAction::back},
    {"Alt+Right goes forward", GDK_KEY_Right, GDK_KEY_Right, kAlt, ViewKeyAction::forward},
    {"the keyboard's Back key", GDK_KEY_Back, GDK_KEY_Back, 0, ViewKeyAction::back},
    {"the keyboard's Forward key", GDK_KEY_Forward, GDK_KEY_Forward, 0, ViewKeyAction::forward},
    {"Left alone moves the caret", GDK_KEY_Left, GDK_KEY_Left, 0, ViewKeyAction::none},
    {"Ctrl+Left moves by words", GDK_KEY_Left, GDK_KEY_Left, kCtrl, ViewKeyAction::none},
    {"Alt+Shift+Left is not back", GDK_KEY_Left, GDK_KEY_Left, kAlt | kShift, ViewKeyAction::none},

    {"Ctrl+R reloads", GDK_KEY_r, GDK_KEY_r, kCtrl, ViewKeyAction::reload},
    {"Ctrl+R with Caps Lock on", GDK_KEY_R, GDK_KEY_r, kCtrl | GDK_LOCK_MASK, ViewKeyAction::reload},
    {"Ctrl+R with Num Lock on", GDK_KEY_r, GDK_KEY_r, kCtrl | kNumLock, ViewKeyAction::reload},
    {"Ctrl+R on a Cyrillic layout", GDK_KEY_Cyrillic_ka, GDK_KEY_r, kCtrl, ViewKeyAction::reload},
    {"F5 reloads", GDK_KEY_F5, GDK_KEY_F5, 0, ViewKeyAction::reload},
    {"the keyboard's Reload key", GDK_KEY_Reload, GDK_KEY_Reload, 0, ViewKeyAction::reload},
    {"Ctrl+Shift+R bypasses the cache", GDK_KEY_R, GDK_KEY_r, kCtrl | kShift, ViewKeyAction::reloadBypassingCache},
    {"Shift+F5 bypasses the cache", GDK_KEY_F5, GDK_KEY_F5, kShift, ViewKeyAction::reloadBypassingCache},
    {"Ctrl+F5 bypasses the cache", GDK_KEY_F5, GDK_KEY_F5, kCtrl, ViewKeyAction::reloadBypassingCache},
    {"R alone is typing", GDK_KEY_r, GDK_KEY_r, 0, ViewKeyAction::none},
    {"Ctrl+Alt+R is not reload", GDK_KEY_r, GDK_KEY_r, kCtrl | kAlt, ViewKeyAction::none},

    {"Ctrl+plus as typed on a US layout (shifted)", GDK_KEY_plus, GDK_KEY_equal, kCtrl | kShift,
     ViewKeyAction::zoomIn},
    {"Ctrl+plus where plus is unshifted", GDK_KEY_plus, GDK_KEY_plus, kCtrl, ViewKeyAction::zoomIn},
    {"Ctrl+=", GDK_KEY_equal, GDK_KEY_equal, kCtrl, ViewKeyAction::zoomIn},
    {"Ctrl and the keypad's plus", GDK_KEY_KP_Add, GDK_KEY_KP_Add, kCtrl | kNumLock, ViewKeyAction::zoomIn},
    {"Ctrl+minus", GDK_KEY_minus, GDK_KEY_minus, kCtrl, ViewKeyAction::zoomOut},
    {"Ctrl and the keypad's minus", GDK_KEY_KP_Subtract, GDK_KEY_KP_Subtract, kCtrl, ViewKeyAction::zoomOut},
    {"Ctrl+0", GDK_KEY_0, GDK_KEY_0, kCtrl, ViewKeyAction::zoomReset},
    {"Ctrl and the keypad's 0", GDK_KEY_KP_0, GDK_KEY_KP_0, kCtrl | kNumLock, ViewKeyAction::zoomReset},
    {"plus alone is typing", GDK_KEY_plus, GDK_KEY_plus, kShift, ViewKeyAction::none},
    {"0 alone is typing", GDK_KEY_0, GDK_KEY_0, 0, ViewKeyAction::none},
    {"Ctrl+Alt+plus is not zoom", GDK_KEY_plus, GDK_KEY_plus, kCtrl | kAlt, ViewKeyAction::none},
    {"Ctrl+1 is the page's", GDK_KEY_1, GDK_KEY_1, kCtrl, ViewKeyAction::none},
};

TEST(ViewKeysTest, KeysMapToTheirActions) {
  for (const auto& c : kCases) {
    EXPECT_EQ(viewKeyAction(c.keyval, c.latinKeyval, static_cast<GdkModifierType>(c.state)), c.expected) << c.what;
  }
}

// Both tables see every key press of the main window: a key in both would
// do two things at once.
TEST(ViewKeysTest, NoKeyIsAlsoAWindowKey) {
  for (const auto& c : kCases) {
    // Keys the view leaves alone may belong to the window, so they prove nothing here.
    if (c.expected == ViewKeyAction::none) continue;
    // The window's answer can depend on the phase, as it does for F11, so a clash in either one
    // counts.
    for (bool working : {false, true}) {
      EXPECT_EQ(windowKeyAction(c.keyval, c.latinKeyval, static_cast<GdkModifierType>(c.state), working),
                WindowKeyAction::none)
          << c.what;
    }
  }
}

TEST(ViewKeysTest, MouseButtonsEightAndNineGoBackAndForward) {
  EXPECT_EQ(viewButtonAction(8), ViewKeyAction::back);
  EXPECT_EQ(viewButtonAction(9), ViewKeyAction::forward);
  // Buttons 1 to 3 are the ordinary left, middle and right; 10 would catch a check that takes
  // everything from 8 up.
  for (guint button : {1u, 2u, 3u, 10u}) EXPECT_EQ(viewButtonAction(button), ViewKeyAction::none) << button;
}

}  // namespace
}  // namespace lorvane
