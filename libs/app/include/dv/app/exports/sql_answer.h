#pragma once
// A statement's result as a command answers it: the value, or the store's
// error converted for the user (store_error_to_api).
#include <type_traits>
#include <utility>

#include "dv/core/api_error.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/storage/sqlite.h"

namespace dv::exports {

template <class T>
Result<T> sql_answer(db::SqlResult<T>&& r) {
  if (!r) return std::unexpected(store_error_to_api(StoreError(r.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

}  // namespace dv::exports
