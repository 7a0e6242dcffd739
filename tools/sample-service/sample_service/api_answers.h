// What the service's APIs have in common: the envelope of their answers and
// the checks of what every call of the client must carry.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "sample_service/http_types.h"

namespace lorvane::sample {

// The gateway's envelope: {"status", "message", "data"} in that order.
nlohmann::ordered_json envelopeJson(const nlohmann::ordered_json& data, int status = 200,
                                    std::string_view message = "success");
Response envelope(const nlohmann::ordered_json& data, int status = 200, std::string_view message = "success");
Response orderedJson(const nlohmann::ordered_json& value, int httpStatus = 200);

// A call the service refuses: the HTTP status with an error envelope whose
// message names every problem found.
Response refuse(int httpStatus, const std::vector<std::string>& problems);

// "" when the Content-Type header is "application/json; charset=utf-8" (any
// case, any spacing), else what is wrong with it.
std::string jsonContentTypeProblem(const Request& request);

// The query every passport call carries: product_id=343 and a language.
void checkPassportQuery(const Request& request, std::vector<std::string>& problems);

// The media type of a Content-Type value, lower case, and its charset, lower
// case without quotes ("" when none is given).
struct ContentType {
  std::string mediaType;
  std::string charset;
};
ContentType parseContentType(std::string_view value);

}  // namespace lorvane::sample
