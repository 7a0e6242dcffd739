// The widgets laid over the web view while a page loads.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/observable.h"

namespace lorvane {

// The brand colour of the progress bar and the spinner.
inline constexpr double kOrangeRed = 1.0, kOrangeGreen = 0.478, kOrangeBlue = 0.102;

// The launch image (asset `imageName`) scaled to the overlay's width and
// centred, with a determinate progress bar along the top edge that follows
// `progress` (0.0 to 1.0). The progress must outlive the widget.
GtkWidget* newLaunchImageView(const std::string& imageName, Observable<double>& progress);

// An indeterminate circular spinner, 50 x 50, stroke 4, centred.
GtkWidget* newLoadingSpinner();

}  // namespace lorvane
