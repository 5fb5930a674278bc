#pragma once
// How many initializers an aggregate takes at most: one per member, and one per element of a
// member that is an array of scalars (brace elision). A list of a struct's fields can then be
// checked against the struct itself when the program is compiled.
#include <cstddef>
#include <type_traits>
#include <utility>

namespace nd {

namespace detail {

struct AnyValue {
  template <class T>
  constexpr operator T() const noexcept {
    return T{};
  }
};

template <class T, size_t... I>
constexpr bool TakesInitializers(std::index_sequence<I...>) {
  return requires {
    T{(static_cast<void>(I), AnyValue{})...};
  };
}

}  // namespace detail

// The initializers a member of type M takes: one per element of an array, else one.
template <class M>
constexpr size_t InitializersTakenBy() {
  if constexpr (std::is_array_v<M>) {
    return std::extent_v<M>;
  } else {
    return 1;
  }
}

// True when T takes exactly n initializers: n, and not one more.
template <class T, size_t n>
constexpr bool TakesExactlyInitializers() {
  return detail::TakesInitializers<T>(std::make_index_sequence<n>{}) &&
         !detail::TakesInitializers<T>(std::make_index_sequence<n + 1>{});
}

}  // namespace nd
