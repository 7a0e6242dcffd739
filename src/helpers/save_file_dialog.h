// The desktop's save-file dialog (the portal's where the desktop has one).
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "platform/task.h"

namespace lorvane {

class SaveFileDialog {
 public:
  // Asks where to save a file, proposing `proposedName` in the person's
  // download folder, and yields the chosen path, or nothing when they
  // cancel. Modal over `parent` when one is given; choosing an existing
  // file asks before replacing it. The main loop keeps running meanwhile.
  static Task<std::optional<std::string>> chooseSavePath(const std::string& proposedName, GtkWindow* parent);
};

}  // namespace lorvane
