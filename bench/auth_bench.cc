// Sign-in and the audit log at the size of five busy years: each command
// through the dispatcher against an audit log of 1 000 000 entries (ours) and
// the same installation with an empty log (baseline), so that the ratio shows
// what the log's size costs; p50 and p99 of single calls are reported too.
// The rare-text search has to read every entry; its baseline is the bare
// LIKE scan of the same log. Login is dominated by Argon2 by design; its
// baseline is one password verification alone.
//
// The big log is written once per run with one INSERT … SELECT: its entries
// are for timing only and their hash chain does not verify.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dv/app/auth/password_hash.h"
#include "dv/app/auth/session_check.h"
#include "dv/app/auth/sign_in.h"
#include "dv/app/auth/user_store.h"
#include "dv/app/setup/first_run.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/boot.h"
#include "dv/desktop/command_table.h"
#include "dv/desktop/dispatcher.h"
#include "dv/storage/transaction.h"

namespace {

namespace fs = std::filesystem;
using namespace dv;
using namespace dv::desktop;

constexpr std::int64_t kBigLog = 1'000'000;
constexpr std::int64_t kSmallLog = 1'000;  // a few pages, for the search baselines
constexpr int kUsers = 50;
constexpr std::string_view kPassword = "owner pass 1";

class MemorySecrets final : public storage::SecretStore {
 public:
  Result<SecureBytes, CryptoError> get_or_create_secret(std::string_view name) override {
    auto& v = values_[std::string(name)];
    if (v.empty()) v = SecureBytes(32, 9);
    return v;
  }
  Result<std::optional<SecureBytes>, CryptoError> get_secret(std::string_view name) override {
    auto it = values_.find(std::string(name));
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  Result<void, CryptoError> set_secret(std::string_view name, std::span<const std::uint8_t> value) override {
    values_[std::string(name)] = secure_copy(value);
    return {};
  }
  std::string key_store_line() const override { return "key store: in-memory"; }

 private:
  std::map<std::string, SecureBytes> values_;
};

struct NoShell final : platform::Shell {
  void request_restart() override {}
  void request_exit(int) override {}
};

// A command that does nothing but the permission check.
Result<void> permission_probe(AppState& app, std::string token) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::audit_read));
  return {};
}

const CommandTable& bench_table() {
  static const CommandTable table = [] {
    auto rows = command_table().rows();
    rows.push_back(state_command("permission_probe", permission_probe, "token"));
    return CommandTable(std::move(rows));
  }();
  return table;
}

// An installation set up with its owner signed in and 49 more staff, served
// by a dispatcher as the program serves the page.
class Installation {
 public:
  explicit Installation(std::int64_t log_entries) {
    fs::create_directories(dir_);
    app_ = boot_app(dir_, BootDeps{.open_secrets = [] { return std::make_unique<MemorySecrets>(); },
                                   .opener = platform::Opener("/bin/true")})
               .value();
    app_->backup_kdf = {8, 1, 1};
    setup::run_setup(*app_, {"Sunrise Diagnostics", "Dr Rao", "rao", std::string(kPassword), "backup pass 1"}).value();
    add_staff();
    if (log_entries > 0) fill_log(log_entries);
    token_ = auth::login(*app_, "rao", kPassword).value().token;
    managed_ = std::make_unique<ManagedState>(ManagedState{dir_ / "teskora.log", app_});
    dispatcher_ = std::make_unique<Dispatcher>(bench_table(), CommandEnv{*managed_, shell_, opener_}, pool_);
  }
  ~Installation() {
    dispatcher_.reset();
    managed_.reset();
    app_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // One request through the dispatcher, waiting for its answer.
  std::pair<bool, std::string> call(const std::string& name, const std::string& body) {
    std::promise<std::pair<bool, std::string>> answer;
    auto done = answer.get_future();
    platform::BridgeReply reply = [&](bool ok, std::string v) { answer.set_value({ok, std::move(v)}); };
    dispatcher_->dispatch_command(name, body, reply);
    return done.get();
  }
  std::string with_token(const std::string& rest = "") const { return R"({"token":")" + token_ + "\"" + rest + "}"; }
  AppState& app() { return *app_; }

 private:
  void add_staff() {
    const std::string hash = auth::hash_password("staff pass 1").value();
    auto g = storage::lock_database(app_->db).value();
    auto tx = storage::Transaction::begin(g).value();
    for (int i = 1; i < kUsers; ++i) {
      auth::insert_user(g, app_->identity,
                        {"staff" + std::to_string(i),
                         "Staff Member " + std::to_string(i),
                         auth::Role::technician,
                         {},
                         hash,
                         false,
                         "",
                         "",
                         false})
          .value();
    }
    tx.commit().value();
  }
  // Orders, samples, patients and payments entries, and sign-ins of every
  // user spread over the years; three details carry a rare word. Ids rise
  // with time, as version-7 ids do.
  void fill_log(std::int64_t entries) {
    auto g = storage::lock_database(app_->db).value();
    auto run = [&](const std::string& sql) {
      if (auto r = g.conn().exec(sql); !r) {
        std::fprintf(stderr, "%s\n", r.error().message.c_str());
        std::abort();
      }
    };
    run("PRAGMA cache_size = -262144");
    auto tx = storage::Transaction::begin(g).value();
    run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(entries) +
        "), staff(k, id) AS (SELECT row_number() OVER (ORDER BY id) - 1, id FROM users) "
        "INSERT INTO audit_log (id, at, user_id, action, entity, entity_id, detail, prev_hash, hash) "
        "SELECT printf('%012x-7000-8000-%012x', 1546300800000 + i * 150000, i), 1546300800000 + i * 150000, s.id, "
        "CASE i % 20 WHEN 0 THEN 'auth.login' WHEN 1 THEN 'samples.collect' WHEN 2 THEN 'patients.save' "
        "WHEN 3 THEN 'payments.add' WHEN 4 THEN 'orders.create' ELSE 'orders.view' END, "
        "CASE i % 20 WHEN 0 THEN 'users' WHEN 1 THEN 'samples' WHEN 2 THEN 'patients' WHEN 3 THEN 'payments' "
        "ELSE 'orders' END, "
        "CASE i % 20 WHEN 0 THEN s.id ELSE printf('%012x-7000-9000-%012x', 1546300800000 + i * 150000, i) END, "
        "'{\"n\":' || i || ',\"note\":\"' || CASE WHEN i IN (123457, 500001, 987654) THEN 'zebra crossing' "
        "ELSE 'entered at the reception desk' END || '\"}', "
        "'" +
        std::string(64, '0') + "', '" + std::string(64, '0') +
        "' "
        "FROM n JOIN staff s ON s.k = (i / 20) % " +
        std::to_string(kUsers));
    tx.commit().value();
    run("PRAGMA cache_size = -2000");
  }

  fs::path dir_ = fs::temp_directory_path() / ("dv-auth-bench-" + new_uuid_v7().to_string());
  std::shared_ptr<AppState> app_;
  std::string token_;
  NoShell shell_;
  platform::Opener opener_{"/bin/true"};
  TaskPool pool_{4};
  std::unique_ptr<ManagedState> managed_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

// One installation per log size, built on first use and kept for the run.
Installation& installation(std::int64_t log_entries) {
  static std::map<std::int64_t, std::unique_ptr<Installation>> made;
  auto& slot = made[log_entries];
  if (!slot) slot = std::make_unique<Installation>(log_entries);
  return *slot;
}

void Command(benchmark::State& state, std::int64_t log_entries, std::string name, std::string rest) {
  auto& inst = installation(log_entries);
  const std::string body = inst.with_token(rest);
  bench::timed(state, [&](std::size_t) { return inst.call(name, body).first; });
}

void RareTextScan(benchmark::State& state) {
  auto& inst = installation(kBigLog);
  bench::timed(state, [&](std::size_t) {
    auto g = storage::lock_database(inst.app().db).value();
    auto st = g.conn().prepare("SELECT count(*) FROM audit_log WHERE detail LIKE '%zebra%'").value();
    return st.step().value() && st.column_int(0) == 3;
  });
}

void Login(benchmark::State& state) {
  auto& inst = installation(kBigLog);
  bench::timed(state, [&](std::size_t) { return inst.call("login", R"({"username":"rao","password":"owner pass 1"})").first; });
}

void VerifyOnly(benchmark::State& state) {
  auto& inst = installation(kBigLog);
  std::string hash;
  {
    auto g = storage::lock_database(inst.app().db).value();
    hash = auth::find_user_by_username(g, "rao").value()->password_hash;
  }
  bench::timed(state, [&](std::size_t) { return auth::verify_password(kPassword, hash); });
}

}  // namespace

// The same command against the big log (ours) and a log of `base` entries.
#define DV_AUTH_PAIR(group, base, name, rest)            \
  BENCHMARK_CAPTURE(Command, ours, kBigLog, name, rest)  \
      ->Name(group "/ours")                              \
      ->UseRealTime()                                    \
      ->Unit(benchmark::kMicrosecond);                   \
  BENCHMARK_CAPTURE(Command, baseline, base, name, rest) \
      ->Name(group "/baseline")                          \
      ->UseRealTime()                                    \
      ->Unit(benchmark::kMicrosecond)

DV_AUTH_PAIR("me_1m_log_vs_empty", 0, "me", "");
DV_AUTH_PAIR("require_permission_1m_log_vs_empty", 0, "permission_probe", "");
DV_AUTH_PAIR("list_users_50_1m_log_vs_empty", 0, "list_users", "");
DV_AUTH_PAIR("audit_search_newest_1m_vs_1k", kSmallLog, "audit_search", R"(,"query":{"limit":100})");
BENCHMARK_CAPTURE(Command, ours, kBigLog, "audit_search", R"(,"query":{"limit":100,"q":"zebra"})")
    ->Name("audit_search_rare_text_1m_vs_bare_scan/ours")
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RareTextScan)
    ->Name("audit_search_rare_text_1m_vs_bare_scan/baseline")
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Sign-ins run on the dispatcher's workers: timed by the clock on the wall.
BENCHMARK(Login)->Name("login_vs_verify_alone/ours")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(VerifyOnly)->Name("login_vs_verify_alone/baseline")->UseRealTime()->Unit(benchmark::kMillisecond);
