#include "platform/desktop_style.h"

#include <gtk/gtk.h>

namespace lorvane {
namespace {

// The toolkit's own setting: the theme's dark variant for every window, and
// what the web engine reports to pages as prefers-color-scheme.
void preferDarkTheme(bool dark) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;  // no display
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

}  // namespace

DesktopStyle::DesktopStyle(GSettingsSchemaSource* schemas) : watch_(schemas) {
  // Light is the toolkit's default already: a person's own GTK setting
  // stands until the desktop says otherwise.
  if (watch_.dark()) preferDarkTheme(true);
  watch_.onChange(preferDarkTheme);
}

}  // namespace lorvane
