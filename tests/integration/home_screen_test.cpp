// What the home screen draws, on the real toolkit.
#include <gtest/gtest.h>

#include <functional>

#include "app/plugin_registrant.h"
#include "global/config.h"
#include "helpers/launch_screen.h"
#include "helpers/window_helper.h"
#include "pages/home/view.h"
#include "platform/g_ref_ptr.h"
#include "started_config.h"
#include "support/test_environment.h"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

using test::startConfig;

struct Rgb {
  int r, g, b;
};

Rgb pixel(GdkPixbuf* image, int x, int y) {
  const guchar* p = gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) +
                    x * gdk_pixbuf_get_n_channels(image);
  return {p[0], p[1], p[2]};
}

bool isOrange(Rgb c) { return c.r > 230 && c.g > 90 && c.g < 160 && c.b < 60; }

TEST(HomeScreenTest, LaunchImageAndProgressBarAreDrawn) {
  startConfig("[Main]\n");
  Observable<double> progress{0.5};
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
  gtk_container_add(GTK_CONTAINER(window), newLaunchImageView(WindowHelper::launchImageName("en"), progress));
  gtk_widget_show_all(window);
  GRefPtr<GdkPixbuf> shot;
  // The window as drawn once the bar and the launch image are both on it.
  const auto drawnWhen = [&](const std::function<bool(GdkPixbuf*)>& drawn) {
    test::runLoopUntil(
        [&] {
          shot = adoptGRef(gtk_offscreen_window_get_pixbuf(GTK_OFFSCREEN_WINDOW(window)));
          return shot && drawn(shot.get());
        },
        10s, 20ms);
  };
  drawnWhen([](GdkPixbuf* image) { return isOrange(pixel(image, 100, 1)) && isOrange(pixel(image, 300, 200)); });
  ASSERT_TRUE(shot);
  ASSERT_EQ(gdk_pixbuf_get_width(shot.get()), 600);
  // The bar runs along the top edge to half the width.
  EXPECT_TRUE(isOrange(pixel(shot.get(), 100, 1)));
  EXPECT_TRUE(isOrange(pixel(shot.get(), 280, 2)));
  EXPECT_FALSE(isOrange(pixel(shot.get(), 420, 1)));
  // The launch image's centre holds the orange logo; its corners are warm,
  // not the plain white of a missing image.
  EXPECT_TRUE(isOrange(pixel(shot.get(), 300, 200)));
  const Rgb corner = pixel(shot.get(), 5, 390);
  EXPECT_LT(corner.b, 240);

  // Progress moves the bar.
  progress.set(1.0);
  drawnWhen([](GdkPixbuf* image) { return isOrange(pixel(image, 560, 1)); });
  ASSERT_TRUE(shot);
  EXPECT_TRUE(isOrange(pixel(shot.get(), 560, 1)));
  gtk_widget_destroy(window);
}

TEST(HomeScreenTest, DevelopmentBannerTextInTheMainlandRegion) {
  startConfig("[Main]\nEnv = DEV\n");
  const std::string mainland = Config::regionCode() == "CN" ? "true" : "false";
  EXPECT_EQ(HomePage::developmentBannerText(),
            "DEV => Version: " + Config::appVersion() + ", Mainland: " + mainland + ", HomeUrl: " + Config::appHomePageUrl());
  EXPECT_EQ(HomePage::developmentBannerText().rfind("DEV => Version: 1.0.0, Mainland: ", 0), 0u);
}

}  // namespace
}  // namespace lorvane
