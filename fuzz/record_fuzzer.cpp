// The service's answers as the account and attribution calls read them: the
// body as JSON (an answer that does not parse is HttpBodyError), the
// envelope, the two user records and the attribution record in the
// client-info answer. A value of the wrong type is JsonTypeError, nothing
// else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "global/track_info.h"
#include "models/http_response_model.h"
#include "models/user_model.h"
#include "platform/http_client.h"

using namespace lorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HttpResponse response;
  response.status = 200;
  response.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  response.body.assign(reinterpret_cast<const char*>(data), size);
  try {
    const auto body = response.json();
    if (!body) return 0;
    const HttpResponseModel envelope = HttpResponseModel::fromJson(*body);
    if (envelope.data.is_object()) {
      if (auto trackInfo = envelope.data.find("track_info"); trackInfo != envelope.data.end() && trackInfo->is_string()) {
        if (const auto record = EventTrackingTrackInfo::fromBase64(trackInfo->get<std::string>())) {
          (void)record->toJson().dump();
        }
      }
    }
    try {
      (void)UserBasicModel::fromJson(envelope.data).toJson().dump();
    } catch (const JsonTypeError&) {
    }
    (void)UserBusinessModel::fromJson(envelope.data).toJsonString();
  } catch (const HttpBodyError&) {
  } catch (const JsonTypeError&) {
  }
  return 0;
}
