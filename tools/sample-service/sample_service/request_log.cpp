/*
 * Turns each received request into a JSON record and keeps the newest ones in a bounded deque,
 * which can be read back filtered by host and path. Records are complete once stored, so reading
 * only selects and copies them. Numbers keep rising after a clear, so a later record never reuses
 * one.
 */
#include "sample_service/request_log.h"

#include <glib.h>

#include "platform/g_ref_ptr.h"

namespace lorvane::sample {

RequestLog::RequestLog(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

void RequestLog::record(const Request& request) {
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& [name, value] : request.headers) {
    // Repeated headers are joined the way HTTP allows.
    if (headers.contains(name)) {
      headers[name] = headers[name].get<std::string>() + ", " + value;
    } else {
      headers[name] = value;
    }
  }
  nlohmann::json record = {
      {"seq", nextSequence_++},
      {"method", request.method},
      {"host", request.hostHeader},
      {"path", request.path},
      {"query", request.query},
      {"params", request.params},
      {"headers", std::move(headers)},
  };
  // A body that is not UTF-8 text cannot travel in JSON as it is.
  if (g_utf8_validate_len(request.body.data(), request.body.size(), nullptr)) {
    // Serialising a JSON string that is not valid UTF-8 throws by default, hence the check before
    // the body is stored as text.
    record["body"] = request.body;
  } else {
    GUniquePtr<gchar> encoded(
        g_base64_encode(reinterpret_cast<const guchar*>(request.body.data()), request.body.size()));
    // The null tells a reader to look at "body_base64"; an empty body passes the check above and
    // stays "".
    record["body"] = nullptr;
    record["body_base64"] = encoded.get();
  }
  records_.push_back(std::move(record));
  while (records_.size() > capacity_) records_.pop_front();
}

void RequestLog::clear() { records_.clear(); }

nlohmann::json RequestLog::toJson(std::string_view hostFilter, std::string_view pathPrefix) const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& record : records_) {
    if (!hostFilter.empty()) {
      const std::string host = record["host"].get<std::string>();
      const auto [name, port] = splitHostAndPort(host);
      // A filter "a.localhost" matches the header "a.localhost:47800" through the name, and the
      // filter "a.localhost:47800" matches it through the whole text.
      if (host != hostFilter && name != hostFilter) continue;
    }
    if (!pathPrefix.empty() && !record["path"].get<std::string>().starts_with(pathPrefix)) continue;
    list.push_back(record);
  }
  return list;
}

}  // namespace lorvane::sample
