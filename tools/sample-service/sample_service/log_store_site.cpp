/*
 * Turns web-tracking posts into JSON entries for the control path and answers them in the log
 * service's form. On the project's host a request passes the path test, then the fault wrapper,
 * then answerTrack, which checks store, API version and body in that order and hands the entry to
 * keep with the outcome. The endpoint's host shares the entry building and keep, but refuses what
 * it gets. The routes hold the RecordList and FaultSwitches by reference, so both must outlive
 * them.
 */
#include "sample_service/log_store_site.h"

#include <glib.h>

#include "platform/g_ref_ptr.h"
#include "sample_service/api_answers.h"

namespace lorvane::sample {
namespace {

Response logServiceError(int httpStatus, std::string_view code, std::string_view message) {
  return orderedJson({{"errorCode", std::string(code)}, {"errorMessage", std::string(message)}}, httpStatus);
}

// The body as received: parsed JSON with its key order, or the text.
nlohmann::ordered_json receivedEntry(const Request& request) {
  nlohmann::ordered_json entry = {
      {"host", request.hostHeader},
      {"path", request.path},
      {"query", request.query},
      {"content_type", request.header("content-type")},
  };
  // With exceptions off, a body that does not parse comes back discarded instead of throwing. An
  // empty body ends that way too and is kept as an empty body_text.
  auto body = nlohmann::ordered_json::parse(request.body, nullptr, false);
  if (!body.is_discarded()) {
    entry["body"] = std::move(body);
  } else if (g_utf8_validate_len(request.body.data(), request.body.size(), nullptr)) {
    // The length-taking GLib check also fails on a NUL byte, so a body holding one goes to base64
    // even if the rest is readable.
    entry["body_text"] = request.body;
  } else {
    GUniquePtr<gchar> encoded(
        g_base64_encode(reinterpret_cast<const guchar*>(request.body.data()), request.body.size()));
    entry["body_base64"] = encoded.get();
  }
  return entry;
}

// "" when the body is a web-tracking body: an object with a list "__logs__"
// of objects whose values are all texts.
std::string bodyProblem(const nlohmann::ordered_json& entry) {
  // contains must come first: operator[] on a const JSON object may not be asked for a missing
  // key. Bodies kept as text or base64 have no "body" key and are refused here.
  if (!entry.contains("body") || !entry["body"].is_object()) return "the body is not a JSON object";
  const auto& body = entry["body"];
  const auto logs = body.find("__logs__");
  if (logs == body.end() || !logs->is_array() || logs->empty()) return "\"__logs__\" must be a list of records";
  for (const auto& record : *logs) {
    if (!record.is_object()) return "each record of \"__logs__\" must be an object";
    for (const auto& [key, value] : record.items()) {
      // {"level": 3} is refused naming "level"; {"level": "3"} passes, and so does a record
      // without fields.
      if (!value.is_string()) return "the record's \"" + key + "\" must be a text";
    }
  }
  // Both keys may be absent; only a value that is present has to be a text.
  for (const auto key : {"__topic__", "__source__"}) {
    if (body.contains(key) && !body[key].is_string()) return "\"" + std::string(key) + "\" must be a text";
  }
  return {};
}

// An empty refusal stands for accepted, and only a refused entry carries "error".
Response keep(RecordList& records, nlohmann::ordered_json entry, const std::string& refusal) {
  entry["accepted"] = refusal.empty();
  if (!refusal.empty()) entry["error"] = refusal;
  records.add(std::move(entry));
  return Response();
}

Response answerTrack(const Request& request, RecordList& records) {
  if (request.method != "POST") return Response::methodNotAllowed("POST");
  nlohmann::ordered_json entry = receivedEntry(request);
  // Needs a path that passed isTrackPath; on a shorter one the unsigned subtraction would wrap.
  // For "/logstores/lorvane-log/track" it skips 11 characters and takes 28 - 17 = 11, which is
  // "lorvane-log".
  const std::string store = request.path.substr(std::string_view("/logstores/").size(),
                                                request.path.size() - std::string_view("/logstores//track").size());
  if (store != kLogStoreName) {
    keep(records, std::move(entry), "no log store '" + store + "'");
    return logServiceError(404, "LogStoreNotExist", "logstore " + store + " does not exist");
  }
  // A missing APIVersion compares unequal too and gets the same refusal.
  if (request.param("APIVersion") != std::string(kLogApiVersion)) {
    keep(records, std::move(entry), "APIVersion must be " + std::string(kLogApiVersion));
    return logServiceError(400, "InvalidAPIVersion", "APIVersion must be " + std::string(kLogApiVersion));
  }
  if (const std::string problem = bodyProblem(entry); !problem.empty()) {
    keep(records, std::move(entry), problem);
    return logServiceError(400, "PostBodyInvalid", problem);
  }
  keep(records, std::move(entry), {});
  // The log service answers a stored record with an empty 200.
  Response response;
  response.status = 200;
  return response;
}

// The size test demands a store name of at least one character. It also stops "/logstores/track",
// whose prefix and suffix share a slash, before size() - 17 could wrap. A slash inside the name,
// as in "/logstores/a/b/track", is refused.
bool isTrackPath(std::string_view path) {
  return path.starts_with("/logstores/") && path.ends_with("/track") &&
         path.size() > std::string_view("/logstores//track").size() &&
         path.substr(11, path.size() - 17).find('/') == std::string_view::npos;
}

}  // namespace

std::shared_ptr<HostRoutes> makeLogProjectRoutes(FaultSwitches& faults, RecordList& records) {
  auto routes = std::make_shared<HostRoutes>();
  const Handler track = withFaults(faults, std::string(route_id::kLogStoreTrack),
                                   [&records](const Request& request, Fault) { return answerTrack(request, records); });
  // The path is tested outside the wrapper, so a wrong address does not use up one of a fault's
  // limited times. A wrong method or store does, as answerTrack finds those.
  routes->fallback([track](const Request& request) {
    if (!isTrackPath(request.path)) return logServiceError(404, "NotFound", "no such address: " + request.path);
    return track(request);
  });
  return routes;
}

std::shared_ptr<HostRoutes> makeLogEndpointRoutes(RecordList& records) {
  auto routes = std::make_shared<HostRoutes>();
  routes->fallback([&records](const Request& request) {
    // The project belongs in front of the endpoint's name.
    keep(records, receivedEntry(request), "no project in the host name");
    return logServiceError(404, "ProjectNotExist", "the host names no project; use <project>." + request.hostName);
  });
  return routes;
}

}  // namespace lorvane::sample
