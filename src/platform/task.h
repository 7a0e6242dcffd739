// Task<T>: the one asynchronous style of the client.
//
// A Task is an eagerly started C++20 coroutine that runs on the GLib main
// loop: calling a coroutine function runs its body synchronously up to its
// first suspension, like a future-returning function. Awaiting a Task
// suspends the awaiting coroutine until the task has finished, then yields
// its value or rethrows its exception.
//
// A task that nobody awaits ("started without waiting") is still safe: its
// frame lives until it finishes. If it finishes with an exception that no one
// ever looked at, the exception goes to the uncaught-async-error handler.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace lorvane {

// Receives exceptions that escape a task nobody awaited. Installed by the
// start-up sequence; before that the exception is printed to standard error.
using UncaughtAsyncErrorHandler = std::function<void(std::exception_ptr)>;
void setUncaughtAsyncErrorHandler(UncaughtAsyncErrorHandler handler);
void reportUncaughtAsyncError(std::exception_ptr error);

namespace detail {

template <typename T>
struct TaskState {
  std::variant<std::monostate, T, std::exception_ptr> outcome;
  std::coroutine_handle<> continuation;
  bool observed = false;

  bool done() const { return outcome.index() != 0; }
  ~TaskState() {
    if (outcome.index() == 2 && !observed) reportUncaughtAsyncError(std::get<2>(outcome));
  }
  T take() {
    observed = true;
    if (outcome.index() == 2) std::rethrow_exception(std::get<2>(outcome));
    return std::move(std::get<1>(outcome));
  }
};

struct VoidValue {};

template <typename T>
struct PromiseBase {
  std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();

  std::suspend_never initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
      // Keep the state alive past the frame, then resume whoever waits.
      std::shared_ptr<TaskState<T>> state = std::move(self.promise().state);
      self.destroy();
      std::coroutine_handle<> next = std::exchange(state->continuation, nullptr);
      return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }

  void unhandled_exception() noexcept { state->outcome.template emplace<2>(std::current_exception()); }
};

template <typename T>
struct ValueOf {
  using type = T;
};
template <>
struct ValueOf<void> {
  using type = VoidValue;
};

// The return statement differs between Task<T> and Task<void>.
template <typename T>
struct PromiseReturn : PromiseBase<T> {
  template <typename U>
    requires std::is_convertible_v<U &&, T>
  void return_value(U&& value) {
    this->state->outcome.template emplace<1>(std::forward<U>(value));
  }
};
template <>
struct PromiseReturn<VoidValue> : PromiseBase<VoidValue> {
  void return_void() { state->outcome.emplace<1>(VoidValue{}); }
};

}  // namespace detail

template <typename T = void>
class [[nodiscard]] Task {
  using Value = typename detail::ValueOf<T>::type;
  using State = detail::TaskState<Value>;

 public:
  struct promise_type : detail::PromiseReturn<Value> {
    Task get_return_object() { return Task(this->state); }
  };

  Task() = default;

  bool done() const { return state_ && state_->done(); }

  bool await_ready() const noexcept { return state_->done(); }
  void await_suspend(std::coroutine_handle<> awaiting) { state_->continuation = awaiting; }
  T await_resume() {
    if constexpr (std::is_void_v<T>) {
      state_->take();
    } else {
      return state_->take();
    }
  }

  // For tests and the start-up sequence: the result of a finished task.
  T result() {
    if (!done()) throw std::logic_error("the result of a task that has not finished was asked for");
    return await_resume();
  }

 private:
  explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Starts a task without waiting for it ("not awaited"): its frame lives
// until it finishes, and an exception escaping it goes to the
// uncaught-async-error handler.
template <typename T>
void detach(Task<T> task) {
  (void)task;
}

// Awaits every task in order; each was already started when it was created,
// so they proceed side by side and the caller resumes once all have ended.
// The first failure (in argument order) is rethrown after all have finished.
template <typename... Ts>
Task<void> whenAll(Task<Ts>... tasks) {
  std::exception_ptr first;
  auto wait = [&first](auto& task) -> Task<void> {
    try {
      co_await task;
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  (co_await wait(tasks), ...);
  if (first) std::rethrow_exception(first);
}

}  // namespace lorvane
