// The passport and user APIs of the gateway: a sign-in state that an
// identity provider's page approved is exchanged for the user's record and
// an API token; the token then opens the user's product record.
//
//   POST /base/passport/v2/login/state?product_id=343&language=L   {"state": S}
//   GET  /app/lorvane/v3/user/<user id>?product_id=343&language=L  Authorization: Bearer <api_token>
#pragma once

#include "sample_service/peer_faults.h"
#include "sample_service/route_table.h"
#include "sample_service/sign_in_registry.h"

namespace lorvane::sample {

inline constexpr std::string_view kLoginStatePath = "/base/passport/v2/login/state";
inline constexpr std::string_view kUserInfoPathPrefix = "/app/lorvane/v3/user/";

Response answerLoginState(const Request& request, Fault fault, SignInRegistry& signIns);
Response answerUserInfo(const Request& request, Fault fault, const SignInRegistry& signIns);

}  // namespace lorvane::sample
