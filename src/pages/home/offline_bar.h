// The bar above the page that says what the offline stores do for the
// person: that the page shown is the copy kept of it (and when it was saved)
// while the network is out, and, once per run, that nothing new can be kept
// because the disk cannot be written. Hidden while there is nothing to say.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

namespace lorvane {

class HomePageController;

class OfflineBar {
 public:
  // The bar, following the controller's state for as long as both live.
  static GtkWidget* build(HomePageController& controller);
  // What the bar says: the copy's line (savedAt: seconds since the epoch, 0
  // for none) and the store's line, each on a line of its own; "" for none.
  static std::string text(std::int64_t savedAt, const std::string& storeProblem);
};

}  // namespace lorvane
