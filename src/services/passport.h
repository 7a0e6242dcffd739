// The account client: the passport and user APIs, and the signed-in user's
// API token as the native side knows it for the whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/user_model.h"
#include "platform/http_client.h"
#include "platform/observable.h"
#include "platform/task.h"

namespace lorvane {

class PassportService {
 public:
  // The signed-in user's API token: as the page's localStorage holds it (a
  // JSON text literal, quotes included) or, after a third-party sign-in,
  // bare. Empty until one is known; never cleared.
  static Observable<std::string>& userApiToken();
  // The user id carried by userApiToken, or 0.
  static std::int64_t userId();
  // The token's second comma-separated field as a decimal number, quotes
  // ignored; 0 when there is none or it is not a number.
  static std::int64_t userIdFromToken(const std::string& token);

  // "product_id" and "language", sent with every call. Fixed at first use.
  static const HttpParameters& defaultQuery();

  // The user for a third-party login state, or nothing when the answer
  // carries no payload. Fails with HttpError (the status text) when the
  // call fails, with JsonTypeError / HttpBodyError for an unreadable answer.
  static Task<std::optional<UserBasicModel>> getUserInfoByThirdPartyLoginState(std::string state);
  // The product's record of that user, or nothing; fails like the above.
  static Task<std::optional<UserBusinessModel>> getUserInfoByApiToken(UserBasicModel user);

  static constexpr const char* kLoginStatePath = "/base/passport/v2/login/state";
  static constexpr const char* kUserPathPrefix = "/app/lorvane/v3/user/";
  static constexpr const char* kNoUserIdMessage = "The signed-in user has no user_id";

  static void resetForTesting();
};

}  // namespace lorvane
