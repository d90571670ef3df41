// dv_backup_bench [--data DIR] [--work DIR] [--runs N] [--large]
//
// Backups of a generated lab (DIR in the generator's layout, default
// /work/data/month, left untouched; copied to WORK first), each against
// baselines measured in the same run.
//
// Default (a database up to 1 GiB): a bare sqlcipher_export of the same
// database into memory, the baseline; then, while a desk thread writes every
// 20 ms, the format-2 image that earlier versions wrote for such a database,
// phase by phase (the copy, compression, sealing, writing, read-back), and the
// backup as the program makes it (format 3), by hand and at exit: p50/p95 and
// the ratio to the baseline, the database lock's longest hold with its
// holder, the desk's waits, and the peak memory and disk each added.
//
// --large (a database over 1 GiB, format 3, one run): the baselines are cp of
// the database file with fsync, and a bare sqlcipher_export into a file; then
// one backup while a desk takes a payment and opens the board every 200 ms
// (each call's time), with the peak memory and the peak disk space the backup
// added, the longest lock hold, and the file's size against the database's;
// then a test of that file and a staged restore of it, each timed, the staged
// database checked (integrity, audit chain, every order committed before the
// backup began).
#include <sys/resource.h>
#include <sys/statvfs.h>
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

#include "command_line.h"
#include "data_folder.h"
#include "dv/app/app_core.h"
#include "dv/app/auth/session_check.h"
#include "dv/app/auth/sign_in.h"
#include "dv/app/backup/backup_keys_store.h"
#include "dv/app/backup/backup_schedule.h"
#include "dv/app/backup/create_backup.h"
#include "dv/app/backup/restore_backup.h"
#include "dv/app/billing/record_payment.h"
#include "dv/app/orders/board.h"
#include "dv/core/app_identifier.h"
#include "dv/core/time.h"
#include "dv/core/uuid.h"
#include "dv/platform/keychain_file.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/database.h"
#include "dv/storage/device_identity.h"
#include "dv/storage/durable_file.h"
#include "dv/storage/encrypted_copy.h"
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
  bool large = false;
};

Options parse(int argc, char** argv) {
  Options o;
  bench::CommandLine("dv_backup_bench", "Backups of a generated lab against baselines measured in the same run.")
      .value("--data", o.data, "DIR", "the generated lab, left untouched")
      .value("--work", o.work, "DIR", "where the lab is copied first")
      .value("--runs", o.runs, "N", "runs of each step, at least 1")
      .flag("--large", o.large, "a database over 1 GiB: format 3, one run")
      .read_or_exit(argc, argv);
  o.runs = std::max(1, o.runs);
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

double free_mib(const fs::path& p) {
  struct statvfs s{};
  if (::statvfs(p.c_str(), &s) != 0) return 0;
  return static_cast<double>(s.f_bavail) * static_cast<double>(s.f_frsize) / (1 << 20);
}

double file_mib(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : static_cast<double>(n) / (1 << 20);
}

struct Percentiles {
  double p50 = 0, p95 = 0, max = 0;
};

Percentiles percentiles(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))]; };
  return {at(0.50), at(0.95), v.back()};
}

std::string load_line() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return "load " + a + " " + b + " " + c;
}

// What a timed stretch took and saw.
struct Measured {
  std::vector<double> ms;
  double peak_added_mib = 0;
  double peak_disk_mib = 0;
  std::vector<double> desk_waits_ms;
  storage::LockHold longest;
};

// A thread that runs `each` every `period` until stopped, keeping each
// call's time.
class Repeating {
 public:
  Repeating(std::chrono::milliseconds period, std::function<void()> each)
      : period_(period), each_(std::move(each)), thread_([this] { run(); }) {}
  ~Repeating() { stop(); }
  std::vector<double> stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return times_;
  }

 private:
  void run() {
    while (!stop_) {
      const auto start = Steady::now();
      each_();
      times_.push_back(ms_since(start));
      std::this_thread::sleep_for(period_);
    }
  }
  std::chrono::milliseconds period_;
  std::function<void()> each_;
  std::atomic<bool> stop_ = false;
  std::vector<double> times_;
  std::thread thread_;
};

// A desk that records a payment-sized write every 20 ms: the time it waited
// for the database lock, each time.
std::function<void()> meta_desk(app::AppCore& app, std::vector<double>& waits) {
  return [&app, &waits, i = 0]() mutable {
    storage::LockHoldTag tag("desk write");
    const auto asked = Steady::now();
    auto g = storage::lock_database(app.db);
    if (!g) return;
    waits.push_back(ms_since(asked));
    auto tx = storage::Transaction::begin(*g);
    if (!tx) return;
    (void)storage::meta_set(*g, "bench_desk_" + std::to_string(i++ % 50), std::to_string(i));
    (void)tx->commit();
  };
}

// One timed stretch of `one`, with the memory and disk it added and the
// desk beside it, when there is one.
Measured measure(app::AppCore& app, const fs::path& disk, int runs, bool with_desk, const std::function<bool()>& one) {
  Measured m;
  for (int i = 0; i < runs; ++i) {
    (void)storage::take_longest_lock_hold(app.db);
    reset_peak_memory();
    const double before = status_mib("VmRSS:");
    const double free_before = free_mib(disk);
    std::atomic<double> least_free = free_before;
    std::vector<double> waits;
    std::optional<Repeating> desk;
    if (with_desk) desk.emplace(std::chrono::milliseconds(20), meta_desk(app, waits));
    Repeating disk_watch(std::chrono::milliseconds(50), [&] { least_free = std::min(least_free.load(), free_mib(disk)); });
    const auto start = Steady::now();
    const bool ok = one();
    m.ms.push_back(ms_since(start));
    disk_watch.stop();
    if (desk) {
      desk->stop();
      m.desk_waits_ms.insert(m.desk_waits_ms.end(), waits.begin(), waits.end());
    }
    m.peak_added_mib = std::max(m.peak_added_mib, status_mib("VmHWM:") - before);
    m.peak_disk_mib = std::max(m.peak_disk_mib, free_before - least_free);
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
  std::printf("%-36s p50 %10.1f ms  p95 %10.1f ms", name, t.p50, t.p95);
  if (baseline) std::printf("  ratio %.2f", t.p50 / percentiles(baseline->ms).p50);
  std::printf("  peak memory +%.0f MiB  peak disk +%.0f MiB\n", m.peak_added_mib, m.peak_disk_mib);
  if (!m.desk_waits_ms.empty()) {
    const auto w = percentiles(m.desk_waits_ms);
    std::printf("%-36s longest lock hold %.1f ms (%s); desk writes %zu, lock wait p50 %.2f p95 %.2f max %.1f ms\n", "",
                std::chrono::duration<double, std::milli>(m.longest.held).count(),
                m.longest.tag.empty() ? "untagged" : m.longest.tag.c_str(), m.desk_waits_ms.size(), w.p50, w.p95,
                w.max);
  }
}

void print_calls(const char* name, const std::vector<double>& ms) {
  const auto t = percentiles(ms);
  std::printf("%-36s %zu calls, p50 %.1f p95 %.1f max %.1f ms\n", name, ms.size(), t.p50, t.p95, t.max);
}

struct Lab {
  datagen::DataFolder folder;
  std::unique_ptr<app::AppCore> app;
  std::array<std::uint8_t, 32> key{};
  std::string token;
};

Lab open_lab(const Options& o) {
  const datagen::DataFolder source{o.data};
  Lab lab{datagen::DataFolder{o.work}, nullptr, {}, {}};
  std::fprintf(stderr, "copying %s to %s\n", o.data.c_str(), o.work.c_str());
  fs::remove_all(o.work);
  if (std::string why; !datagen::copy_lab(source, lab.folder, why, /*with_plain=*/false)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(2);
  }
  // The copy on the disk before anything is timed, not flushed meanwhile.
  ::sync();
  auto key = datagen::read_program_key(lab.folder).value();
  std::copy(key.begin(), key.end(), lab.key.begin());
  lab.app = std::make_unique<app::AppCore>(
      lab.folder.data_dir(),
      std::make_unique<storage::KeychainSecretStore>(std::string(kAppIdentifier),
                                                     std::make_unique<platform::FileKeychain>(lab.folder.config_home())),
      storage::open_database(lab.folder.db_file(), key).value());
  {
    auto g = storage::lock_database(lab.app->db).value();
    lab.app->identity = storage::WriterIdentity::of(storage::ensure_device_identity(g).value());
  }
  lab.app->snapshots.set_database(lab.folder.db_file(), key);
  lab.token = auth::login(*lab.app, datagen::kUser, datagen::kPassword).value().token;
  return lab;
}

const backup::BackupEnv kEnv{"bench", {}, {}};

// The format-2 image, phase by phase, and the program's own backup (format 3),
// against a bare export into memory.
void image_format(Lab& lab, const Options& o) {
  auto& app = *lab.app;
  Measured bare = measure(app, o.work, o.runs, false, [&] {
    auto conn = storage::open_database(lab.folder.db_file(), lab.key).value();
    return conn.exec("ATTACH DATABASE ':memory:' AS bare KEY ''").has_value() && conn.exec("BEGIN").has_value() &&
           conn.exec("SELECT sqlcipher_export('bare')").has_value() && conn.exec("COMMIT").has_value() &&
           conn.exec("DETACH DATABASE bare").has_value();
  });
  print("bare sqlcipher_export (baseline)", bare, nullptr);

  // The phases, on the writer's own calls.
  auto keys = backup::load_backup_keys(app).value();
  const auto dir = o.work / "phases";
  fs::create_directories(dir);
  std::vector<double> copy_ms, compress_ms, seal_ms, write_ms, read_back_ms;
  Measured phased = measure(app, o.work, o.runs, true, [&] {
    storage::LockHoldTag tag("backup");
    const auto start = Steady::now();
    auto live = backup::live_file_of(app).value();
    auto payload = backup::export_backup_payload(app.snapshots.open_copy_connection().value(), backup::kImageLimit,
                                                 {}, &live);
    if (!payload) return false;
    copy_ms.push_back(ms_since(start));
    backup::BackupPhases phases;
    backup::BackupHeaderFields fields{"bench", "Lab", payload->schema_version(), now_ms(), nullptr};
    fields.phases = &phases;
    auto made = backup::write_backup_file(std::move(*payload), keys, dir, fields);
    if (!made) std::fprintf(stderr, "backup failed: %s\n", backup::display_backup_error(made.error()).c_str());
    compress_ms.push_back(phases.compress);
    seal_ms.push_back(phases.seal);
    write_ms.push_back(phases.write);
    read_back_ms.push_back(phases.read_back);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return made.has_value();
  });
  print("backup, format 2 (earlier versions)", phased, &bare);
  const double base = percentiles(bare.ms).p50;
  for (const auto& [name, v] : std::vector<std::pair<const char*, std::vector<double>*>>{
           {"  copy (export)", &copy_ms}, {"  compress", &compress_ms}, {"  seal", &seal_ms},
           {"  write", &write_ms}, {"  read-back", &read_back_ms}}) {
    const auto t = percentiles(*v);
    std::printf("%-36s p50 %10.1f ms  p95 %10.1f ms  (%.2f of the baseline)\n", name, t.p50, t.p95, t.p50 / base);
  }
  std::printf("  (%s)\n", load_line().c_str());
  Measured whole = measure(app, o.work, o.runs, true, [&] {
    storage::LockHoldTag tag("backup");
    auto made = backup::create_backup(app, kEnv, {});
    if (!made) std::fprintf(stderr, "backup failed: %s\n", made.error().message.c_str());
    return made.has_value();
  });
  print("create_backup (format 3)", whole, &bare);
  std::printf("%-36s ratio to the format-2 backup %.2f\n", "", percentiles(whole.ms).p50 / percentiles(phased.ms).p50);
  // The exit's forced backup: the same, with the schedule's reads.
  Measured at_exit = measure(app, o.work, o.runs, true, [&] {
    storage::LockHoldTag tag("exit backup");
    auto made = backup::run_scheduled_backup(app, kEnv, true);
    if (!made) std::fprintf(stderr, "backup failed: %s\n", made.error().message.c_str());
    return made.has_value();
  });
  print("exit backup (format 3)", at_exit, &bare);
  std::printf("  (%s)\n", load_line().c_str());
}

// The large format, once, against cp + fsync and a bare export into a file.
void pages_format(Lab& lab, const Options& o) {
  auto& app = *lab.app;
  const fs::path db = lab.folder.db_file();
  const double db_mib = file_mib(db);
  std::printf("database: %.0f MiB\n", db_mib);

  Measured cp = measure(app, o.work, 1, false, [&] {
    const auto target = o.work / "cp.db";
    const std::string cmd = "cp '" + db.string() + "' '" + target.string() + "' && sync -d '" + target.string() + "'";
    const bool ok = std::system(cmd.c_str()) == 0;
    fs::remove(target);
    return ok;
  });
  print("cp + fsync (baseline)", cp, nullptr);
  std::printf("  (%s)\n", load_line().c_str());

  Measured bare = measure(app, o.work, 1, false, [&] {
    const auto target = o.work / "export.db";
    auto conn = storage::open_database(db, lab.key).value();
    auto done = storage::export_encrypted_copy(conn, target, lab.key);
    storage::remove_db_files(target);
    return done.has_value();
  });
  print("bare sqlcipher_export to a file", bare, &cp);
  std::printf("  (%s)\n", load_line().c_str());

  // Every order committed before the backup began.
  std::int64_t orders_before = 0;
  {
    auto g = storage::lock_database(app.db).value();
    auto st = g.conn().prepare("SELECT count(*) FROM orders").value();
    (void)st.step();
    orders_before = st.column_int(0);
  }
  // A desk: a payment on a bill that is owed, and the board, every 200 ms.
  std::vector<Uuid> owing;
  std::string last_day;
  {
    auto g = storage::lock_database(app.db).value();
    auto last = g.conn().prepare("SELECT max(ordered_at) FROM orders").value();
    (void)last.step();
    last_day = local_date_of_ms(last.column_int(0)).to_string();
    auto st = g.conn()
                  .prepare("SELECT i.order_id FROM invoices i JOIN orders o ON o.id = i.order_id WHERE o.status <> "
                           "'cancelled' AND i.deleted_at IS NULL AND i.grand_total - (SELECT coalesce(sum(CASE p.kind "
                           "WHEN 'payment' THEN p.amount ELSE -p.amount END), 0) FROM payments p WHERE p.invoice_id = "
                           "i.id AND p.deleted_at IS NULL) > 1000 ORDER BY o.ordered_at DESC LIMIT 2000")
                  .value();
    while (st.step().value()) owing.push_back(db::get_uuid(st, 0).value());
  }
  std::vector<double> payments, boards;
  std::size_t payment_failures = 0;
  std::string first_refusal;  // what the first refused payment was told
  std::optional<std::string> file;
  Measured made = measure(app, o.work, 1, false, [&] {
    Repeating payment(std::chrono::milliseconds(200), [&, i = std::size_t{0}]() mutable {
      storage::LockHoldTag tag("desk payment");
      const auto start = Steady::now();
      auto r = billing::record_payment(app, lab.token, owing.at(i++ % owing.size()), 1, billing::PaymentMode::cash, "",
                                       "", billing::MoneyMove::payment);
      payments.push_back(ms_since(start));
      if (!r && payment_failures++ == 0) first_refusal = r.error().message;
    });
    Repeating board(std::chrono::milliseconds(200), [&] {
      storage::LockHoldTag tag("desk board");
      const auto start = Steady::now();
      (void)orders::run_board(app, lab.token, last_day, 1, "", true);
      boards.push_back(ms_since(start));
    });
    storage::LockHoldTag tag("backup");
    auto done = backup::create_backup(app, kEnv, {});
    payment.stop();
    board.stop();
    if (!done) std::fprintf(stderr, "backup failed: %s\n", done.error().message.c_str());
    if (done) file = done->path;
    return done.has_value();
  });
  print("backup, format 3 (read-back included)", made, &bare);
  std::printf("%-36s ratio to cp + fsync %.2f\n", "", percentiles(made.ms).p50 / percentiles(cp.ms).p50);
  std::printf("%-36s longest lock hold %.1f ms (%s)\n", "", std::chrono::duration<double, std::milli>(made.longest.held).count(),
              made.longest.tag.c_str());
  std::printf("%-36s file %.0f MiB = %.1f %% of the database\n", "", file_mib(*file), 100 * file_mib(*file) / db_mib);
  print_calls("  desk payment during the backup", payments);
  print_calls("  desk board during the backup", boards);
  if (payment_failures) std::printf("  payments that failed: %zu (the first: %s)\n", payment_failures, first_refusal.c_str());
  std::printf("  (%s)\n", load_line().c_str());

  const auto actor = auth::require_permission(app, lab.token, auth::Permission::backup_manage).value();
  Measured tested = measure(app, o.work, 1, false, [&] {
    auto r = backup::test_backup_file(app, actor, *file, datagen::kBackupPassword);
    if (!r) std::fprintf(stderr, "test failed: %s\n", r.error().message.c_str());
    return r.has_value();
  });
  print("test_backup of that file", tested, &made);

  Measured staged = measure(app, o.work, 1, false, [&] {
    auto r = backup::stage_backup_restore(app, *file, datagen::kBackupPassword);
    if (!r) std::fprintf(stderr, "staging failed: %s\n", r.error().message.c_str());
    return r.has_value();
  });
  print("staged restore of that file", staged, &made);
  std::printf("  (%s)\n", load_line().c_str());

  // The staged database: whole, its audit chain intact, every order there.
  auto secret = app.secrets->get_secret(storage::kDatabaseKeySecret).value().value();
  auto restored = storage::open_database(lab.folder.data_dir() / backup::kStagedRestoreName,
                                         storage::DatabaseKey(secret.data(), storage::kDatabaseKeySize))
                      .value();
  const auto check_start = Steady::now();
  auto checked = storage::check_integrity(restored);
  auto chain = storage::verify_audit_chain(restored);
  auto st = restored.prepare("SELECT count(*) FROM orders").value();
  (void)st.step();
  std::printf("staged database: integrity %s, audit chain %s, orders %lld of %lld (checked in %.0f ms)\n",
              checked ? "ok" : display(checked.error()).c_str(), chain && !*chain ? "intact" : "BROKEN",
              static_cast<long long>(st.column_int(0)), static_cast<long long>(orders_before), ms_since(check_start));
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  Lab lab = open_lab(o);
  std::printf("database: %.0f MiB, %s, %s\n", file_mib(lab.folder.db_file()),
              o.large ? "the large format, one run" : (std::to_string(o.runs) + " runs each").c_str(),
              load_line().c_str());
  if (o.large) pages_format(lab, o);
  else image_format(lab, o);
  lab.app.reset();
  fs::remove_all(o.work);
  return 0;
}
