// The controller's life: its construction (and what it listens to for the
// whole of it), the one controller of the run, and the event bus's events,
// each handed to the duty it belongs to.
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

void HomePageController::onEvent(const EventNotification& notification) {
  switch (notification.type) {
    case EventType::about: {
      detach(showAboutDialog());
      break;
    }
    case EventType::clearCache: {
      detach(clearCache());
      break;
    }
    case EventType::loggedInWithThirdParty: {
      std::string state;
      if (notification.data && notification.data->is_object()) {
        auto it = notification.data->find("state");
        if (it != notification.data->end() && it->is_string()) state = it->get<std::string>();
      }
      detach(fetchUserInfoByThirdPartyLoginState(state));
      break;
    }
  }
}

std::string HomePageController::toString() const {
  std::ostringstream text;
  text << "HomePageController@" << static_cast<const void*>(this);
  return text.str();
}

}  // namespace lorvane
