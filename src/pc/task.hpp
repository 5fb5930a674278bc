#pragma once
// Task: a foreground routine that can reach pace points.
//
// The foreground of the game is a chain of lazily started coroutines. A routine that paces
// (`co_await PC.Pace(n)`) suspends the whole chain back to the machine, which resumes it when
// virtual time has caught up. Destroying the outermost Task destroys every frame of the chain,
// which is how a transfer of control out of an interrupt handler abandons the foreground.
#include <exception>
#include <utility>

#include "pc/coroutine.hpp"

namespace nd::pc {

class [[nodiscard]] Task {
 public:
  struct promise_type {
    co::coroutine_handle<> continuation;

    Task get_return_object() { return Task(Handle::from_promise(*this)); }
    co::suspend_always initial_suspend() noexcept { return {}; }
    auto final_suspend() noexcept {
      struct ToContinuation {
        bool await_ready() noexcept { return false; }
        co::coroutine_handle<> await_suspend(Handle h) noexcept {
          auto next = h.promise().continuation;
          return next ? next : co::noop_coroutine();
        }
        void await_resume() noexcept {}
      };
      return ToContinuation{};
    }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  using Handle = co::coroutine_handle<promise_type>;

  Task() = default;
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { Reset(); }

  // Awaiting a Task runs it as a subroutine of the awaiting one.
  bool await_ready() const noexcept { return false; }
  co::coroutine_handle<> await_suspend(co::coroutine_handle<> awaiting) noexcept {
    handle_.promise().continuation = awaiting;
    return handle_;
  }
  void await_resume() const noexcept {}

  bool Valid() const { return static_cast<bool>(handle_); }
  bool Done() const { return !handle_ || handle_.done(); }
  // Starts (or continues) an outermost Task; used by the machine only.
  void Resume() { handle_.resume(); }
  void Reset() {
    if (handle_) std::exchange(handle_, {}).destroy();
  }

 private:
  explicit Task(Handle h) : handle_(h) {}
  Handle handle_;
};

}  // namespace nd::pc
