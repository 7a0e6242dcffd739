// The client's style follows the desktop's light or dark preference
// (ColorSchemeWatch): GTK's dark variant for the windows and the native
// dialogs, and through it the pages' prefers-color-scheme, which the web
// engine takes from the toolkit's setting. Changes apply at once, for as
// long as the object lives.
#pragma once

#include <gio/gio.h>

#include "platform/color_scheme_watch.h"

namespace lorvane {

class DesktopStyle {
 public:
  explicit DesktopStyle(GSettingsSchemaSource* schemas = g_settings_schema_source_get_default());
  DesktopStyle(const DesktopStyle&) = delete;
  DesktopStyle& operator=(const DesktopStyle&) = delete;

  bool dark() const { return watch_.dark(); }
  const ColorSchemeWatch& watch() const { return watch_; }

 private:
  ColorSchemeWatch watch_;
};

}  // namespace lorvane
