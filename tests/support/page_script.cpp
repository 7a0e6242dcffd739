/*
 * Runs scripts in a web view and turns the engine's callback answers into JSON, for callers that
 * block and for coroutines. Both ways begin in start(), which creates an Evaluation owned jointly
 * by the caller and the engine's callback. onFinished() stores the value or the error in it, marks
 * it done and wakes a waiting coroutine. The blocking path runs the main loop until then and
 * throws on an error, while the awaiting path hands the error back as a string value.
 */
#include "support/page_script.h"

#include <coroutine>
#include <memory>
#include <utility>

#include "platform/main_loop.h"

namespace lorvane::test {
namespace {

using Finish = JSCValue* (*)(WebKitWebView*, GAsyncResult*, GError**);

// One evaluation. Shared with the engine's callback, so an answer that comes
// after the test stopped waiting lands in memory that still exists.
struct Evaluation {
  // Set by start() before the engine call, because evaluating and calling a function each have
  // their own finish function; their common signature lets one callback serve both.
  Finish finish = nullptr;
  std::string what;  // the script, for messages
  bool done = false;
  nlohmann::json value;
  std::string error;
  // A coroutine awaiting the answer, resumed when it comes.
  std::coroutine_handle<> waiting;

  std::string errorText() const { return error + " (in: " + what.substr(0, 200) + ")"; }
  nlohmann::json result() const {
    if (!error.empty()) throw ScriptError(errorText());
    return value;
  }
};

// Awaits an evaluation's answer; the value, or the error's text.
class Answer {
 public:
  explicit Answer(std::shared_ptr<Evaluation> evaluation) : evaluation_(std::move(evaluation)) {}
  // An answer that is already in must skip the suspension: onFinished() has then looked for a
  // waiting handle and found none, so a handle stored later would not be resumed.
  bool await_ready() const noexcept { return evaluation_->done; }
  void await_suspend(std::coroutine_handle<> handle) { evaluation_->waiting = handle; }
  nlohmann::json await_resume() const {
    return evaluation_->error.empty() ? evaluation_->value : nlohmann::json(evaluation_->errorText());
  }

 private:
  std::shared_ptr<Evaluation> evaluation_;
};

void onFinished(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the heap-allocated shared_ptr that start() passed as user data, so the callback's
  // share of the evaluation is released on return, whichever branch runs.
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
  // After the engine's callback has returned, as every awaited answer goes on.
  if (evaluation.waiting) resumeOnNextIteration(std::exchange(evaluation.waiting, {}));
}

enum class Kind { expression, asyncFunctionBody };

std::shared_ptr<Evaluation> start(WebKitWebView* view, Kind kind, const std::string& script) {
  auto evaluation = std::make_shared<Evaluation>();
  evaluation->what = script;
  // The engine carries just a raw pointer, so a second shared_ptr on the heap holds the callback's
  // share until onFinished() deletes it.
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
  // With exceptions switched off, text that does not parse gives a discarded JSON value. That
  // matters because onFinished() calls this from inside a C callback.
  return nlohmann::json::parse(text.get(), nullptr, false);
}

nlohmann::json evaluate(WebKitWebView* view, const std::string& script, std::chrono::milliseconds timeout) {
  return wait(start(view, Kind::expression, script), timeout);
}

nlohmann::json callAsync(WebKitWebView* view, const std::string& body, std::chrono::milliseconds timeout) {
  return wait(start(view, Kind::asyncFunctionBody, body), timeout);
}

Task<nlohmann::json> evaluateScript(WebKitWebView* view, std::string script) {
  const GRefPtr<WebKitWebView> held(view);
  Answer answer(start(held.get(), Kind::expression, script));
  co_return co_await answer;
}

Task<nlohmann::json> callAsyncScript(WebKitWebView* view, std::string body) {
  const GRefPtr<WebKitWebView> held(view);
  Answer answer(start(held.get(), Kind::asyncFunctionBody, body));
  co_return co_await answer;
}

Task<bool> eventuallyTrue(std::function<WebKitWebView*()> view, std::string script, std::chrono::milliseconds timeout,
                          std::chrono::milliseconds every) {
  // The lambda refers to this coroutine's own parameters, which stay alive because the coroutine
  // awaits the polling below to its end.
  std::function<Task<bool>()> holds = [&]() -> Task<bool> {
    WebKitWebView* current = view();
    if (!current) co_return false;
    Task<nlohmann::json> asking = evaluateScript(current, script);
    // Just the JSON value true counts. A number such as 1, null or the error text of a failed
    // script compares unequal, so it means not yet.
    co_return (co_await asking) == true;
  };
  Task<bool> waiting = eventually(std::move(holds), timeout, every);
  co_return co_await waiting;
}

}  // namespace lorvane::test
