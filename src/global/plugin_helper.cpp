#include "global/plugin_helper.h"

#include <glib.h>


#include "platform/encodable_value.h"
#include "platform/g_ref_ptr.h"
#include "ruvo_common.h"

namespace lorvane {
namespace {

// A number of the screen-size map as a 64-bit float. Whole numbers are
// accepted too: a reply of 1920 means the same as 1920.0.
std::optional<double> readDimension(const EncodableValue& map, const char* key) {
  const EncodableValue* value = map.find(key);
  if (value && value->is<double>()) return value->as<double>();
  if (value && value->is<std::int64_t>()) return static_cast<double>(value->as<std::int64_t>());
  return std::nullopt;
}

}  // namespace

Task<std::string> PluginHelper::getSystemRegion() {
  const std::optional<std::string> region = co_await RuvoCommon::getSystemRegion();
  if (!region) co_return std::string();
  GUniquePtr<gchar> upper(g_utf8_strup(region->c_str(), static_cast<gssize>(region->size())));
  co_return std::string(upper.get());
}

Task<std::optional<ScreenRect>> PluginHelper::getScreenSize() {
  const EncodableValue reply = co_await RuvoCommon::getScreenSize();
  // A reply of the wrong shape leaves the size unknown; its users manage
  // without it, so it is no reason to stop start-up.
  if (!reply.is<EncodableMap>()) co_return std::nullopt;
  const auto width = readDimension(reply, "width");
  const auto height = readDimension(reply, "height");
  if (!width || !height) co_return std::nullopt;
  co_return ScreenRect{*width, *height};
}

Task<bool> PluginHelper::openPrivacyAndSecurity(std::optional<std::string> type) {
  const std::optional<bool> opened = co_await RuvoCommon::openPrivacyAndSecurity(std::move(type));
  co_return opened.value_or(true);
}

}  // namespace lorvane
