// The page bridge's one table of handlers: the names the page script calls
// are exactly the table's, so a handler added, renamed or dropped on one
// side only is caught before a page's call goes unanswered.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "generated/assets.h"
#include "webview/webview_controller.h"

namespace lorvane {
namespace {

TEST(BridgeHandlerTable, ThePageScriptCallsExactlyTheHandlersOfTheTable) {
  const std::string script(assets::scripts::documentStart);
  std::set<std::string> called;
  const std::regex call(R"(callHandler\(\s*'([A-Za-z]+)')");
  for (auto it = std::sregex_iterator(script.begin(), script.end(), call); it != std::sregex_iterator(); ++it) {
    called.insert((*it)[1].str());
  }
  std::set<std::string> table;
  for (const auto& row : WebViewController::bridgeHandlers()) EXPECT_TRUE(table.insert(row.name).second) << row.name;
  EXPECT_EQ(called, table);
}

}  // namespace
}  // namespace lorvane
