// Placeholder: downloads land with their own change.
#include "pages/home/controller.h"

namespace lorvane {

Task<void> HomePageController::onWebViewDownloadFile(std::vector<std::uint8_t>, std::optional<std::string>,
                                                     std::optional<std::string>) {
  co_return;
}

}  // namespace lorvane
