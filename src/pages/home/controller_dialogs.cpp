// What the tray's menu and the page ask of the person: the about dialog,
// clearing the caches after a confirmation, the microphone hint and the
// desktop's privacy settings.
#include "global/config.h"
#include "global/plugin_helper.h"
#include "helpers/common_helper.h"
#include "helpers/http_cache_helper.h"
#include "helpers/logger_helper.h"
#include "helpers/page_copy_store.h"
#include "helpers/window_helper.h"
#include "i18n/i18n.h"
#include "pages/home/controller.h"
#include "pages/home/dialogs.h"
#include "webview/webview_helper.h"

namespace lorvane {

Task<void> HomePageController::showAboutDialog() {
  WindowHelper::showWindow();
  AboutDialog::show([] {
    detach(CommonHelper::openDirectory(Config::supportDir()));
  });
  co_return;
}

Task<void> HomePageController::clearCache() {
  WindowHelper::showWindow();
  // Two plain awaits: GCC 12 mishandles co_await inside a conditional.
  bool confirmed = false;
  if (seams_.confirmClearCache) {
    confirmed = co_await seams_.confirmClearCache();
  } else {
    confirmed = co_await confirmClearCacheWithDialog();
  }
  if (!confirmed) co_return;
  // Goes on after the dialog has closed; a failure surfaces as an uncaught
  // async error and stops the remaining steps.
  detach(clear());
}

Task<void> HomePageController::clear() {
  co_await WebViewHelper::deleteCache();
  co_await HttpCacheHelper::deleteAll();
  co_await PageCopyStore::deleteAll();
  if (webViewController_) co_await webViewController_->reload();
}

Task<std::optional<std::string>> HomePageController::onWebViewMicrophonePermissionDenied() {
  logger().w("onWebViewMicrophonePermissionDenied");
  co_return I18N::tr("You need to allow microphone permission to use this feature.");
}

void HomePageController::onWebViewOpenPrivacyAndSecurity(const std::string& type) {
  // One launch at a time: a page asking again and again gets one settings
  // window, or one explanation.
  if (openingPrivacySettings_) return;
  detach(openPrivacySettings(type));
}

Task<void> HomePageController::openPrivacySettings(std::string type) {
  openingPrivacySettings_ = true;
  bool opened = true;
  try {
    opened = co_await PluginHelper::openPrivacyAndSecurity(type);
    if (!opened) {
      logger().w("onWebViewOpenPrivacyAndSecurity: no settings application of this desktop could be started");
      if (seams_.explainPrivacySettings) {
        co_await seams_.explainPrivacySettings();
      } else {
        co_await explainPrivacySettingsWithDialog();
      }
    }
  } catch (...) {
    openingPrivacySettings_ = false;
    throw;
  }
  openingPrivacySettings_ = false;
}

}  // namespace lorvane
