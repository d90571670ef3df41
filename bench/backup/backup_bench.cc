// dv_backup_bench [--data DIR] [--work DIR] [--runs N]
//
// Backups of a generated lab (DIR in the generator's layout, default
// /work/data/month, left untouched; copied to WORK first) against a bare
// sqlcipher_export of the same database into memory, the baseline, measured
// in the same run. Each backup is made while a desk thread writes every
// 20 ms, as a counter would; printed per kind: the time of the backup (p50,
// p95) and its ratio to the baseline, the database lock's longest hold during
// the backups with its holder, how long the desk's writes waited, and the
// peak memory the backup added to the process (of the in-memory image format
// and of the large, encrypted-copy format).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "data_folder.h"
#include "dv/app/app_core.h"
#include "dv/app/backup/create_backup.h"
#include "dv/core/app_identifier.h"
#include "dv/core/uuid.h"
#include "dv/platform/keychain_file.h"
#include "dv/storage/database.h"
#include "dv/storage/device_identity.h"
#include "dv/storage/meta.h"
#include "dv/storage/secret_store.h"
#include "dv/storage/transaction.h"

namespace fs = std::filesystem;
using namespace dv;
using Steady = std::chrono::steady_clock;

namespace {

struct Options {
  fs::path data = "/work/data/month";
  fs::path work = fs::temp_directory_path() / ("dv-backup-bench-" + new_uuid_v7().to_string());
  int runs = 3;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view k = argv[i];
    if (k == "--data") o.data = argv[i + 1];
    if (k == "--work") o.work = argv[i + 1];
    if (k == "--runs") o.runs = std::max(1, std::stoi(argv[i + 1]));
  }
  return o;
}

double ms_since(Steady::time_point t) { return std::chrono::duration<double, std::milli>(Steady::now() - t).count(); }

// The kernel's record of this process's resident memory, in MiB: the peak
// since the last reset ("VmHWM") or now ("VmRSS").
double status_mib(std::string_view field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field)) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Percentiles {
  double p50 = 0, p95 = 0, max = 0;
};

Percentiles percentiles(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))]; };
  return {at(0.50), at(0.95), v.back()};
}

// One kind of run, repeated: its times, the memory it added at its peak, and
// what the desk saw meanwhile.
struct Measured {
  std::vector<double> ms;
  double peak_added_mib = 0;
  std::vector<double> desk_waits_ms;
  storage::LockHold longest;
};

// A desk that records a payment-sized write every 20 ms until stopped: the
// time it waited for the database lock, each time.
class Desk {
 public:
  explicit Desk(app::AppCore& app) : app_(app), thread_([this] { run(); }) {}
  ~Desk() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<double> waits() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return waits_;
  }

 private:
  void run() {
    storage::LockHoldTag tag("desk write");
    for (int i = 0; !stop_; ++i) {
      const auto asked = Steady::now();
      {
        auto g = storage::lock_database(app_.db);
        if (!g) return;
        waits_.push_back(ms_since(asked));
        auto tx = storage::Transaction::begin(*g);
        if (!tx) return;
        (void)storage::meta_set(*g, "bench_desk_" + std::to_string(i % 50), std::to_string(i));
        (void)tx->commit();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  app::AppCore& app_;
  std::atomic<bool> stop_ = false;
  std::vector<double> waits_;
  std::thread thread_;
};

Measured measure(app::AppCore& app, int runs, bool with_desk, const std::function<bool()>& one) {
  Measured m;
  for (int i = 0; i < runs; ++i) {
    (void)storage::take_longest_lock_hold(app.db);
    reset_peak_memory();
    const double before = status_mib("VmRSS:");
    std::optional<Desk> desk;
    if (with_desk) desk.emplace(app);
    const auto start = Steady::now();
    const bool ok = one();
    m.ms.push_back(ms_since(start));
    if (desk) {
      auto w = desk->waits();
      m.desk_waits_ms.insert(m.desk_waits_ms.end(), w.begin(), w.end());
    }
    m.peak_added_mib = std::max(m.peak_added_mib, status_mib("VmHWM:") - before);
    auto hold = storage::take_longest_lock_hold(app.db);
    if (hold.held > m.longest.held) m.longest = hold;
    if (!ok) {
      std::fprintf(stderr, "run %d failed\n", i + 1);
      std::exit(1);
    }
  }
  return m;
}

void print(const char* name, const Measured& m, const Measured* baseline) {
  const auto t = percentiles(m.ms);
  std::printf("%-34s p50 %9.1f ms  p95 %9.1f ms", name, t.p50, t.p95);
  if (baseline) std::printf("  ratio %.2f", t.p50 / percentiles(baseline->ms).p50);
  std::printf("  peak memory +%.0f MiB\n", m.peak_added_mib);
  if (!m.desk_waits_ms.empty()) {
    const auto w = percentiles(m.desk_waits_ms);
    std::printf("%-34s longest lock hold %.1f ms (%s); desk writes %zu, lock wait p50 %.2f p95 %.2f max %.1f ms\n", "",
                std::chrono::duration<double, std::milli>(m.longest.held).count(),
                m.longest.tag.empty() ? "untagged" : m.longest.tag.c_str(), m.desk_waits_ms.size(), w.p50, w.p95,
                w.max);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const datagen::DataFolder source{o.data}, lab{o.work};
  std::fprintf(stderr, "copying %s to %s\n", o.data.c_str(), o.work.c_str());
  fs::remove_all(o.work);
  if (std::string why; !datagen::copy_lab(source, lab, why, /*with_plain=*/false)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
  }
  // The copy on the disk before anything is timed, not flushed meanwhile.
  ::sync();

  const auto key = datagen::read_program_key(lab).value();
  auto app = std::make_unique<app::AppCore>(
      lab.data_dir(),
      std::make_unique<storage::KeychainSecretStore>(std::string(kAppIdentifier),
                                                     std::make_unique<platform::FileKeychain>(lab.config_home())),
      storage::open_database(lab.db_file(), key).value());
  {
    auto g = storage::lock_database(app->db).value();
    app->identity = storage::WriterIdentity::of(storage::ensure_device_identity(g).value());
  }
  app->snapshots.set_database(lab.db_file(), key);
  std::printf("database: %.0f MiB, %d runs each, a desk writing every 20 ms during the backups\n",
              static_cast<double>(fs::file_size(lab.db_file())) / (1 << 20), o.runs);

  // The baseline: the export alone, into memory, on a connection of its own.
  Measured bare = measure(*app, o.runs, false, [&] {
    auto conn = storage::open_database(lab.db_file(), key).value();
    return conn.exec("ATTACH DATABASE ':memory:' AS bare KEY ''").has_value() && conn.exec("BEGIN").has_value() &&
           conn.exec("SELECT sqlcipher_export('bare')").has_value() && conn.exec("COMMIT").has_value() &&
           conn.exec("DETACH DATABASE bare").has_value();
  });
  print("bare sqlcipher_export (baseline)", bare, nullptr);

  const backup::BackupEnv env{"bench", {}};
  auto backup_with = [&](std::uint64_t image_limit) {
    return [&app, &env, image_limit] {
      storage::LockHoldTag tag("backup");
      backup::CreateBackupOptions opts;
      opts.image_limit = image_limit;
      auto made = backup::create_backup(*app, env, opts);
      if (!made) std::fprintf(stderr, "backup failed: %s\n", made.error().message.c_str());
      return made.has_value();
    };
  };
  Measured image = measure(*app, o.runs, true, backup_with(backup::kImageLimit));
  print("backup, in-memory image format", image, &bare);
  Measured copy = measure(*app, o.runs, true, backup_with(1));
  print("backup, encrypted-copy format", copy, &bare);

  app.reset();
  fs::remove_all(o.work);
  return 0;
}
