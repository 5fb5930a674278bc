#pragma once
// The browser build's libc++ 13 still keeps coroutines under <experimental/coroutine>.
#if __has_include(<coroutine>)
#include <coroutine>
namespace nd::co {
using std::coroutine_handle;
using std::noop_coroutine;
using std::suspend_always;
}  // namespace nd::co
#else
#include <experimental/coroutine>
// Clang warns at every coroutine that the experimental names go away in a later release; this
// toolchain has no others. Left on for the rest of each file, where the coroutines are.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wdeprecated-experimental-coroutine"
#endif
namespace nd::co {
using std::experimental::coroutine_handle;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
}  // namespace nd::co
#endif
