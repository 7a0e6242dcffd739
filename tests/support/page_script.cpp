#include "support/page_script.h"

#include <memory>

#include "platform/main_loop.h"
#include "support/test_environment.h"

namespace lorvane::test {
namespace {

using Finish = JSCValue* (*)(WebKitWebView*, GAsyncResult*, GError**);

// One evaluation. Shared with the engine's callback, so an answer that comes
// after the test stopped waiting lands in memory that still exists.
struct Evaluation {
  Finish finish = nullptr;
  std::string what;  // the script, for messages
  bool done = false;
  nlohmann::json value;
  std::string error;

  nlohmann::json result() const {
    if (!error.empty()) throw ScriptError(error + " (in: " + what.substr(0, 200) + ")");
    return value;
  }
};

void onFinished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Evaluation>> holder(static_cast<std::shared_ptr<Evaluation>*>(data));
  Evaluation& evaluation = **holder;
  GUniqueOutPtr<GError> error;
  GRefPtr<JSCValue> value = adoptGRef(evaluation.finish(WEBKIT_WEB_VIEW(source), result, error.outPtr()));
  if (error) {
    evaluation.error = error->message;
  } else {
    evaluation.value = jsonOf(value.get());
  }
  evaluation.done = true;
}

enum class Kind { expression, asyncFunctionBody };

std::shared_ptr<Evaluation> start(WebKitWebView* view, Kind kind, const std::string& script) {
  auto evaluation = std::make_shared<Evaluation>();
  evaluation->what = script;
  auto* holder = new std::shared_ptr<Evaluation>(evaluation);
  if (kind == Kind::expression) {
    evaluation->finish = webkit_web_view_evaluate_javascript_finish;
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, onFinished, holder);
  } else {
    evaluation->finish = webkit_web_view_call_async_javascript_function_finish;
    webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   onFinished, holder);
  }
  return evaluation;
}

nlohmann::json wait(const std::shared_ptr<Evaluation>& evaluation, std::chrono::milliseconds timeout) {
  if (!runLoopUntil([&] { return evaluation->done; }, timeout)) {
    throw std::runtime_error("timed out waiting for the page: " + evaluation->what.substr(0, 200));
  }
  return evaluation->result();
}

}  // namespace

nlohmann::json jsonOf(JSCValue* value) {
  if (!value) return nullptr;
  GUniquePtr<char> text(jsc_value_to_json(value, 0));
  if (!text) return nullptr;  // undefined, a function, or not serialisable
  return nlohmann::json::parse(text.get(), nullptr, false);
}

nlohmann::json evaluate(WebKitWebView* view, const std::string& script, std::chrono::milliseconds timeout) {
  return wait(start(view, Kind::expression, script), timeout);
}

nlohmann::json callAsync(WebKitWebView* view, const std::string& body, std::chrono::milliseconds timeout) {
  return wait(start(view, Kind::asyncFunctionBody, body), timeout);
}

Task<nlohmann::json> evaluateScript(GRefPtr<WebKitWebView> view, std::string script) {
  const auto evaluation = start(view.get(), Kind::expression, script);
  while (!evaluation->done) co_await delay(std::chrono::milliseconds(10));
  co_return evaluation->result();
}

}  // namespace lorvane::test
