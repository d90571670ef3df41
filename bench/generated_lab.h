#pragma once
// A lab written by dv_datagen, opened twice for benchmarks: as the program
// keeps it (encrypted, through the program's state and services) and as its
// unencrypted copy (plain.db) with the same services on top, so that every
// call can be timed on both and reported as a ratio ("<name>/ours" against
// "<name>/baseline").
//
// DV_BENCH_DATA names the folder written by `dv_datagen --out DIR` (the
// standard is the year of the full preset, seed 7: see the README); it is
// copied to a temporary folder first and never written (DV_BENCH_MIGRATE=1
// brings the copy to this build's schema first). Without it,
// DV_BENCH_DAYS days (30 unless set) of the full preset are generated into a
// temporary folder. Benchmarks that write (bookings, results) add their rows
// to that folder, which goes when the run ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "data_folder.h"
#include "dv/app/app_core.h"
#include "dv/app/auth/sign_in.h"
#include "dv/core/app_identifier.h"
#include "dv/platform/keychain_file.h"
#include "dv/storage/database.h"
#include "dv/storage/device_identity.h"
#include "dv/storage/migrations.h"
#include "generator.h"
#include "results_hook.h"

namespace dv::bench {

struct LabCopy {
  std::unique_ptr<app::AppCore> app;
  std::string owner;        // the owner's session
  std::string pathologist;  // the pathologist's session
};

class GeneratedLab {
 public:
  static GeneratedLab& get() {
    static GeneratedLab lab;
    return lab;
  }

  datagen::DataFolder folder;
  LabCopy ours;
  LabCopy baseline;

  LabCopy& copy(bool plain) { return plain ? baseline : ours; }

  // The page cache of both connections, in KiB (SQLite's negative form).
  void set_cache_kib(int kib) {
    for (LabCopy* c : {&ours, &baseline}) {
      auto g = storage::lock_database(c->app->db).value();
      g.conn().exec("PRAGMA cache_size = -" + std::to_string(kib)).value();
    }
  }

 private:
  GeneratedLab() {
    folder.root = std::filesystem::temp_directory_path() / ("dv-generated-lab-" + new_uuid_v7().to_string());
    if (const char* data = std::getenv("DV_BENCH_DATA")) {
      std::fprintf(stderr, "copying %s to %s\n", data, folder.root.c_str());
      std::string why;
      if (!datagen::copy_lab(datagen::DataFolder{data}, folder, why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        std::exit(2);
      }
    } else {
      std::filesystem::create_directories(folder.data_dir());
      std::array<std::uint8_t, 32> key{};
      for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 13 + 5);
      datagen::write_program_key(folder, key).value();
      const char* days = std::getenv("DV_BENCH_DAYS");
      const auto preset = datagen::shortened(datagen::full_preset(), days ? std::atoi(days) : 30);
      ManualClock clock;
      datagen::generate(folder.db_file(), key, preset, 1, clock, datagen::results_hooks(1)).value();
      auto conn = storage::open_database(folder.db_file(), key).value();
      storage::Database db(std::move(conn), clock);
      auto g = storage::lock_database(db).value();
      datagen::write_plain_copy(g, folder.plain_db()).value();
    }
    const auto key = datagen::read_program_key(folder).value();
    auto conn = storage::open_database(folder.db_file(), key).value();
    // A data set written by an older build is brought to this build's schema
    // only when asked, so the same data can be timed before and after a migration.
    if (std::getenv("DV_BENCH_MIGRATE")) {
      const auto start = std::chrono::steady_clock::now();
      storage::run_migrations(conn, folder.data_dir(), folder.db_file(), key).value();
      std::fprintf(stderr, "migrated to schema %lld in %.1f s\n", static_cast<long long>(storage::kSchemaVersion),
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    ours = open(std::move(conn), folder.data_dir());
    auto plain = db::Connection::open(folder.plain_db().string()).value();
    plain.exec("PRAGMA journal_mode = 'WAL'; PRAGMA synchronous = 'FULL'; PRAGMA foreign_keys = 'ON'; "
               "PRAGMA secure_delete = 'ON';")
        .value();
    baseline = open(std::move(plain), folder.root / "plain");
  }

  ~GeneratedLab() {
    ours = {};
    baseline = {};
    std::error_code ignored;
    std::filesystem::remove_all(folder.root, ignored);
  }

  LabCopy open(db::Connection conn, const std::filesystem::path& data_dir) {
    LabCopy c;
    c.app = std::make_unique<app::AppCore>(
        data_dir,
        std::make_unique<storage::KeychainSecretStore>(
            std::string(kAppIdentifier), std::make_unique<platform::FileKeychain>(folder.config_home())),
        std::move(conn));
    {
      auto g = storage::lock_database(c.app->db).value();
      c.app->identity = storage::WriterIdentity::of(storage::ensure_device_identity(g).value());
    }
    c.owner = auth::login(*c.app, datagen::kUser, datagen::kPassword).value().token;
    c.pathologist = auth::login(*c.app, "pathologist", datagen::kPassword).value().token;
    return c;
  }
};

}  // namespace dv::bench
