// dv_desk_bench [--data DIR] [--work DIR] [--calls N] [--reuse] [--copy-plain] [--only TEXT]
//               [--in-process | --program PATH]
//
// The lab's everyday calls as the front desk makes them: over the bridge of
// the built program, started headless on a copy of a generated lab (DIR in
// the generator's layout; DV_BENCH_DATA, else /work/data/year; never
// written), each beside the same call's own statements run bare in this
// process on the lab's unencrypted copy (plain.db), in the same run. For
// each it prints p50 and p95 in ms, the ratio of the p95s and the target.
// The writes' baselines (the same services on plain.db) need a copy of it:
// --copy-plain; without it plain.db is only read, where it lies.
// Then, with the program stopped, the database lock's hold of save_results
// on the encrypted copy in this process.
//
// The work copy (WORK, default TMPDIR/dv-desk) takes the lab's size again on
// disk; --reuse keeps a complete one from an earlier run (the calls that
// write add their bookings to it). --only runs the calls whose name holds
// TEXT (the lock hold of save_results always runs). --in-process calls the
// commands' services on the encrypted copy in this process instead of the
// bridge: the same figures less the bridge's own few milliseconds, without
// the program's start (whose whole-file check takes long on a year). Not a ctest test: a year's copy and its
// reads take minutes.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "command_line.h"
#include "data_folder.h"
#include "desk_lab.h"
#include "desk_sides.h"
#include "dv/core/app_identifier.h"
#include "dv/platform/keychain_file.h"
#include "dv/storage/database.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/device_identity.h"
#include "dv/storage/migrations.h"
#include "program_log.h"
#include "program_process.h"

namespace {

namespace fs = std::filesystem;
using namespace dv;
using namespace dv::bench;
using SteadyClock = std::chrono::steady_clock;

struct Options {
  fs::path data;
  fs::path work = fs::temp_directory_path() / "dv-desk";
  int calls = 40;
  bool reuse = false;
  bool copy_plain = false;
  bool in_process = false;
  std::string only;  // run only the calls whose name holds this text
  fs::path program = DV_PROGRAM_PATH;
};

Options parse(int argc, char** argv) {
  Options o;
  const char* env = std::getenv("DV_BENCH_DATA");
  o.data = env ? env : "/work/data/year";
  CommandLine("dv_desk_bench", "The front desk's everyday calls over the bridge, against their bare statements.")
      .value("--data", o.data, "DIR", "the generated lab, never written; DV_BENCH_DATA sets the default")
      .value("--work", o.work, "DIR", "the work copy of the lab")
      .value("--calls", o.calls, "N", "calls of each kind, at least 1")
      .flag("--reuse", o.reuse, "reuse a complete work copy from an earlier run")
      .flag("--copy-plain", o.copy_plain, "copy plain.db for the writes' baselines")
      .value("--only", o.only, "TEXT", "only the calls whose name holds TEXT")
      .flag("--in-process", o.in_process, "call the services in this process instead of the bridge")
      .value("--program", o.program, "PATH", "the built program")
      .read_or_exit(argc, argv);
  o.calls = std::max(1, o.calls);
  return o;
}

struct Percentiles {
  double p50 = 0, p95 = 0;
};

Percentiles percentiles(std::vector<double> ms) {
  if (ms.empty()) return {};
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  return {at(0.50), at(0.95)};
}

// One kind of call: `run` is timed, `prepare` runs untimed before it.
struct Case {
  std::string name;
  double target_ms;
  std::function<bool(DeskSide&, int)> run;
  std::function<bool(DeskSide&, int)> prepare = {};
  bool writes = false;
};

// Two untimed calls first (the program's statement cache, the file's pages),
// then `calls` timed ones; empty when a call failed.
std::vector<double> time_calls(DeskSide& side, const Case& c, int calls) {
  std::vector<double> ms;
  for (int i = -2; i < calls; ++i) {
    if (c.prepare && !c.prepare(side, i + 2)) return {};
    const auto start = SteadyClock::now();
    if (!c.run(side, i + 2)) return {};
    const double took = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
    if (i >= 0) ms.push_back(took);
  }
  return ms;
}

std::unique_ptr<app::AppCore> open_app(db::Connection conn, const datagen::DataFolder& lab) {
  auto app = std::make_unique<app::AppCore>(
      lab.data_dir(),
      std::make_unique<storage::KeychainSecretStore>(std::string(kAppIdentifier),
                                                     std::make_unique<platform::FileKeychain>(lab.config_home())),
      std::move(conn));
  auto g = storage::lock_database(app->db).value();
  app->identity = storage::WriterIdentity::of(storage::ensure_device_identity(g).value());
  return app;
}

std::vector<Case> cases(const LabFacts& f) {
  const std::string day = f.last_day;
  std::vector<Case> out;
  // Bookings made untimed for the calls that need an order of their own.
  auto book = [](std::vector<Booked>& into, const Uuid& patient, const std::vector<Uuid>& tests) {
    return [&into, patient, tests](DeskSide& s, int) {
      auto b = s.create_order(patient, tests);
      if (b) into.push_back(*b);
      return b.has_value();
    };
  };
  static std::vector<Booked> for_tubes, for_sheets;
  out.push_back({"board today", 50, [day](DeskSide& s, int) { return s.board(day, 1, false); }});
  out.push_back({"board with earlier days", 50, [day](DeskSide& s, int) { return s.board(day, 1, true); }});
  out.push_back({"order_detail", 40, [orders = f.detail_orders](DeskSide& s, int i) {
                   return s.order_detail(orders.at(static_cast<std::size_t>(i) % orders.size()));
                 }});
  out.push_back({"collect_sample", 10,
                 [](DeskSide& s, int) {
                   const Booked& b = for_tubes.back();
                   return s.collect_sample(b.tubes.at(0).first, b.tubes.at(0).second);
                 },
                 book(for_tubes, f.regular_patient, f.five_tests), true});
  out.push_back({"create_order 5 tests", 80,
                 [patient = f.regular_patient, tests = f.five_tests](DeskSide& s, int) {
                   return s.create_order(patient, tests).has_value();
                 },
                 {}, true});
  out.push_back({"save_results 38 rows", 200, [](DeskSide& s, int) { return s.save_results(for_sheets.back()); },
                 book(for_sheets, f.regular_patient, f.sheet_tests), true});
  for (const auto& [label, q] : std::vector<std::pair<std::string, std::string>>{
           {"blank", ""}, {"common name", f.common_name}, {"no match", "xqz"}, {"phone prefix", f.phone_prefix}}) {
    out.push_back({"search_patients " + label, 30, [q](DeskSide& s, int) { return s.search_patients(q); }});
  }
  out.push_back({"list_orders 366 days, common name", 300,
                 [day, q = f.common_name](DeskSide& s, int) { return s.list_orders(day, 366, q); }});
  out.push_back({"list_orders 366 days, no match", 300,
                 [day](DeskSide& s, int) { return s.list_orders(day, 366, "xqz"); }});
  out.push_back({"History 366 days", 300, [day](DeskSide& s, int) { return s.list_orders(day, 366, ""); }});
  out.push_back({"collection_detail 366 days", 500,
                 [day](DeskSide& s, int) { return s.collection_detail(day, 366); }});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const datagen::DataFolder source{o.data};
  const datagen::DataFolder lab{o.work};
  if (!copy_lab(source, lab, o.reuse, o.copy_plain)) return 2;

  const bool plain_copied = fs::exists(lab.plain_db());
  db::Connection plain_conn;
  if (plain_copied) {
    plain_conn = db::Connection::open(lab.plain_db().string()).value();
    plain_conn
        .exec("PRAGMA journal_mode = 'WAL'; PRAGMA synchronous = 'FULL'; PRAGMA foreign_keys = 'ON'; "
              "PRAGMA secure_delete = 'ON';")
        .value();
  } else {
    // Read where it lies, and never changed: no lock file, no log beside it.
    plain_conn = db::Connection::open("file:" + source.plain_db().string() + "?immutable=1",
                                      SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
                     .value();
  }
  const std::int64_t plain_schema =
      plain_copied ? bring_up_to_date(plain_conn) : [&] {
        auto st = plain_conn.prepare("SELECT coalesce(max(version), 0) FROM schema_migrations").value();
        st.step().value();
        return st.column_int(0);
      }();
  if (plain_schema < storage::kSchemaVersion) {
    std::printf("note: plain.db is at schema v%lld, the program's is v%lld: the baselines lack the newer indexes "
                "(--copy-plain brings a copy up to date)\n",
                static_cast<long long>(plain_schema), static_cast<long long>(storage::kSchemaVersion));
  }
  const LabFacts facts = read_facts(plain_conn);
  auto plain_app = open_app(std::move(plain_conn), lab);
  auto baseline = local_side(*plain_app, plain_copied);
  std::printf("lab %s, today %s, %d calls each; common name \"%s\", phone prefix \"%s\"\n", o.data.c_str(),
              facts.last_day.c_str(), o.calls, facts.common_name.c_str(), facts.phone_prefix.c_str());

  // The encrypted copy brought up to date as the program's start would, less
  // its safety copy; then in this process: the calls without the bridge
  // (--in-process), and the lock hold of save_results.
  const auto key = datagen::read_program_key(lab).value();
  {
    auto conn = storage::open_database(lab.db_file(), key).value();
    bring_up_to_date(conn);
  }
  std::unique_ptr<app::AppCore> enc_app;
  auto open_encrypted = [&] {
    enc_app = open_app(storage::open_database(lab.db_file(), key).value(), lab);
    enc_app->snapshots.set_database(lab.db_file(), key);
  };

  std::unique_ptr<ProgramProcess> program;
  std::unique_ptr<BridgeClient> client;
  std::unique_ptr<DeskSide> ours;
  if (o.in_process) {
    open_encrypted();
    ours = service_side(*enc_app);
  } else {
    ProgramLaunch launch;
    launch.program = o.program;
    launch.root = lab.root;
    launch.error_log = lab.root / "stderr.txt";
    program = std::make_unique<ProgramProcess>(launch);
    if (!program->await_url(3600'000)) {  // a start checks the whole file first
      std::fprintf(stderr, "the program did not start: %s %s\n", program->spawn_error().c_str(),
                   program->last_line().c_str());
      return 2;
    }
    client = std::make_unique<BridgeClient>(program->port(), program->key(), 600);
    // The start's data check reads the whole file beside the program; the
    // desk's calls are timed once it has ended, as on any later hour.
    const auto login = client->call("login", json::Value(json::Object{{"username", json::Value(datagen::kUser)},
                                                                      {"password", json::Value(datagen::kPassword)}}));
    if (!login.ok()) {
      std::fprintf(stderr, "login: %s\n", login.text.c_str());
      return 2;
    }
    std::string token = login.body->find("token")->as_string();
    std::printf("the start's data check ended %.1f s after sign-in\n", await_data_check(program_log(launch.root)) / 1000.0);
    ours = bridge_side(*client, std::move(token));
  }
  std::printf("ours: %s\n", o.in_process ? "the commands' services in this process" : "over the bridge");
  for (const Case& c : cases(facts)) {
    if (c.name.find(o.only) == std::string::npos) continue;
    const bool with_baseline = !c.writes || baseline->can_write();
    const auto ours_ms = time_calls(*ours, c, o.calls);
    const auto plain_ms = with_baseline ? time_calls(*baseline, c, o.calls) : std::vector<double>{};
    if (ours_ms.empty() || (with_baseline && plain_ms.empty())) {
      std::fprintf(stderr, "%s: a call failed\n", c.name.c_str());
      return 1;
    }
    const Percentiles a = percentiles(ours_ms), b = percentiles(plain_ms);
    std::printf("%-36s ours p50 %8.1f p95 %8.1f | ", c.name.c_str(), a.p50, a.p95);
    if (with_baseline) {
      std::printf("baseline p50 %8.1f p95 %8.1f | ratio %5.2f", b.p50, b.p95, b.p95 > 0 ? a.p95 / b.p95 : 0.0);
    } else {
      std::printf("baseline (a write: needs --copy-plain)          ");
    }
    std::printf(" | target %4.0f %s\n", c.target_ms, a.p95 <= c.target_ms ? "met" : "MISSED");
    std::fflush(stdout);
  }
  ours.reset();
  // Killed, not stopped: a stop would back the whole copy up first.
  if (program) program->kill_hard();

  if (!enc_app) open_encrypted();
  auto enc = local_side(*enc_app, true);
  std::vector<double> holds;
  for (int i = -2; i < o.calls; ++i) {
    auto b = enc->create_order(facts.regular_patient, facts.sheet_tests);
    if (!b) return 1;
    (void)storage::take_longest_lock_hold(enc_app->db);
    if (!enc->save_results(*b)) return 1;
    const auto held = storage::take_longest_lock_hold(enc_app->db).held;
    if (i >= 0) holds.push_back(std::chrono::duration<double, std::milli>(held).count());
  }
  const auto h = percentiles(holds);
  std::printf("%-36s lock hold p50 %8.1f p95 %8.1f | target 60 %s\n", "save_results 38 rows", h.p50, h.p95,
              h.p95 <= 60 ? "met" : "MISSED");
  return 0;
}
