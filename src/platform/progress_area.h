// A drawing area that screen readers know as a progress bar: the toolkit's
// drawing area draws whatever its owner paints, and its accessible says
// nothing, so a picture of progress would be silent. This one carries a
// value from 0.0 to 1.0 and tells the accessibility bus, by the progress
// bar's role, name and value, what the picture shows.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace lorvane {

// A new drawing area (connect "draw" as for any other) whose accessible is a
// progress bar named `accessibleName`, at 0.0.
GtkWidget* newProgressArea(const std::string& accessibleName);

// Sets the value (clamped to 0.0 to 1.0), redraws the area and tells the
// accessibility bus when it changed.
void setProgressAreaValue(GtkWidget* area, double value);
double progressAreaValue(GtkWidget* area);

}  // namespace lorvane
