#include "dv/storage/bulk_write.h"

#include <sqlite3.h>

#include "dv/storage/checkpoint_lock.h"

namespace dv::storage {
namespace {

// The schema is ours ("main" or an alias this code attached), never input.
std::optional<std::int64_t> read_cache_size(db::Connection& conn, const std::string& schema) {
  auto st = conn.prepare("PRAGMA " + schema + ".cache_size");
  if (!st) return std::nullopt;
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  auto size = st->get_int(0);
  if (!size) return std::nullopt;
  return *size;
}

void set_cache_size(db::Connection& conn, const std::string& schema, std::int64_t size) {
  (void)conn.exec("PRAGMA " + schema + ".cache_size = " + std::to_string(size));
}

}  // namespace

BulkWrite::BulkWrite(db::Connection& conn, std::string schema, std::int64_t cache_kib)
    : conn_(&conn), schema_(std::move(schema)), previous_cache_(read_cache_size(conn, schema_)) {
  set_cache_size(conn, schema_, -cache_kib);
}

BulkWrite::~BulkWrite() {
  if (previous_cache_) set_cache_size(*conn_, schema_, *previous_cache_);
  // Only the database written: a copy made on a connection of its own must
  // not hold up the live connection's writers with a checkpoint of the
  // source it only read.
  truncate_wal(*conn_, schema_);
}

void truncate_wal(db::Connection& conn, const std::string& schema) {
  if (conn.in_transaction()) return;
  // Often under the database lock: never wait there for a checkpoint under
  // way, which folds the log back itself.
  const auto hold = try_hold_checkpoints(conn, schema);
  if (!hold) return;
  // The pragma answers one row (busy, log frames, checkpointed frames);
  // a busy checkpoint is no failure.
  auto st = conn.prepare("PRAGMA " + schema + ".wal_checkpoint(TRUNCATE)");
  if (st) (void)st->run();
}

void fold_wal_passively(db::Connection& conn) {
  if (conn.in_transaction()) return;
  const CheckpointHold hold = hold_checkpoints(conn);
  if (auto st = conn.prepare("PRAGMA main.wal_checkpoint(PASSIVE)")) (void)st->run();
}

void fold_wal_beside_writers(db::Connection& conn) {
  if (conn.in_transaction()) return;
  const CheckpointHold hold = hold_checkpoints(conn);
  if (auto st = conn.prepare("PRAGMA main.wal_checkpoint(PASSIVE)")) (void)st->run();
  // Without a busy handler the truncating checkpoint gives up at once when
  // a writer or reader is there; what little it copies holds writers for
  // a moment only, as the passive one copied the rest.
  sqlite3_busy_timeout(conn.handle(), 0);
  if (auto st = conn.prepare("PRAGMA main.wal_checkpoint(TRUNCATE)")) (void)st->run();
}

}  // namespace dv::storage
