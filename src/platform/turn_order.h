// Hands work that runs at the same time back in the order it began.
//
// Long bridge messages are read by several worker threads at once, and a
// shorter one may be read before a longer one that came first. Their
// handlers must still see them in the order they came (a later report of
// the same address replaces an earlier one): each takes a ticket when it
// begins, and awaits its turn once its reading is done. A ticket passes the
// turn on when it goes, however its holder ends.
#pragma once

#include <coroutine>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "platform/main_loop.h"

namespace lorvane {

class TurnOrder {
  struct State {
    std::uint64_t next = 0;  // the next ticket handed out
    std::uint64_t turn = 0;  // the ticket whose turn it is
    std::map<std::uint64_t, bool> done;                       // tickets that went before their turn
    std::map<std::uint64_t, std::coroutine_handle<>> waiting;  // tickets awaiting their turn
  };

 public:
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept : state_(std::move(other.state_)), number_(other.number_) {}
    Ticket& operator=(Ticket&& other) noexcept {
      if (this != &other) {
        pass();
        state_ = std::move(other.state_);
        number_ = other.number_;
      }
      return *this;
    }
    ~Ticket() { pass(); }

    // Resumes once every ticket taken before this one has passed its turn:
    // at once when that is so already, else on a later main-loop turn.
    auto turn() {
      struct Awaiter {
        Ticket& ticket;
        bool await_ready() const noexcept { return !ticket.state_ || ticket.state_->turn == ticket.number_; }
        void await_suspend(std::coroutine_handle<> handle) { ticket.state_->waiting[ticket.number_] = handle; }
        void await_resume() const noexcept {}
      };
      return Awaiter{*this};
    }
    // Lets the tickets after this one have their turn.
    void pass() {
      std::shared_ptr<State> state = std::move(state_);
      if (!state) return;
      if (state->turn != number_) {
        state->waiting.erase(number_);
        state->done[number_] = true;
        return;
      }
      ++state->turn;
      for (auto gone = state->done.find(state->turn); gone != state->done.end();
           gone = state->done.find(state->turn)) {
        state->done.erase(gone);
        ++state->turn;
      }
      if (auto next = state->waiting.find(state->turn); next != state->waiting.end()) {
        std::coroutine_handle<> handle = next->second;
        state->waiting.erase(next);
        resumeOnNextIteration(handle);
      }
    }

   private:
    friend class TurnOrder;
    Ticket(std::shared_ptr<State> state, std::uint64_t number) : state_(std::move(state)), number_(number) {}
    std::shared_ptr<State> state_;
    std::uint64_t number_ = 0;
  };

  Ticket take() { return Ticket(state_, state_->next++); }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace lorvane
