// Kept copies of the service's pages: for whom the main view's page is kept,
// which copy stands in for a page that cannot be loaded, and what the bar
// above the page says about it and about a store that cannot write.
#include <glib.h>

#include <algorithm>

#include "global/config.h"
#include "helpers/logger_helper.h"
#include "helpers/page_copy_store.h"
#include "i18n/i18n.h"
#include "pages/home/controller.h"
#include "pages/home/controller_private.h"
#include "services/passport.h"
#include "webview/webview_urls.h"

namespace lorvane {
namespace {

std::string keptAddressOf(const std::string& url) { return url.substr(0, url.find('#')); }

}  // namespace

Task<std::optional<std::int64_t>> HomePageController::onWebViewKeptPageUser() {
  const std::shared_ptr<WebViewController> controller = webViewController_;
  if (!controller || !PageCopyStore::isOpen()) co_return std::nullopt;
  // The page that loaded says who is signed in: its own storage, read now.
  std::string token;
  try {
    Task<std::string> reading = home_controller::readPageToken(controller);
    token = co_await reading;
  } catch (const std::exception& e) {
    logger().w(std::string("onWebViewKeptPageUser: the page's storage could not be read: ") + e.what());
    co_return std::nullopt;
  }
  const std::int64_t user = PassportService::userIdFromToken(token);
  // Offline the page cannot be asked: the copy shown then is this user's.
  try {
    PageCopyStore::setLastUser(user);
  } catch (const std::exception& e) {
    onStoreWriteFailed(e.what());
  }
  co_return user;
}

std::optional<KeptPage> HomePageController::onWebViewKeptPage(const std::string& url) {
  const std::int64_t user = PageCopyStore::lastUser();
  if (auto page = PageCopyStore::page(keptAddressOf(url), user)) return page;
  // The web application's own page routes any of its addresses.
  if (!isServicePage(url)) return std::nullopt;
  const std::string home = keptAddressOf(Config::appHomePageUrl());
  return PageCopyStore::newestPageAt(home.substr(0, home.find('?')), user);
}

void HomePageController::onWebViewKeptPageShown(std::optional<KeptPage> shown) {
  logger().i(shown ? "onWebViewKeptPageShown: " + shown->url : std::string("onWebViewKeptPageShown: none"));
  keptPageSavedAt.set(shown ? std::max<std::int64_t>(shown->savedAt, 1) : 0);
}

void HomePageController::onStoreWriteFailed(const std::string& message) {
  // Said once per run; every later write is tried again, quietly.
  if (!storeCannotWrite.get().empty()) return;
  logger().e("The offline store cannot write: " + message);
  const bool full = message.find("full") != std::string::npos;
  storeCannotWrite.set(full ? I18N::tr("Nothing new is being kept for offline use: the disk is full.")
                            : I18N::tr("Nothing new is being kept for offline use: the disk cannot be written."));
}

}  // namespace lorvane
