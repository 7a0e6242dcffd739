#include "global/config.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "generated/build_settings.h"
#include "global/config_platform_facts.h"
#include "global/config_values.h"
#include "global/plugin_helper.h"
#include "i18n/i18n.h"
#include "platform/ascii_text.h"
#include "platform/g_ref_ptr.h"
#include "platform/main_loop.h"
#include "platform/query_string.h"

namespace lorvane {
namespace {

// The product token that opens the web view's user agent.
constexpr std::string_view kWebviewProductToken = "Mozilla/5.0";
constexpr const char* kMainSection = "Main";

// A value that init records exactly once. Reading it earlier, or recording
// it again, is a mistake in the program, not in its input.
template <typename T>
class SetOnce {
 public:
  explicit SetOnce(const char* name) : name_(name) {}

  void set(T value) {
    if (value_) throw std::logic_error(std::string("Config: ") + name_ + " is already set");
    value_ = std::move(value);
  }
  T& get() {
    if (!value_) throw std::logic_error(std::string("Config: ") + name_ + " is read before Config::init has set it");
    return *value_;
  }

 private:
  const char* name_;
  std::optional<T> value_;
};

struct ConfigState {
  SetOnce<std::string> supportDir{"supportDir"};
  SetOnce<IniFile> iniConfig{"the contents of config.ini"};
  SetOnce<PackageInfo> packageInfo{"the package information"};
  SetOnce<MachineInfo> machineInfo{"the machine information"};
  SetOnce<std::string> regionCode{"the region code"};
  // An ordinary value: absent until the plug-in's reply is usable.
  std::optional<ScreenRect> screenSize;
};

ConfigState& state() {
  static ConfigState instance;
  return instance;
}

void createDirectory(const std::string& path, const char* what) {
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
    const int error = errno;
    throw std::runtime_error(std::string("cannot create ") + what + " " + path + ": " + g_strerror(error));
  }
}

std::string subdirectory(const char* name) {
  GUniquePtr<char> path(g_build_filename(Config::supportDir().c_str(), name, nullptr));
  createDirectory(path.get(), "the directory");
  return path.get();
}

// The five start-up jobs of init. Each records its result when it has it.
Task<void> recordScreenSize() { state().screenSize = co_await PluginHelper::getScreenSize(); }

Task<void> recordRegionCode() { state().regionCode.set(co_await PluginHelper::getSystemRegion()); }

Task<void> recordPackageInfo() {
  state().packageInfo.set(platform_facts::readPackageInfo());
  co_return;
}

Task<void> recordMachineInfo() {
  state().machineInfo.set(platform_facts::readMachineInfo());
  co_return;
}

Task<void> locateSupportDir() {
  GUniquePtr<char> path(g_build_filename(g_get_user_data_dir(), "Lorvane", nullptr));
  createDirectory(path.get(), "the support directory");
  state().supportDir.set(path.get());
  co_return;
}

// A missing file reads as empty text: every key then has its default.
std::string readConfigText(const std::string& path) {
  GUniqueOutPtr<GError> error;
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, error.outPtr())) {
    if (g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) return {};
    throw std::runtime_error(path + ": cannot be read: " + error->message);
  }
  GUniquePtr<gchar> owned(contents);
  return std::string(contents, length);
}

// Replaces config.ini as a whole: the new text goes to a temporary file in
// the same directory, reaches the disk, and is renamed over the old one, so
// a crash leaves either the old file or the new one, never a torn one.
void writeConfigFile() {
  const std::string path = Config::configFilePath();
  std::string text;
  try {
    text = state().iniConfig.get().write();
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(path + ": cannot be written: " + error.what());
  }
  GUniqueOutPtr<GError> error;
  if (!g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0666, error.outPtr()))
    throw std::runtime_error(path + ": cannot be written: " + error->message);
}

// Started without waiting: a failure here reaches the uncaught-async-error
// hook, not whoever stored the values.
Task<void> writeConfigFileLater() {
  co_await nextIteration();
  writeConfigFile();
}

bool isMainland() { return Config::regionCode() == "CN"; }

// The keys whose values reach an address or choose one, with the longest
// value each may have.
constexpr std::pair<const char*, std::size_t> kAddressKeys[] = {
    {"Env", kMaxAddressValueBytes},      {"AppType", kMaxAddressValueBytes},
    {"Language", kMaxAddressValueBytes}, {"TrackInfo", kMaxTrackInfoBytes},
    {"GAID", kMaxAddressValueBytes},     {"VisitorID", kMaxAddressValueBytes},
};

std::size_t maxBytesOf(const std::string& key) {
  for (const auto& [name, maxBytes] : kAddressKeys) {
    if (key == name) return maxBytes;
  }
  return kMaxAddressValueBytes;
}

// A value of "Main" as the derived values read it: one that cannot be used
// reads as missing (start-up names it in the local log).
std::string usableIniValue(const std::string& key) {
  std::string value = Config::getIniConfig(key);
  if (unusableValueReason(value, maxBytesOf(key))) return {};
  return value;
}

}  // namespace

Task<void> Config::init() {
  // Started in this order; their replies may arrive in any order.
  Task<void> screenSize = recordScreenSize();
  Task<void> region = recordRegionCode();
  Task<void> packageInfo = recordPackageInfo();
  Task<void> machineInfo = recordMachineInfo();
  Task<void> supportDirectory = locateSupportDir();
  co_await whenAll(std::move(screenSize), std::move(region), std::move(packageInfo), std::move(machineInfo),
                   std::move(supportDirectory));

  // Start-up only reads config.ini; a file that breaks the INI rules stops
  // the program with the place and the rule, and the file stays as it is.
  const std::string path = configFilePath();
  const std::string text = readConfigText(path);
  try {
    state().iniConfig.set(IniFile::parse(text));
  } catch (const IniParseError& error) {
    throw std::runtime_error(path + ": line " + std::to_string(error.line()) + ": " + error.rule());
  }

  // Read as older configurations expect; nothing acts on it.
  [[maybe_unused]] const bool clearCacheRequested = getIniConfig("ClearCache") == "true";

  const std::string languageCode = appLanguageCode();
  if (I18N::getCurrentLanguageCode() != languageCode) I18N::updateLocale(languageCode);
}

std::string Config::getIniConfig(const std::string& key) {
  const IniSection* main = state().iniConfig.get().section(kMainSection);
  if (!main) return {};
  const std::string* value = main->find(key);
  return value ? *value : std::string();
}

void Config::setIniConfig(const std::string& key, const std::string& value, bool write) {
  state().iniConfig.get().ensureSection(kMainSection).set(key, value);
  if (write) writeConfigFile();
}

std::vector<std::pair<std::string, std::string>> Config::unusableValues() {
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& [key, maxBytes] : kAddressKeys) {
    if (auto reason = unusableValueReason(getIniConfig(key), maxBytes)) found.emplace_back(key, std::move(*reason));
  }
  return found;
}

bool Config::existTrackInfo() {
  const IniSection* main = state().iniConfig.get().section(kMainSection);
  const std::string* value = main ? main->find("TrackInfo") : nullptr;
  // An empty value is an answer (the service had none); one that cannot be
  // used reads as absent here as everywhere else, so it is asked for again.
  return value && !unusableValueReason(*value, kMaxTrackInfoBytes);
}

std::optional<EventTrackingTrackInfo> Config::getTrackInfo() {
  if (!existTrackInfo()) return std::nullopt;
  const std::string text = usableIniValue("TrackInfo");
  if (text.empty()) return std::nullopt;
  return EventTrackingTrackInfo::fromBase64(text);
}

Task<void> Config::setTrackInfo(std::string text) {
  setIniConfig("TrackInfo", text);
  if (const auto info = getTrackInfo()) {
    setIniConfig("AppType", info->apptype.value_or(""));
    setIniConfig("GAID", info->appgaid.value_or(""));
    setIniConfig("VisitorID", info->appvisitor.value_or(""));
  }
  [[maybe_unused]] Task<void> write = writeConfigFileLater();
  co_return;
}

bool Config::isDev() { return usableIniValue("Env") == "DEV"; }

std::string Config::appName() { return state().packageInfo.get().appName; }

std::string Config::appVersion() { return state().packageInfo.get().version; }

std::string Config::appType() {
  std::string type = usableIniValue("AppType");
  // Only a missing or empty value means "saas"; blanks alone trim to "".
  if (type.empty()) type = "saas";
  return std::string(trimAsciiBlanks(type));
}

std::string Config::appLanguageCode() {
  if (auto code = I18N::languageCodeForName(usableIniValue("Language"))) return *code;
  return I18N::getCurrentLanguageCode();
}

std::string Config::appHomePageUrl() {
  const bool mainland = isMainland();
  const std::string_view host = isDev() ? (mainland ? settings::kWebHostMainlandDev : settings::kWebHostOverseasDev)
                                        : (mainland ? settings::kWebHostMainland : settings::kWebHostOverseas);
  QueryParameters query{{"apptype", appType() + "-mac"}, {"lang", appLanguageCode()}};
  if (std::string gaid = usableIniValue("GAID"); !gaid.empty()) query.emplace_back("appgaid", std::move(gaid));
  if (std::string visitor = usableIniValue("VisitorID"); !visitor.empty())
    query.emplace_back("appvisitor", std::move(visitor));

  // The service reads the values as they are: they are not percent-encoded.
  std::string url = std::string(settings::kServiceScheme) + "://" + std::string(host) + "/app/recents?";
  return url + writeQuery(query, QueryEncoding::asIs);
}

std::string Config::apiBaseUrl() {
  const std::string host(isMainland() ? settings::kApiHostMainland : settings::kApiHostOverseas);
  // The development gateway is the production name with "dev" before its
  // first label.
  return std::string(settings::kServiceScheme) + "://" + (isDev() ? "dev" + host : host);
}

std::string Config::webviewUserAgent() {
  return std::string(kWebviewProductToken) + " (Macintosh; " + state().machineInfo.get().architecture +
         " Mac OS X " + systemVersion() + ") " + appName() + "/" + appVersion();
}

std::string Config::systemVersion() {
  const MachineInfo& info = state().machineInfo.get();
  return std::to_string(info.majorVersion) + "." + std::to_string(info.minorVersion) + "." +
         std::to_string(info.patchVersion);
}

std::string Config::deviceId() {
  std::string id = state().machineInfo.get().hardwareId.value_or("");
  std::erase_if(id, [](char c) { return c == '{' || c == '}' || c == '-'; });
  return asciiLower(id);
}

std::optional<bool> Config::webviewInspectable() {
  if (isDev()) return true;
  const std::string value = asciiLower(getIniConfig("WebviewInspectable"));
  if (value == "true") return true;
  if (value == "false") return false;
  return std::nullopt;
}

std::optional<ScreenRect> Config::screenSize() { return state().screenSize; }

std::string Config::regionCode() { return state().regionCode.get(); }

std::string Config::supportDir() { return state().supportDir.get(); }

std::string Config::configFilePath() {
  GUniquePtr<char> path(g_build_filename(supportDir().c_str(), "config.ini", nullptr));
  return path.get();
}

std::string Config::logDir() { return subdirectory("logs"); }
std::string Config::webviewDataDir() { return subdirectory("webview"); }
std::string Config::userDataDir() { return subdirectory("data"); }
std::string Config::httpCacheDir() { return subdirectory("cache"); }

void Config::resetForTesting() { state() = ConfigState(); }

}  // namespace lorvane
