#include "dv/app/app_core.h"

#include <string>

namespace dv::app {

namespace {

// Every command works on the one live connection, and a page read from the
// file costs its decryption again each time it leaves the cache. SQLite's
// default of 2 MB holds little of a lab's day; this keeps the pages the
// board, the order pages and result entry touch all day. Memory is taken
// only as pages are read.
constexpr int kLiveCacheKiB = 64 * 1024;

db::Connection with_live_cache(db::Connection conn) {
  // A connection that refuses the setting still works, with the default.
  (void)conn.exec("PRAGMA cache_size = -" + std::to_string(kLiveCacheKiB));
  return conn;
}

}  // namespace

AppCore::AppCore(std::filesystem::path dir, std::unique_ptr<storage::SecretStore> store, db::Connection live,
                 const Clock& c)
    : data_dir(std::move(dir)), secrets(std::move(store)), clock(c), db(with_live_cache(std::move(live)), c) {}

}  // namespace dv::app
