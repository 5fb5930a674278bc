#pragma once
// Task: a foreground routine that can reach pace points.
//
// The foreground of the game is a chain of lazily started coroutines. A routine that paces
// (`co_await PC.Pace(n)`) suspends the whole chain back to the machine, which resumes it when
// virtual time has caught up. Destroying the outermost Task destroys every frame of the chain,
// which is how a transfer of control out of an interrupt handler abandons the foreground.
//
// Control passes between routines on a trampoline: an awaiter that hands control to another
// routine records it and suspends, and RunRoutines resumes whatever was recorded until nothing
// is. Returning the next handle from await_suspend would do the same, but clang makes that a
// guaranteed tail call, which WebAssembly has only with an extension.
//
// Every frame lives in the machine's frame arena, so a copy of the arena is a copy of the whole
// foreground. A frame must therefore own nothing outside it: no heap memory in a routine's
// locals.
#include <cstddef>
#include <exception>
#include <utility>

#include "pc/coroutine.hpp"

namespace nd::pc {

// The routine to run next; only ever set while RunRoutines is running.
inline co::coroutine_handle<> nextRoutine;

inline void RunRoutines(co::coroutine_handle<> h) {
  for (;;) {
    h.resume();
    h = nextRoutine;
    if (!h) return;
    nextRoutine = {};
  }
}

// The machine's frame arena (defined with the machine).
void* AllocateFrame(std::size_t size);
void FreeFrame(void* frame);

class [[nodiscard]] Task {
 public:
  struct promise_type {
    co::coroutine_handle<> continuation;

    static void* operator new(std::size_t size) { return AllocateFrame(size); }
    static void operator delete(void* frame) { FreeFrame(frame); }

    Task get_return_object() { return Task(Handle::from_promise(*this)); }
    co::suspend_always initial_suspend() noexcept { return {}; }
    auto final_suspend() noexcept {
      struct ToContinuation {
        bool await_ready() noexcept { return false; }
        void await_suspend(Handle h) noexcept { nextRoutine = h.promise().continuation; }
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
  void await_suspend(co::coroutine_handle<> awaiting) noexcept {
    handle_.promise().continuation = awaiting;
    nextRoutine = handle_;
  }
  void await_resume() const noexcept {}

  bool Valid() const { return static_cast<bool>(handle_); }
  bool Done() const { return !handle_ || handle_.done(); }
  void Reset() {
    if (handle_) std::exchange(handle_, {}).destroy();
  }
  // Hands the frame over to the caller, who destroys it (the machine keeps its outermost
  // routine as a plain handle, so that the handle can be part of a copied state).
  Handle Release() { return std::exchange(handle_, {}); }

 private:
  explicit Task(Handle h) : handle_(h) {}
  Handle handle_;
};

}  // namespace nd::pc
