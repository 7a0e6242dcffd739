#include "helpers/aliyun_sls_helper.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "generated/build_settings.h"
#include "global/config.h"
#include "helpers/common_helper.h"
#include "helpers/event_tracking_helper.h"
#include "i18n/i18n.h"
#include "platform/g_ref_ptr.h"
#include "platform/http_client.h"
#include "platform/main_loop.h"
#include "platform/run_before_exit.h"
#include "platform/serial_worker.h"
#include "platform/stack_trace.h"
#include "platform/task.h"

namespace lorvane {
namespace {

constexpr std::string_view kOwnFramesMarker = "/helpers/aliyun_sls_helper";

// One request; whatever happens to it stays here.
Task<void> deliver(std::string url, std::string body, std::chrono::milliseconds timeout) {
  try {
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = {{"content-type", "text/plain; charset=utf-8"}};
    request.body = std::move(body);
    request.timeout = timeout;
    (void)co_await HttpClient::fetch(std::move(request));
  } catch (...) {
    // Lost: the remote log never reports its own failures.
  }
}

// The request goes out in the background.
Task<void> post(std::string url, std::string body) {
  // Records come from the error hooks too, and GLib logs some criticals while
  // it holds its signal lock: starting a request there (which connects
  // signals) would wait for that lock forever. The request starts on the
  // next main-loop iteration instead.
  co_await nextIteration();
  co_await deliver(std::move(url), std::move(body), HttpRequest().timeout);
}

// Names the return addresses of records' stacks. The first naming of a run
// reads the executable's debug information (tens of milliseconds), which
// the timing line's record would otherwise cost the start-up.
SerialWorker& stackWorker() {
  static SerialWorker worker;
  return worker;
}

// A record whose stack was taken but not yet named: named on the worker,
// then posted.
Task<void> postNaming(std::string url, nlohmann::ordered_json record, CapturedStack stack) {
  std::function<std::string()> name = [record = std::move(record), stack = std::move(stack)]() mutable {
    record["stack_trace"] = AliyunSLSHelper::keptFrames(describeStack(stack));
    return AliyunSLSHelper::requestBody(record);
  };
  Task<std::string> naming = stackWorker().run<std::string>(std::move(name));
  std::string body = co_await naming;
  Task<void> posting = post(std::move(url), std::move(body));
  co_await posting;
}

std::unique_ptr<AliyunSLSHelper>& slot() {
  static std::unique_ptr<AliyunSLSHelper> instance;
  return instance;
}

}  // namespace

AliyunSLSHelper::AliyunSLSHelper()
    : trackUrl_(std::string(settings::kLogScheme) + "://" + kProject + "." + std::string(settings::kLogHost) +
                "/logstores/" + kLogstore + "/track?APIVersion=" + kApiVersion) {
  try {
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    fields["session_id"] = sessionId();
    fields["region"] = Config::regionCode() == "CN" ? "mainland" : "overseas";
    fields["version"] = Config::appVersion();
    fields["device_locale"] = I18N::systemLocaleText();
    fields["os"] = "macos";
    fields["os_version"] = Config::systemVersion();
    fields["device_hash"] = EventTrackingHelper::getDeviceHash();
    fields["app_type"] = Config::appType();
    fields["app_language"] = Config::appLanguageCode();
    staticFields_ = std::move(fields);
  } catch (...) {
    // Without its facts no record can be built; they are dropped instead.
    staticFields_ = nlohmann::ordered_json::object();
  }
}

void AliyunSLSHelper::i(const std::string& message) { send("info", message, std::nullopt, std::nullopt); }

void AliyunSLSHelper::e(const std::string& message, const std::string& tag, const std::optional<std::string>& stack) {
  send("error", message, stack, tag);
}

void AliyunSLSHelper::send(const std::string& level, const std::string& message, std::optional<std::string> stack,
                           std::optional<std::string> tag) {
  try {
    if (staticFields_.empty()) return;
    if (stack) {
      detach(post(trackUrl_, requestBody(buildRecord(level, message, stack, tag))));
      return;
    }
    // The stack is taken here and named off the main loop; the record keeps
    // its fields' order, the stack's place held until then.
    CapturedStack captured = captureStack();
    nlohmann::ordered_json record = buildRecord(level, message, std::string(), tag);
    detach(postNaming(trackUrl_, std::move(record), std::move(captured)));
  } catch (...) {
    // Building a record must never fail towards the caller.
  }
}

void AliyunSLSHelper::eBeforeExit(const std::string& message, const std::string& tag,
                                  const std::optional<std::string>& stack, std::chrono::milliseconds limit) {
  try {
    if (staticFields_.empty()) return;
    std::string body = requestBody(buildRecord("error", message, stack, tag));
    runBeforeExit([url = trackUrl_, body = std::move(body), limit] { return deliver(url, body, limit); }, limit);
  } catch (...) {
    // As for every record: the caller never sees a failure.
  }
}

nlohmann::ordered_json AliyunSLSHelper::buildRecord(const std::string& level, const std::string& message,
                                                    const std::optional<std::string>& stackTrace,
                                                    const std::optional<std::string>& tag) const {
  nlohmann::ordered_json record = staticFields_;
  GRefPtr<GDateTime> now = adoptGRef(g_date_time_new_now_local());
  record["time"] = formatTime(now.get());
  record["message"] = message;
  record["level"] = level;
  record["stack_trace"] = keptFrames(stackTrace ? *stackTrace : currentStackTrace());
  if (tag) record["tag"] = *tag;
  return record;
}

std::string AliyunSLSHelper::requestBody(const nlohmann::ordered_json& record) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["__topic__"] = "desktop";
  body["__source__"] = "macos";
  body["__logs__"] = nlohmann::ordered_json::array({record});
  // Error texts may carry bytes that are not UTF-8; they travel replaced.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const std::string& AliyunSLSHelper::sessionId() {
  static const std::string id = CommonHelper::getUUID();
  return id;
}

std::string AliyunSLSHelper::formatTime(GDateTime* localTime) {
  GUniquePtr<char> seconds(g_date_time_format(localTime, "%Y-%m-%d %H:%M:%S"));
  const int microseconds = g_date_time_get_microsecond(localTime) % 1000000;
  char fraction[16];
  if (microseconds % 1000 == 0) {
    std::snprintf(fraction, sizeof fraction, ".%03d", microseconds / 1000);
  } else {
    std::snprintf(fraction, sizeof fraction, ".%06d", microseconds);
  }
  return std::string(seconds.get()) + fraction;
}

std::string AliyunSLSHelper::currentStackTrace() { return lorvane::currentStackTrace(); }

std::string AliyunSLSHelper::keptFrames(const std::string& stackTrace) {
  std::string kept;
  std::string_view rest(stackTrace);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.starts_with('#')) continue;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || !line.substr(space + 1).starts_with(sourcePrefix())) continue;
    if (line.find(kOwnFramesMarker) != std::string_view::npos) continue;
    kept += '\n';
    kept += line;
  }
  return kept.empty() ? "\n" : kept;
}

const std::string& AliyunSLSHelper::sourcePrefix() {
  // This file is <source folder>/helpers/aliyun_sls_helper.cpp. Never
  // destroyed: a stack still being named on the naming thread reads it while
  // the process ends.
  static const std::string* const prefix = [] {
    const std::string_view file = __FILE__;
    const std::size_t marker = file.rfind(kOwnFramesMarker);
    // Without the marker no frame can be told to be ours; keep none.
    if (marker == std::string_view::npos) return new std::string("\n");
    return new std::string(file.substr(0, marker + 1));
  }();
  return *prefix;
}

AliyunSLSHelper& sls() {
  if (!slot()) slot() = std::make_unique<AliyunSLSHelper>();
  return *slot();
}

void resetSlsForTesting() { slot().reset(); }

}  // namespace lorvane
