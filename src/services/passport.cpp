/*
 * Sends the two account requests and turns their answers into user models, next to one
 * process-wide state that holds the API token and the common query. Both requests take the same
 * path: copy defaultQuery(), await HttpClient::send, unwrap the envelope with payloadOf, then
 * build the model, or yield nothing without a payload. The third-party call needs only a login
 * state; the other needs a user that already carries an id, such as the first one's result.
 * Neither stores a token in userApiToken(), so userId() does not change through them.
 */
#include "services/passport.h"

#include <charconv>
#include <memory>
#include <stdexcept>

#include "global/config.h"
#include "i18n/i18n.h"
#include "models/http_response_model.h"

namespace lorvane {
namespace {

constexpr const char* kProductId = "343";
constexpr const char* kJsonContentType = "application/json; charset=utf-8";

struct PassportState {
  Observable<std::string> userApiToken{std::string()};
  std::optional<HttpParameters> defaultQuery;
};

// Built at the first call. The pointer lets resetForTesting swap the whole state at once;
// references obtained earlier from userApiToken() or defaultQuery() dangle after that.
std::unique_ptr<PassportState>& stateSlot() {
  static std::unique_ptr<PassportState> state = std::make_unique<PassportState>();
  return state;
}

PassportState& state() { return *stateSlot(); }

// The answer's "data", or nothing when there is no envelope or no payload.
// The envelope's own "status" is not looked at.
std::optional<nlohmann::ordered_json> payloadOf(const HttpResponse& response) {
  const std::optional<nlohmann::ordered_json> body = response.json();
  if (!body || body->is_null()) return std::nullopt;
  HttpResponseModel envelope = HttpResponseModel::fromJson(*body);
  if (envelope.data.is_null()) return std::nullopt;
  // A member of a local is not moved implicitly on return, so without std::move the payload would
  // be copied.
  return std::move(envelope.data);
}

}  // namespace

Observable<std::string>& PassportService::userApiToken() { return state().userApiToken; }

std::int64_t PassportService::userId() { return userIdFromToken(userApiToken().get()); }

std::int64_t PassportService::userIdFromToken(const std::string& token) {
  if (token.empty()) return 0;
  std::string bare = token;
  // With the quotes gone, the JSON literal and the bare token split alike.
  std::erase(bare, '"');
  const std::size_t firstComma = bare.find(',');
  if (firstComma == std::string::npos) return 0;
  const std::size_t secondComma = bare.find(',', firstComma + 1);
  std::string_view field(bare);
  // For "abc,42,xyz" the commas are at 3 and 6, so the field starts at 4 and is 2 long: "42".
  // Without a second comma it runs to the end of the token.
  field = field.substr(firstComma + 1, secondComma == std::string::npos ? std::string_view::npos
                                                                         : secondComma - firstComma - 1);
  // from_chars accepts a minus sign but no plus sign, so "+42" would otherwise yield 0.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), id);
  // The number must fill the whole field: "42x" parses as 42 but stops early and yields 0, as does
  // a value too large for 64 bits.
  if (field.empty() || error != std::errc() || end != field.data() + field.size()) return 0;
  return id;
}

const HttpParameters& PassportService::defaultQuery() {
  auto& query = state().defaultQuery;
  if (!query) query = HttpParameters{{"product_id", kProductId}, {"language", I18N::getCurrentLanguageCode()}};
  return *query;
}

// The state is taken by value so that the coroutine's own frame holds it.
Task<std::optional<UserBasicModel>> PassportService::getUserInfoByThirdPartyLoginState(std::string loginState) {
  HttpRequest request;
  request.method = "POST";
  request.url = Config::apiBaseUrl() + kLoginStatePath;
  request.query = defaultQuery();
  request.headers = {{"content-type", kJsonContentType}};
  // A state that is not UTF-8 (it comes from an address) travels with the
  // replacement character rather than failing here.
  request.body = nlohmann::ordered_json{{"state", loginState}}.dump(-1, ' ', false,
                                                                     nlohmann::json::error_handler_t::replace);
  const HttpResponse response = co_await HttpClient::send(std::move(request));
  const auto payload = payloadOf(response);
  if (!payload) co_return std::nullopt;
  co_return UserBasicModel::fromJson(*payload);
}

Task<std::optional<UserBusinessModel>> PassportService::getUserInfoByApiToken(UserBasicModel user) {
  // The user's record is addressed by its id. A sign-in answer without one
  // names nobody: the sign-in fails instead of ending as if nothing happened.
  if (!user.userId) throw std::runtime_error(kNoUserIdMessage);
  HttpRequest request;
  request.method = "GET";
  // Dereferencing userId relies on the check above, which has to stay ahead of it.
  request.url = Config::apiBaseUrl() + kUserPathPrefix + std::to_string(*user.userId);
  request.query = defaultQuery();
  request.headers = {{"Authorization", "Bearer " + user.apiToken.value_or("")},
                     {"content-type", kJsonContentType}};
  const HttpResponse response = co_await HttpClient::send(std::move(request));
  const auto payload = payloadOf(response);
  if (!payload) co_return std::nullopt;
  co_return UserBusinessModel::fromJson(*payload);
}

void PassportService::resetForTesting() { stateSlot() = std::make_unique<PassportState>(); }

}  // namespace lorvane
