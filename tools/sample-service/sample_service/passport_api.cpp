/*
 * Exchanges an approved sign-in state for a user record with an API token, and later opens the
 * product record to the holder of that token. Both calls check the request first, then ask the
 * shared SignInRegistry, then pass the record through answerRecord, where faults of the payload
 * are applied. The user call depends on a token the registry already knows, so a client makes the
 * login call first.
 */
#include "sample_service/passport_api.h"

#include <charconv>

#include "sample_service/api_answers.h"

namespace lorvane::sample {
namespace {

// The service's code for a state it cannot exchange. The HTTP status stays
// 200: the client learns of it from a null payload.
constexpr int kUnknownStateStatus = 40101;
// An error code that a faulty gateway puts beside a payload.
constexpr int kFaultStatus = 50001;

// The api_token given here is what answerUserInfo expects after "Bearer "; the product record does
// not repeat it.
nlohmann::ordered_json userBasicRecord(const SignInRegistry::Exchange& exchange) {
  const SampleUser& user = exchange.user;
  return {
      {"api_token", exchange.apiToken},
      {"nickname", user.nickname},
      {"avatar", user.avatar},
      {"country_code", user.countryCode},
      {"telephone", user.telephone},
      {"email", user.email},
      {"created_at", user.createdAt},
      {"last_login_time", exchange.lastLoginTime},
      {"status", 1},
      {"user_id", user.userId},
  };
}

nlohmann::ordered_json userBusinessRecord(const SampleUser& user, const std::string& language) {
  return {
      {"user_id", user.userId},
      {"nickname", user.nickname},
      {"email", user.email},
      {"avatar", user.avatar},
      {"provider", user.providerId},
      {"language", language},
      {"vip_level", 0},
      {"storage_used", 0},
      {"created_at", user.createdAt},
  };
}

// The payload as the fault wants it; the envelope's status too.
Response answerRecord(nlohmann::ordered_json record, Fault fault) {
  // Only faults that alter the payload or the envelope's status are handled here. Http500,
  // Timeout, EmptyBody and NotJson take the default branch, since withFaults applies them to the
  // finished response.
  switch (fault) {
    case Fault::DataNull:
      return envelope(nullptr);
    case Fault::DataWrongType:
      return envelope("a text where the record belongs");
    case Fault::FieldWrongType:
      // Turns 42 into "42" and leaves the other fields alone. The record must hold a numeric
      // user_id, or get would throw.
      record["user_id"] = std::to_string(record["user_id"].get<std::int64_t>());
      return envelope(record);
    case Fault::StatusError:
      return envelope(record, kFaultStatus, "error code beside a payload");
    default:
      return envelope(record);
  }
}

// The whole text must be one positive number: "12" passes, while "12/x", "+12", "0", "-5" and a
// value beyond 64 bits give nothing.
std::optional<std::int64_t> parseUserId(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

Response answerLoginState(const Request& request, Fault fault, SignInRegistry& signIns) {
  if (request.method != "POST") return Response::methodNotAllowed("POST");
  // Problems are collected rather than returned one by one, so a single 400 names them together.
  std::vector<std::string> problems;
  checkPassportQuery(request, problems);
  if (auto problem = jsonContentTypeProblem(request); !problem.empty()) problems.push_back(std::move(problem));
  if (request.header("content-length").empty()) problems.push_back("the content-length header is missing");
  // A body that does not parse gives a discarded value, which is no object, so the test below
  // covers it without an exception.
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("state") || !body["state"].is_string()) {
    problems.push_back("the body must be a JSON object with a text \"state\"");
  }
  if (!problems.empty()) return refuse(400, problems);

  // Reached only by a well-formed request, so a refused one leaves the registry alone. An unknown
  // state returns before answerRecord, hence payload faults show only when the exchange succeeds.
  const auto exchange = signIns.exchange(body["state"].get<std::string>());
  if (!exchange) return envelope(nullptr, kUnknownStateStatus, "the sign-in state is unknown or was not approved");
  return answerRecord(userBasicRecord(*exchange), fault);
}

Response answerUserInfo(const Request& request, Fault fault, const SignInRegistry& signIns) {
  if (request.method != "GET") return Response::methodNotAllowed("GET");
  // The path must begin with kUserInfoPathPrefix: substr throws if it is shorter, and the prefix
  // itself is not compared here.
  const auto userId = parseUserId(std::string_view(request.path).substr(kUserInfoPathPrefix.size()));
  if (!userId) return refuse(404, {"no user at " + request.path});

  std::vector<std::string> problems;
  checkPassportQuery(request, problems);
  if (auto problem = jsonContentTypeProblem(request); !problem.empty()) problems.push_back(std::move(problem));
  if (!problems.empty()) return refuse(400, problems);

  constexpr std::string_view kBearer = "Bearer ";
  const std::string authorization = request.header("authorization");
  // The comparison is exact, so "bearer x" gets a 401 as well.
  if (!authorization.starts_with(kBearer)) return refuse(401, {"the authorization header must be \"Bearer <api_token>\""});
  const auto user = signIns.userForToken(std::string_view(authorization).substr(kBearer.size()));
  if (!user) return refuse(401, {"the API token is unknown"});
  // A known token opens only its own user's record; this is a 403 because the token itself was
  // recognised.
  if (user->userId != *userId) return refuse(403, {"the API token belongs to another user"});
  return answerRecord(userBusinessRecord(*user, request.param("language").value_or("")), fault);
}

}  // namespace lorvane::sample
