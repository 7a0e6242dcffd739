/*
 * Builds the JSON answers that the APIs share and checks what their requests carry. Answers and
 * refusals both get their body from envelopeJson and become a response in orderedJson; envelope
 * leaves the HTTP status at 200 whatever status the body states, while refuse puts the same number
 * in both. The checks only report problems as text, so a caller can gather several and hand them
 * to refuse together.
 */
#include "sample_service/api_answers.h"

#include <glib.h>

#include <algorithm>

#include "platform/ascii_text.h"

namespace lorvane::sample {
namespace {

constexpr std::string_view kPassportProductId = "343";

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

nlohmann::ordered_json envelopeJson(const nlohmann::ordered_json& data, int status, std::string_view message) {
  return {{"status", status}, {"message", std::string(message)}, {"data", data}};
}

Response orderedJson(const nlohmann::ordered_json& value, int httpStatus) {
  Response response;
  response.status = httpStatus;
  response.contentType = "application/json; charset=utf-8";
  // Bytes that are not valid UTF-8, which a problem text may echo from a request, become
  // replacement characters; with the default handler dump would throw.
  response.body = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return response;
}

Response envelope(const nlohmann::ordered_json& data, int status, std::string_view message) {
  return orderedJson(envelopeJson(data, status, message));
}

Response refuse(int httpStatus, const std::vector<std::string>& problems) {
  std::string message;
  for (const auto& problem : problems) message += (message.empty() ? "" : "; ") + problem;
  return orderedJson(envelopeJson(nullptr, httpStatus, message), httpStatus);
}

ContentType parseContentType(std::string_view value) {
  ContentType type;
  std::size_t start = 0;
  bool first = true;
  // With "<=" an empty value still runs once and gives an empty media type. After the last part
  // end is the size, so start becomes size + 1 and the loop ends.
  while (start <= value.size()) {
    const std::size_t end = std::min(value.find(';', start), value.size());
    const std::string_view part = trim(value.substr(start, end - start));
    if (first) {
      type.mediaType = asciiLower(part);
      first = false;
    } else if (const auto equals = part.find('='); equals != std::string_view::npos &&
                                                   asciiLower(trim(part.substr(0, equals))) == "charset") {
      std::string_view charset = trim(part.substr(equals + 1));
      // The size check keeps a lone quote from counting as both the opening and the closing one.
      if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"') {
        charset = charset.substr(1, charset.size() - 2);
      }
      type.charset = asciiLower(charset);
    }
    start = end + 1;
  }
  return type;
}

std::string jsonContentTypeProblem(const Request& request) {
  const std::string value = request.header("content-type");
  if (value.empty()) return "the content-type header is missing (application/json; charset=utf-8)";
  const ContentType type = parseContentType(value);
  // A bare "application/json" is refused too, since its charset stays empty;
  // Application/JSON;charset="UTF-8" passes.
  if (type.mediaType != "application/json" || type.charset != "utf-8") {
    return "the content-type must be application/json; charset=utf-8, not '" + value + "'";
  }
  return {};
}

void checkPassportQuery(const Request& request, std::vector<std::string>& problems) {
  const auto productId = request.param("product_id");
  // A missing parameter is an empty optional, which never equals the id, so it is reported here as
  // well.
  if (productId != kPassportProductId) {
    problems.push_back("product_id must be " + std::string(kPassportProductId) + ", not '" +
                       productId.value_or("(missing)") + "'");
  }
  if (request.param("language").value_or("").empty()) problems.push_back("the language parameter is missing");
}

}  // namespace lorvane::sample
