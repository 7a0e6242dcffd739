// The signed-in user: the API token learned from the page, and the end of a
// sign-in with an outside identity provider.
#include <coroutine>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "global/config.h"
#include "pages/home/controller.h"
#include "pages/home/controller_private.h"
#include "services/passport.h"

namespace lorvane {
namespace {

constexpr const char* kMindmapUserKey = "mindmap_user_info";
constexpr const char* kPassportUserKey = "passport_user_info";
constexpr int kTokenAttempts = 10;
constexpr std::chrono::seconds kTokenRetryDelay{1};

// Waits on one of the controller's timers. A timer that never fires (the
// controller went first) takes the waiting coroutine's frame with it:
// nothing would ever resume or free it.
class OwnedDelay {
 public:
  OwnedDelay(TimerSet& timers, std::chrono::milliseconds delay) : timers_(timers), delay_(delay) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    timers_.start(delay_, [waiting = std::make_shared<Waiting>(handle)] { waiting->resume(); });
  }
  void await_resume() const noexcept {}

 private:
  struct Waiting {
    explicit Waiting(std::coroutine_handle<> handle) : handle(handle) {}
    ~Waiting() {
      if (handle) handle.destroy();
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
    void resume() { std::exchange(handle, nullptr).resume(); }
    std::coroutine_handle<> handle;
  };

  TimerSet& timers_;
  std::chrono::milliseconds delay_;
};

}  // namespace

Task<std::string> home_controller::readPageToken(std::shared_ptr<WebViewController> controller) {
  const std::vector<std::string> keys{kTokenStorageKey};
  Task<std::optional<std::vector<WebViewHookLocalStorageItem>>> reading = controller->getLocalStorages(keys);
  const std::optional<std::vector<WebViewHookLocalStorageItem>> items = co_await reading;
  std::string token;
  if (items) {
    for (const auto& item : *items) {
      if (item.key == kTokenStorageKey) token = item.value;
    }
  }
  co_return token;
}

Task<void> HomePageController::fetchUserApiTokenFromLocalStorage() {
  for (int attempt = 1; attempt <= kTokenAttempts; ++attempt) {
    std::string value;
    // No view yet, no page script, no answer: all count as an empty answer.
    if (const std::shared_ptr<WebViewController> controller = webViewController_) {
      try {
        value = co_await home_controller::readPageToken(controller);
      } catch (const std::exception&) {
        value.clear();
      }
    }
    if (!value.empty()) {
      // Kept as the page holds it, quotes included.
      PassportService::userApiToken().set(value);
      co_return;
    }
    if (attempt < kTokenAttempts) co_await OwnedDelay(timers_, kTokenRetryDelay);
  }
}

Task<void> HomePageController::fetchUserInfoByThirdPartyLoginState(const std::string& stateText) {
  const std::string loginState = stateText;  // the caller's text may not outlive the first wait
  if (loginState.empty()) co_return;
  isLoading.set(true);
  try {
    const std::optional<UserBasicModel> user = co_await PassportService::getUserInfoByThirdPartyLoginState(loginState);
    if (!user) {
      isLoading.set(false);
      co_return;
    }
    if (user->apiToken) PassportService::userApiToken().set(*user->apiToken);

    const std::optional<UserBusinessModel> userInfo = co_await PassportService::getUserInfoByApiToken(*user);
    if (!userInfo) {
      isLoading.set(false);
      co_return;
    }

    // The page reads the token as a JSON text literal; encoding it as one
    // keeps a quote or backslash in a token from breaking the page's parse.
    const std::string tokenLiteral = nlohmann::json(user->apiToken.value_or("")).dump();
    const std::string userInfoText = userInfo->toJsonString();
    std::vector<WebViewHookLocalStorageItem> entries;
    entries.push_back({home_controller::kTokenStorageKey, tokenLiteral});
    entries.push_back({kMindmapUserKey, userInfoText});
    entries.push_back({kPassportUserKey, userInfoText});
    std::optional<std::vector<WebViewHookLocalStorageItem>> echo;
    if (const std::shared_ptr<WebViewController> controller = webViewController_) {
      echo = co_await controller->setLocalStorages(entries);
    }
    if (echo && echo->size() == 3) {
      // The home page starts again signed in; its load stop clears isLoading.
      if (const std::shared_ptr<WebViewController> controller = webViewController_) {
        co_await controller->loadUrl(Config::appHomePageUrl());
      }
    } else {
      isLoading.set(false);
    }
  } catch (...) {
    isLoading.set(false);
    throw;
  }
}

}  // namespace lorvane
