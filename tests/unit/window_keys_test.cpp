// Which key does what in the main window, whatever the keyboard layout and
// whichever lock keys are on.
#include <gtest/gtest.h>

#include "helpers/window_keys.h"

namespace lorvane {
namespace {

// Each row gives windowKeyAction a key press and the phase of the window, and the loop compares
// the answer with the row's action. Quit and close are expected in both phases, full screen only
// in the working one. A further Shift, Alt or Ctrl turns a known key into none, while the lock
// keys change nothing.
struct KeyCase {
  const char* what;
  guint keyval;
  guint latinKeyval;
  int state;
  // False stands for the launch phase.
  bool workingPhase;
  WindowKeyAction expected;
};

constexpr int kCtrl = GDK_CONTROL_MASK;

TEST(WindowKeysTest, KeysMapToTheirActions) {
  // Caps Lock and Shift both turn q into Q while latinKeyval stays q, so the state alone separates
  // quit from none in those two rows.
  const KeyCase cases[] = {
      {"Ctrl+Q quits", GDK_KEY_q, GDK_KEY_q, kCtrl, true, WindowKeyAction::quit},
      {"Ctrl+Q quits in the launch phase too", GDK_KEY_q, GDK_KEY_q, kCtrl, false, WindowKeyAction::quit},
      {"Ctrl+Q with Caps Lock on", GDK_KEY_Q, GDK_KEY_q, kCtrl | GDK_LOCK_MASK, true, WindowKeyAction::quit},
      {"Ctrl+Q with Num Lock on", GDK_KEY_q, GDK_KEY_q, kCtrl | GDK_MOD2_MASK, true, WindowKeyAction::quit},
      {"Ctrl+Q on a Cyrillic layout", GDK_KEY_Cyrillic_shorti, GDK_KEY_q, kCtrl, true, WindowKeyAction::quit},
      {"Ctrl+Shift+Q is not quit", GDK_KEY_Q, GDK_KEY_q, kCtrl | GDK_SHIFT_MASK, true, WindowKeyAction::none},
      {"Ctrl+Alt+Q is not quit", GDK_KEY_q, GDK_KEY_q, kCtrl | GDK_MOD1_MASK, true, WindowKeyAction::none},
      {"Q alone is typing", GDK_KEY_q, GDK_KEY_q, 0, true, WindowKeyAction::none},
      {"Ctrl+W closes", GDK_KEY_w, GDK_KEY_w, kCtrl, true, WindowKeyAction::close},
      {"Ctrl+W closes the launch window too", GDK_KEY_w, GDK_KEY_w, kCtrl, false, WindowKeyAction::close},
      {"Ctrl+W on a Greek layout", GDK_KEY_Greek_finalsmallsigma, GDK_KEY_w, kCtrl, true, WindowKeyAction::close},
      {"F11 toggles full screen while working", GDK_KEY_F11, GDK_KEY_F11, 0, true,
       WindowKeyAction::toggleFullScreen},
      {"F11 does nothing in the launch phase", GDK_KEY_F11, GDK_KEY_F11, 0, false, WindowKeyAction::none},
      {"Ctrl+F11 is not F11", GDK_KEY_F11, GDK_KEY_F11, kCtrl, true, WindowKeyAction::none},
      {"Ctrl+R is not a window key (the view reloads)", GDK_KEY_r, GDK_KEY_r, kCtrl, true, WindowKeyAction::none},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row, each
    // by its text.
    EXPECT_EQ(windowKeyAction(c.keyval, c.latinKeyval, static_cast<GdkModifierType>(c.state), c.workingPhase),
              c.expected)
        << c.what;
  }
}

}  // namespace
}  // namespace lorvane
