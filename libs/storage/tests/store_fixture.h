#pragma once
// Shared helpers of the store's tests: a temporary data folder, test keys and
// a migrated database under its lock.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "dv/core/uuid.h"
#include "dv/storage/database.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/migrations.h"
#include "dv/testing/temp_dir.h"

namespace dv::storage::testing {

namespace fs = std::filesystem;

using dv::test_support::scratch_root;
using dv::test_support::TempDir;

inline std::array<std::uint8_t, 32> test_key(std::uint8_t seed = 7) {
  std::array<std::uint8_t, 32> k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed * 31 + i);
  return k;
}

inline std::string file_head(const fs::path& p, std::size_t n = 16) {
  std::ifstream in(p, std::ios::binary);
  std::string head(n, '\0');
  in.read(head.data(), static_cast<std::streamsize>(n));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

// Runs one query and returns its first column of the first row as text
// (integers rendered in decimal), or nullopt when there is no row.
inline std::optional<std::string> query_one(db::Connection& c, const std::string& sql) {
  auto st = c.prepare(sql).value();
  if (!st.step().value()) return std::nullopt;
  return st.column_text(0);
}

inline std::int64_t query_int(db::Connection& c, const std::string& sql) {
  auto st = c.prepare(sql).value();
  if (!st.step().value()) return -1;
  return st.column_int(0);
}

// A new encrypted database at the newest schema, wrapped in its lock.
struct MigratedDb {
  TempDir dir;
  fs::path file = dir.path / "corvane.db";
  std::array<std::uint8_t, 32> key = test_key();
  std::optional<Database> db;

  explicit MigratedDb(const Clock& clock = system_clock()) {
    auto conn = open_database(file, key).value();
    run_migrations(conn, dir.path, file, key, clock).value();
    db.emplace(std::move(conn), clock);
  }
  DatabaseGuard lock() { return lock_database(*db).value(); }
};

}  // namespace dv::storage::testing
