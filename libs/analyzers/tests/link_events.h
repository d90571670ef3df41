#pragma once
// Collects a link's events for a test and waits for them to arrive.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decoder_case.h"
#include "dv/analyzers/link.h"

namespace dv::analyzers::testing {

// "connected 127.0.0.1:5100", "warning …", "results S1|GLU|…; …", "disconnected …"
inline std::string event_text(const LinkEvent& e) {
  switch (e.kind) {
    case LinkEvent::Kind::Connected: return "connected " + e.text;
    case LinkEvent::Kind::Disconnected: return "disconnected " + e.text;
    case LinkEvent::Kind::Warning: return "warning " + e.text;
    case LinkEvent::Kind::Results: {
      std::string out = "results";
      for (const auto& r : e.results) out += " " + result_text(r);
      return out;
    }
  }
  return {};
}

// Stands in for the registry's sink: records every event, and answers a
// batch whose reply is held as stored unless told to refuse it.
class EventLog {
 public:
  LinkEventSink sink() {
    return [this](const LinkEvent& e) {
      std::unique_lock lock(mutex_);
      events_.push_back(event_text(e));
      changed_.notify_all();
      if (!e.reply_held) return true;
      changed_.wait(lock, [&] { return !holding_; });
      if (refusals_ == 0) return true;
      --refusals_;
      return false;
    };
  }
  // Held batches wait in the sink, as on a busy store, until released.
  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  // The next n held batches are answered as not stored.
  void refuse(int n) {
    std::lock_guard lock(mutex_);
    refusals_ = n;
  }
  // Waits (up to 20 s, for a slow machine) until `count` events arrived; answers them all.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return events_.size() >= count; });
    return events_;
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  int refusals_ = 0;
  bool holding_ = false;
};

}  // namespace dv::analyzers::testing
