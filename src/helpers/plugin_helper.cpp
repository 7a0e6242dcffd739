#include "helpers/plugin_helper.h"

#include <glib.h>

#include <stdexcept>

#include "platform/encodable_value.h"
#include "platform/g_ref_ptr.h"
#include "ruvo_common.h"

namespace lorvane {
namespace {

// A number of the screen-size map as a 64-bit float. Whole numbers are
// accepted too: a reply of 1920 means the same as 1920.0.
double readDimension(const EncodableValue& map, const char* key) {
  const EncodableValue* value = map.find(key);
  if (value && value->is<double>()) return value->as<double>();
  if (value && value->is<std::int64_t>()) return static_cast<double>(value->as<std::int64_t>());
  throw std::runtime_error(std::string("The screen size reply has no number under \"") + key + "\"");
}

}  // namespace

Task<std::string> PluginHelper::getSystemRegion() {
  const std::optional<std::string> region = co_await RuvoCommon::getSystemRegion();
  if (!region) co_return std::string();
  GUniquePtr<gchar> upper(g_utf8_strup(region->c_str(), static_cast<gssize>(region->size())));
  co_return std::string(upper.get());
}

Task<std::optional<Size>> PluginHelper::getScreenSize() {
  const EncodableValue reply = co_await RuvoCommon::getScreenSize();
  if (!reply.is<EncodableMap>()) co_return std::nullopt;
  co_return Size{readDimension(reply, "width"), readDimension(reply, "height")};
}

}  // namespace lorvane
