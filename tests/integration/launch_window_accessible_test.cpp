// What the launch window tells assistive technologies, read from the
// toolkit's accessibility objects (what the bus bridge hands on; the
// AccessibilityTest reads the same through the real bus).
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "helpers/window_helper.h"
#include "i18n/i18n.h"
#include "platform/observable.h"
#include "started_config.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

// Names, role and value are read through ATK from the widgets that WindowHelper builds. One test
// moves an Observable and checks that the accessible value follows and is announced. The other
// repeats the start-up for each locale: the locale is set before init, the starting name is
// checked, and restoreWindow must then leave the plain name. Resetting WindowHelper ends each
// round, so the next init starts afresh in its own language.
std::string nameOf(GtkWidget* widget) {
  const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
  return name ? name : "";
}

// Starts at -1, outside the bar's 0 to 1 range, so a value that was never filled in cannot pass
// for progress.
double valueOf(AtkObject* accessible) {
  double value = -1;
  atk_value_get_value_and_text(ATK_VALUE(accessible), &value, nullptr);
  return value;
}

TEST(LaunchWindowAccessibleTest, ProgressIsAProgressBarWhoseValueFollowsTheLoadAndIsAnnounced) {
  test::startConfig("[Main]\n");
  Observable<double> progress(0.1);
  GtkWidget* launch = WindowHelper::buildLaunchScreen(progress);
  // No container takes this widget, so the test sinks its floating reference and owns it until the
  // unref at the end.
  g_object_ref_sink(launch);
  AtkObject* accessible = gtk_widget_get_accessible(launch);
  EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_PROGRESS_BAR);
  EXPECT_EQ(nameOf(launch), "Loading");
  ASSERT_TRUE(ATK_IS_VALUE(accessible));
  AtkRange* range = atk_value_get_range(ATK_VALUE(accessible));
  EXPECT_EQ(atk_range_get_lower_limit(range), 0.0);
  EXPECT_EQ(atk_range_get_upper_limit(range), 1.0);
  atk_range_free(range);
  EXPECT_DOUBLE_EQ(valueOf(accessible), 0.1);

  // Each change reaches the bus bridge, which listens for this notification.
  std::vector<double> announced;
  // The value is read back inside the handler, so the list also shows that it was already up to
  // date when listeners were told.
  g_signal_connect(accessible, "notify::accessible-value", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
                     static_cast<std::vector<double>*>(data)->push_back(valueOf(ATK_OBJECT(object)));
                   }),
                   &announced);
  progress.set(0.45);
  // Repeating a value must stay silent: 0.45, 0.45, 1.0 leaves two entries, 0.45 and 1.0.
  progress.set(0.45);
  progress.set(1.0);
  EXPECT_EQ(announced, (std::vector<double>{0.45, 1.0}));
  g_object_unref(launch);
}

TEST(LaunchWindowAccessibleTest, TheWindowSaysItIsStartingUntilTheWorkingPhaseInThePersonsLanguage) {
  struct Case {
    const char* locale;
    std::string starting;
    std::string progress;
  } cases[] = {
      {"en", "Lorvane is starting", "Loading"},
      {"ja", "Lorvane を起動しています", "読み込み中"},
      {"zh_Hans", "Lorvane 正在启动", "正在加载"},
  };
  test::startConfig("[Main]\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    I18N::updateLocale(c.locale);
    test::await(WindowHelper::init());
    GtkWidget* window = GTK_WIDGET(WindowHelper::mainWindow());
    EXPECT_EQ(nameOf(window), c.starting);
    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(window)), std::string("Lorvane")) << "the title is the name alone";
    Observable<double> progress(0.0);
    GtkWidget* launch = GTK_WIDGET(g_object_ref_sink(WindowHelper::buildLaunchScreen(progress)));
    EXPECT_EQ(nameOf(launch), c.progress);
    g_object_unref(launch);

    test::await(WindowHelper::restoreWindow());
    EXPECT_EQ(nameOf(window), "Lorvane");
    WindowHelper::resetForTesting();
  }
}

}  // namespace
}  // namespace lorvane
