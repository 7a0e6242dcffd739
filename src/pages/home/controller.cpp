#include "pages/home/controller.h"

#include <glib.h>

#include <sstream>

#include "helpers/page_copy_store.h"
#include "services/passport.h"


namespace lorvane {
namespace {

std::unique_ptr<HomePageController>& registeredSlot() {
  static std::unique_ptr<HomePageController> controller;
  return controller;
}

}  // namespace

HomePageController::HomePageController() : HomePageController(Seams{}) {}

HomePageController::HomePageController(Seams seams) : seams_(std::move(seams)) {
  PageCopyStore::setWriteFailureListener([this, alive = std::weak_ptr<void>(lifetime_)](const std::string& message) {
    if (!alive.expired()) onStoreWriteFailed(message);
  });
  // A user signed in (or out) without a page load is the user of the copies
  // shown offline from now on.
  tokenHeard_ = &PassportService::userApiToken();
  tokenListener_ = tokenHeard_->listen([](const std::string& token) {
    if (PageCopyStore::isOpen()) PageCopyStore::setLastUser(PassportService::userIdFromToken(token));
  });
}

HomePageController::~HomePageController() {
  if (tokenHeard_ == &PassportService::userApiToken()) tokenHeard_->unlisten(tokenListener_);
}

HomePageController& HomePageController::registered() {
  if (!registeredSlot()) throw std::logic_error("HomePageController is not registered");
  return *registeredSlot();
}

HomePageController& HomePageController::registerOnce(std::unique_ptr<HomePageController> controller) {
  // A later registration keeps the controller of the first one.
  if (!registeredSlot()) {
    registeredSlot() = std::move(controller);
    registeredSlot()->onInit();
  }
  return *registeredSlot();
}

bool HomePageController::isRegistered() { return registeredSlot() != nullptr; }

void HomePageController::resetForTesting() { registeredSlot().reset(); }

void HomePageController::onInit() {
  if (subscribed_) return;
  subscribed_ = true;
  EventBus::onEvent([this](const EventNotification& notification) { onEvent(notification); });
}

std::string HomePageController::toString() const {
  std::ostringstream text;
  text << "HomePageController@" << static_cast<const void*>(this);
  return text.str();
}

}  // namespace lorvane
