/*
 * Checks the attribution query strictly and answers it with a fixed record, encoded as Base64
 * inside the JSON envelope. The handler collects the problems of the query and of the content type
 * first, and refuses the call if there are any. Only a correct call reaches the fault switch,
 * which can spoil the payload in a chosen way. The query is checked in its raw form, because
 * parameter order and percent-encoding are part of what is tested.
 */
#include "sample_service/client_info_site.h"

#include <glib.h>

#include <array>
#include <regex>

#include "generated/build_settings.h"
#include "platform/g_ref_ptr.h"
#include "sample_service/api_answers.h"

namespace lorvane::sample {
namespace {

// Both the set of names and their order are compared with this list, so a new parameter has to be
// added at its exact position.
constexpr std::array<std::string_view, 10> kParameterOrder{"mt", "ct", "ot", "ov", "tz", "cc", "sw", "sh", "cl", "h"};

// An error code that a faulty service puts beside a payload.
constexpr int kFaultStatus = 50001;

bool matches(std::string_view text, const std::regex& pattern) {
  return std::regex_match(text.begin(), text.end(), pattern);
}

// g_base64_encode allocates its result; the GUniquePtr frees it once the text has been copied into
// the returned string.
std::string base64(std::string_view text) {
  GUniquePtr<gchar> encoded(g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size()));
  return encoded.get();
}

Response answerClientInfo(const Request& request, Fault fault) {
  if (request.method != "GET") return Response::methodNotAllowed("GET");
  std::vector<std::string> problems = attributionQueryProblems(request.query, settings::kClientInfoAccessValue);
  if (auto problem = jsonContentTypeProblem(request); !problem.empty()) problems.push_back(std::move(problem));
  if (!problems.empty()) {
    // A missing or wrong "h" decides the status even when other things are wrong too: 403 then,
    // 400 for the rest. The message lists every problem found in either case.
    const bool wrongAccess = request.param("h") != std::string(settings::kClientInfoAccessValue);
    return refuse(wrongAccess ? 403 : 400, problems);
  }

  nlohmann::ordered_json data = {{"track_info", base64(sampleTrackInfo().dump())}};
  switch (fault) {
    case Fault::DataNull:
      return envelope(nullptr);
    case Fault::DataWrongType:
      return envelope(nlohmann::ordered_json::array({"a list where the record belongs"}));
    case Fault::FieldWrongType:
      data["track_info"] = 12345;
      return envelope(data);
    case Fault::TrackInfoNotBase64:
      data["track_info"] = "this is not Base64!";
      return envelope(data);
    case Fault::StatusError:
      // Only the status inside the body changes; HTTP still says 200 and the payload stays intact,
      // so a client has to look at the envelope to notice.
      return envelope(data, kFaultStatus, "error code beside a payload");
    default:
      return envelope(data);
  }
}

}  // namespace

nlohmann::ordered_json sampleTrackInfo() {
  return {{"apptype", "sample"}, {"appgaid", "gaid-sample-0001"}, {"appvisitor", "visitor-sample-0001"}};
}

std::vector<std::string> attributionQueryProblems(std::string_view rawQuery, std::string_view accessValue) {
  std::vector<std::pair<std::string, std::string>> parameters;
  std::size_t start = 0;
  // An empty query must give no parameters at all, hence the second condition; "<=" alone would
  // add one with an empty name.
  while (start <= rawQuery.size() && !rawQuery.empty()) {
    const std::size_t end = std::min(rawQuery.find('&', start), rawQuery.size());
    const std::string_view part = rawQuery.substr(start, end - start);
    const std::size_t equals = part.find('=');
    // Without "=" the whole part is the name and the value is empty. Nothing is decoded, so
    // "tz=Asia%2FTokyo" keeps its %2F for the checks below.
    parameters.emplace_back(std::string(part.substr(0, equals)),
                            equals == std::string_view::npos ? "" : std::string(part.substr(equals + 1)));
    start = end + 1;
  }

  std::vector<std::string> problems;
  std::string names;
  for (const auto& [name, value] : parameters) names += (names.empty() ? "" : ",") + name;
  std::string expected;
  for (const auto name : kParameterOrder) expected += (expected.empty() ? "" : ",") + std::string(name);
  if (names != expected) {
    problems.push_back("the parameters must be " + expected + " in this order, not " +
                       (names.empty() ? "none" : names));
    // Stops here, as checks of single values would only repeat the trouble when names are missing
    // or misplaced.
    return problems;
  }

  // Eighteen digits at most, so that std::stoll below cannot overflow a 64-bit number.
  static const std::regex kWholeNumber("^[0-9]{1,18}$");
  static const std::regex kVersion("^[0-9]+\\.[0-9]+\\.[0-9]+$");
  // encodeURIComponent's output: unreserved characters and %XX escapes.
  static const std::regex kComponent("^(?:[A-Za-z0-9_.!~*'()-]|%[0-9A-Fa-f]{2})+$");
  const auto value = [&parameters](std::string_view name) -> const std::string& {
    for (const auto& [key, text] : parameters) {
      if (key == name) return text;
    }
    // Static, because the lambda returns a reference that must stay valid after the call.
    static const std::string kNone;
    return kNone;
  };
  for (const auto name : {"mt", "ct", "cc", "sw", "sh"}) {
    if (!matches(value(name), kWholeNumber)) problems.push_back(std::string(name) + " must be a whole number");
  }
  // Only the number checks have run so far, so no problems means that both texts are digits and
  // std::stoll will not throw. Equal values pass; ct=5 with mt=7 does not.
  if (problems.empty() && std::stoll(value("ct")) < std::stoll(value("mt"))) {
    problems.push_back("ct must not be before mt");
  }
  if (value("ot") != "2") problems.push_back("ot must be 2");
  if (!matches(value("ov"), kVersion)) problems.push_back("ov must be three numbers joined by dots, unencoded");
  // "Asia%2FTokyo" passes, while "Asia/Tokyo" fails on its plain slash.
  if (!matches(value("tz"), kComponent)) problems.push_back("tz must be a percent-encoded time zone");
  if (value("cl").empty()) problems.push_back("cl must name the language");
  if (value("h") != accessValue) problems.push_back("h is not the access value of this build");
  return problems;
}

std::shared_ptr<HostRoutes> makeClientInfoRoutes(FaultSwitches& faults) {
  auto routes = std::make_shared<HostRoutes>();
  routes->exact(std::string(kClientInfoPath), withFaults(faults, std::string(route_id::kClientInfo), answerClientInfo));
  routes->fallback([](const Request& request) { return refuse(404, {"no API at " + request.path}); });
  return routes;
}

}  // namespace lorvane::sample
