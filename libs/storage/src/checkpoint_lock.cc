#include "dv/storage/checkpoint_lock.h"

#include <sqlite3.h>

#include <map>

namespace dv::storage {

namespace {

std::shared_ptr<std::mutex> lock_of(const std::string& file) {
  // A lock lives while someone holds or waits for it; the names of files
  // gone (a backup's temporary copy) are dropped as others come.
  static std::mutex registry_mutex;
  static std::map<std::string, std::weak_ptr<std::mutex>, std::less<>> locks;
  std::lock_guard registry(registry_mutex);
  std::erase_if(locks, [](const auto& entry) { return entry.second.expired(); });
  auto& slot = locks[file];
  auto lock = slot.lock();
  if (!lock) {
    lock = std::make_shared<std::mutex>();
    slot = lock;
  }
  return lock;
}

std::string file_of(db::Connection& conn, const std::string& schema) {
  const char* name = sqlite3_db_filename(conn.handle(), schema.c_str());
  return name != nullptr ? name : "";
}

}  // namespace

CheckpointHold hold_checkpoints(const std::string& file) { return CheckpointHold(lock_of(file)); }

CheckpointHold hold_checkpoints(db::Connection& conn, const std::string& schema) {
  return hold_checkpoints(file_of(conn, schema));
}

std::optional<CheckpointHold> try_hold_checkpoints(const std::string& file) {
  CheckpointHold hold(lock_of(file), std::try_to_lock);
  if (!hold.held()) return std::nullopt;
  return hold;
}

std::optional<CheckpointHold> try_hold_checkpoints(db::Connection& conn, const std::string& schema) {
  return try_hold_checkpoints(file_of(conn, schema));
}

}  // namespace dv::storage
