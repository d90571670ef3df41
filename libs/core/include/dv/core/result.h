#pragma once
// Errors are values: every fallible function returns Result<T, E>.
#include <expected>
#include <type_traits>
#include <utility>

namespace dv {

struct ApiError;

template <class T, class E = ApiError>
using Result = std::expected<T, E>;

using std::unexpected;

namespace detail {
template <class R>
decltype(auto) take_value(R&& r) {
  if constexpr (std::is_void_v<typename std::remove_cvref_t<R>::value_type>) {
    return;
  } else {
    return std::move(*r);
  }
}
}  // namespace detail

}  // namespace dv

// DV_TRY(expr): evaluates a Result; on error returns it from the enclosing
// function (converted to the function's error type by its constructor),
// otherwise yields the value. Works for Result<void, E> as a statement.
#define DV_TRY(...)                                                   \
  ({                                                                  \
    auto&& dv_try_result_ = (__VA_ARGS__);                            \
    if (!dv_try_result_) [[unlikely]]                                 \
      return ::std::unexpected(std::move(dv_try_result_).error());    \
    ::dv::detail::take_value(std::move(dv_try_result_));              \
  })
