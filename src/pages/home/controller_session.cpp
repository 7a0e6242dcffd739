// Placeholder: the signed-in user lands with its own change.
#include "pages/home/controller.h"

namespace lorvane {

Task<void> HomePageController::fetchUserApiTokenFromLocalStorage() { co_return; }
Task<void> HomePageController::fetchUserInfoByThirdPartyLoginState(const std::string&) { co_return; }

}  // namespace lorvane
