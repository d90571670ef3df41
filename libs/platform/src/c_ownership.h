#pragma once
// Handing a C++ object to a C library that keeps it as a `void*` and frees
// it later through a callback (GLib destroy notifies, libmicrohttpd request
// slots). The object is made and owned by a unique_ptr until the hand-over,
// and adopted by one again when the library gives it back to be freed.
#include <memory>
#include <utility>

namespace dv::platform {

template <class T, class... Args>
T* hand_to_c(Args&&... args) {
  return std::make_unique<T>(std::forward<Args>(args)...).release();
}

// Frees an object that hand_to_c gave away.
template <class T>
void free_from_c(void* data) {
  std::unique_ptr<T> owned(static_cast<T*>(data));
}

}  // namespace dv::platform
