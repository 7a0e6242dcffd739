// The Linux desktop's answers to the plug-in's questions, each on its own so
// the channel handler stays a plain dispatch.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encodable_value.h"

namespace ruvo_common {

// "Linux " followed by the PRETTY_NAME of os-release, e.g. "Linux Debian
// GNU/Linux 12 (bookworm)": the "<system> <version text>" shape.
std::string platformVersionText();

// The territory of the user's locale name (LC_ALL, then LC_MESSAGES, then
// LANG, the first set and not empty), as written there: "en_US.UTF-8" gives
// "US". "" when the locale names none ("C", "POSIX", "de").
std::string systemRegion();
std::string territoryOfLocale(std::string_view locale);

struct ScreenSize {
  double width = 0;
  double height = 0;
};
// The primary monitor's geometry (else the first monitor's) in logical
// pixels; 0 by 0 without a display or a monitor.
ScreenSize mainScreenSize();

// Presents the about dialog with the program's name and version, reusing the
// one already open. Does nothing without a display.
void showAboutPanel();

// The anchor that the call's argument names: the text under "type" of a map,
// otherwise "".
std::string privacyAnchor(const lorvane::EncodableValue& arguments);
// The running desktop's settings application for the anchor (the desktop as
// XDG_CURRENT_DESKTOP names it): its microphone page for "Privacy_Microphone",
// its privacy page for anything else. Nothing for a desktop it does not know.
std::optional<std::vector<std::string>> privacySettingsCommand(const std::string& anchor,
                                                               const std::string& currentDesktop);
// Starts the command without waiting and without a shell, through the
// launcher tests may install. False when it could not be started.
bool launch(const std::vector<std::string>& argv);

}  // namespace ruvo_common
