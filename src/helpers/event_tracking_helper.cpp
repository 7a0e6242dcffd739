#include "helpers/event_tracking_helper.h"

#include <glib.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "generated/build_settings.h"
#include "global/config.h"
#include "helpers/common_helper.h"
#include "helpers/crypto_helper.h"
#include "helpers/logger_helper.h"
#include "i18n/i18n.h"
#include "models/http_response_model.h"
#include "platform/ascii_text.h"
#include "platform/g_ref_ptr.h"
#include "platform/http_client.h"
#include "platform/main_loop.h"
#include "platform/query_string.h"

namespace lorvane {
namespace {

constexpr const char* kJsonContentType = "application/json; charset=utf-8";
constexpr const char* kPlatform = "macos";
// The operating-system type the client-info service knows this build by.
constexpr int kOsType = 2;

struct TrackingState {
  std::optional<std::string> userDataDir;
  std::function<std::int64_t()> userId;
};

TrackingState& state() {
  static TrackingState instance;
  return instance;
}

std::int64_t now() { return unixSeconds(); }

std::int64_t currentUserId() { return state().userId ? state().userId() : 0; }

std::string deviceHashPath(const std::string& directory) {
  GUniquePtr<char> path(g_build_filename(directory.c_str(), EventTrackingHelper::kDeviceHashFileName, nullptr));
  return path.get();
}

// The kept hash when the file holds exactly 32 characters; nothing when it
// is missing or holds anything else. Throws when it exists unreadable.
std::optional<std::string> readKeptDeviceHash(const std::string& path) {
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return std::nullopt;
  GUniqueOutPtr<GError> error;
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, error.outPtr())) {
    throw std::runtime_error("Cannot read the device hash: " + std::string(error->message));
  }
  GUniquePtr<char> owned(contents);
  const std::string text(contents, length);
  // Characters, not bytes; text that is not UTF-8 is no hash of ours.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
  if (g_utf8_strlen(text.data(), static_cast<gssize>(text.size())) != 32) return std::nullopt;
  return text;
}

std::string newDeviceHash(const std::string& path) {
  std::string hash = asciiLower(CommonHelper::getUUID());
  std::erase(hash, '-');
  GUniqueOutPtr<GError> error;
  if (!g_file_set_contents(path.c_str(), hash.c_str(), static_cast<gssize>(hash.size()), error.outPtr())) {
    throw std::runtime_error("Cannot write the device hash: " + std::string(error->message));
  }
  return hash;
}

std::string compactJson(const nlohmann::ordered_json& json) {
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The "track_info" text of a client-info answer: "" when the answer has no
// object payload. Nothing (a failure) when it cannot be read or the payload
// holds no text there.
std::optional<std::string> trackInfoOf(const HttpResponse& response) {
  const std::optional<nlohmann::ordered_json> body = response.json();
  if (!body || body->is_null()) return std::string();
  const HttpResponseModel envelope = HttpResponseModel::fromJson(*body);
  if (!envelope.data.is_object()) return std::string();
  const auto trackInfo = envelope.data.find("track_info");
  if (trackInfo == envelope.data.end() || !trackInfo->is_string()) return std::nullopt;
  return trackInfo->get<std::string>();
}

}  // namespace

Task<void> EventTrackingHelper::init(std::string userDataDir) {
  state().userDataDir = std::move(userDataDir);
  // Both run in the background; a failure of the installation report goes
  // to the uncaught-async-error hook.
  (void)attribution();
  (void)installation();
  co_return;
}

std::string EventTrackingHelper::encodeUriComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : text) {
    if (g_ascii_isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0f];
    }
  }
  return encoded;
}

std::string EventTrackingHelper::attributionUrl() {
  const std::int64_t mt = now();
  const std::int64_t ct = now();
  const std::optional<ScreenRect> screen = Config::screenSize();
  const auto truncated = [](double value) { return std::to_string(static_cast<long long>(value)); };
  // Only the time zone is encoded; the service reads the other values as
  // they are.
  const QueryParameters query{
      {"mt", std::to_string(mt)},
      {"ct", std::to_string(ct)},
      {"ot", std::to_string(kOsType)},
      {"ov", Config::systemVersion()},
      {"tz", encodeUriComponent(CommonHelper::getTimezone())},
      {"cc", std::to_string(g_get_num_processors())},
      {"sw", screen ? truncated(screen->width) : "0"},
      {"sh", screen ? truncated(screen->height) : "0"},
      {"cl", I18N::getCurrentLanguageCode()},
      {"h", std::string(settings::kClientInfoAccessValue)},
  };
  std::string url = std::string(settings::kServiceScheme) + "://" + std::string(settings::kClientInfoHost) +
                    kClientInfoPath + "?";
  return url + writeQuery(query, QueryEncoding::asIs);
}

Task<void> EventTrackingHelper::attribution() {
  std::optional<std::string> trackInfo;
  try {
    // Asked once per installation; an empty value counts as answered.
    if (Config::existTrackInfo()) co_return;
    HttpRequest request;
    request.url = attributionUrl();
    request.headers = {{"content-type", kJsonContentType}};
    const HttpResponse response = co_await HttpClient::send(std::move(request));
    trackInfo = trackInfoOf(response);
  } catch (const std::exception&) {
    // No answer, a failed status or an unreadable answer: nothing is
    // stored, and the next start asks again.
    co_return;
  }
  if (!trackInfo) co_return;
  // Runs on its own: a failure to write config.ini goes to the error hook.
  (void)Config::setTrackInfo(*trackInfo);
}

Task<void> EventTrackingHelper::installation() {
  const std::string deviceHash = getDeviceHash();
  const std::string osVersion = getOsVersion();
  const std::int64_t startTime = now();

  co_await delay(kInstallationDelay);

  nlohmann::ordered_json report = nlohmann::ordered_json::object();
  report["platform"] = kPlatform;
  report["product_id"] = CryptoHelper::kProductId;
  report["device_hash"] = deviceHash;
  // Read now, so a user who signed in meanwhile is reported.
  report["user_id"] = currentUserId();
  report["apptype"] = Config::appType();
  report["app_version"] = Config::appVersion();
  report["language"] = Config::appLanguageCode();
  report["ui_language_code"] = Config::appLanguageCode();
  report["os_version"] = osVersion;
  report["os_language"] = I18N::systemLocaleText();
  report["start_time"] = startTime;
  report["end_time"] = now();

  const CryptoItem& key = CryptoHelper::cryptoItem(CryptoHelper::kProductId);
  const std::string body = CryptoHelper::encrypt(compactJson(report), key.secretKey);
  const std::string url = Config::apiBaseUrl() + kCollectionsPath;
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"X-Encrypt", CryptoHelper::signature(body, key.keyIdentifier, key.secretKey, url)},
                     {"content-type", kJsonContentType}};
  request.body = body;

  std::optional<HttpResponse> response;
  try {
    // Whatever the status: the answer is only logged.
    response = co_await HttpClient::fetch(std::move(request));
  } catch (const HttpError&) {
    co_return;  // no answer: nothing to log, nothing retried
  }
  // An answer that does not decrypt fails the report (and reaches the hook).
  logger().d("installation: " + CryptoHelper::decrypt(response->body, key.secretKey));
}

std::string EventTrackingHelper::getDeviceHash() {
  const std::string hardwareId = Config::deviceId();
  if (hardwareId.size() == 32) return hardwareId;
  if (!state().userDataDir) throw std::logic_error("EventTrackingHelper: the data directory is set by init");
  return deviceHashFrom(hardwareId, *state().userDataDir);
}

std::string EventTrackingHelper::deviceHashFrom(const std::string& hardwareId, const std::string& directory) {
  if (hardwareId.size() == 32) return hardwareId;
  const std::string path = deviceHashPath(directory);
  if (std::optional<std::string> kept = readKeptDeviceHash(path)) return *kept;
  return newDeviceHash(path);
}

std::string EventTrackingHelper::getOsVersion() { return std::string(kPlatform) + " " + Config::systemVersion(); }

void EventTrackingHelper::setUserIdSource(std::function<std::int64_t()> source) { state().userId = std::move(source); }

void EventTrackingHelper::resetForTesting() { state() = TrackingState(); }

}  // namespace lorvane
