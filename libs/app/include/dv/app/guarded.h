#pragma once
// A value behind its own mutex, reached only through a guard. When a guard is
// released while its thread is unwinding an exception (the holder died
// mid-change), the value may be half-changed: the lock is then poisoned for
// the rest of the process and every later lock() answers Internal with the
// lock's own message. The lock is not re-entrant.
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "dv/core/api_error.h"
#include "dv/core/result.h"

namespace dv::app {

template <class T>
class Guarded {
 public:
  class Guard {
   public:
    Guard(Guard&& o) noexcept
        : owner_(std::exchange(o.owner_, nullptr)), lock_(std::move(o.lock_)), exceptions_(o.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }

    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class Guarded;
    Guard(Guarded& owner, std::unique_lock<std::mutex> lock)
        : owner_(&owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // poisoned_message: what lock() answers once the lock is poisoned.
  explicit Guarded(std::string poisoned_message, T value = T{})
      : message_(std::move(poisoned_message)), value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Result<Guard> lock() {
    std::unique_lock<std::mutex> l(mutex_);
    if (poisoned_) return std::unexpected(ApiError::internal(message_));
    return Guard(*this, std::move(l));
  }

 private:
  const std::string message_;
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_; never cleared
  T value_;                // guarded by mutex_
};

}  // namespace dv::app
