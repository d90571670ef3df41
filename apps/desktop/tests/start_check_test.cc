// The start's integrity check, held back by the test, while the program runs
// beside it: commands answer as usual, backups are made without waiting for
// it but delete no older backup until it has passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "desktop_fixture.h"
#include "dv/core/json/reader.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/exit_routine.h"
#include "dv/desktop/start_check.h"
#include "test_shells.h"

namespace dv::desktop {
namespace {

using namespace testing;

const std::string kSetup = R"({"input":{"lab_name":"Sunrise Diagnostics","display_name":"Dr Rao","username":"rao",)"
                           R"("password":"owner pass 1","backup_password":"backup pass 1"}})";

std::size_t backups_in(const fs::path& folder) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) n += e.path().extension() == ".qmbak";
  return n;
}

struct StartCheckWhileRunning : ::testing::Test {
  TempDir dir;
  NoShell shell;
  platform::Opener opener{"/bin/true"};
  std::promise<void> release;
  std::shared_ptr<const ManagedState> managed = [this] {
    BootDeps deps = test_deps();
    deps.run_check = [held = release.get_future().share()](std::stop_token stop, db::Connection conn,
                                                            std::weak_ptr<AppState> app,
                                                            std::shared_ptr<StartCheck> check,
                                                            const fs::path& log, const std::function<void()>& on_pass) {
      held.wait();
      run_start_check(stop, std::move(conn), std::move(app), std::move(check), log, on_pass);
    };
    return setup_hook(dir.path, std::move(deps));
  }();
  std::shared_ptr<AppState> app = [this] {
    auto a = managed->app();
    a->backup_kdf = {8, 1, 1};  // cheap backup keys for first-run setup
    return a;
  }();

  ~StartCheckWhileRunning() override {
    // A case that failed early still lets the check end.
    try {
      release.set_value();
    } catch (const std::future_error&) {
    }
  }

  Answer call(std::string_view name, std::string_view args) {
    Payload p;
    p.json = json::parse(args).value();
    CommandEnv env{*managed, shell, opener};
    return *command_table().find(name)->run(env, name, p);
  }
  std::string owner_token() {
    auto login = call("login", R"({"username":"rao","password":"owner pass 1"})");
    EXPECT_TRUE(login.ok) << login.json;
    return json::parse(login.json).value().find("token")->as_string();
  }
};

TEST_F(StartCheckWhileRunning, BackupsDoNotWaitForTheCheckButPruneOnlyOnceItHasPassed) {
  ASSERT_EQ(app->start_check->outcome(), StartCheck::Outcome::running);
  EXPECT_EQ(managed->boot_error(), nullptr);
  // Set-up and sign-in do not wait for the check.
  ASSERT_TRUE(call("setup", kSetup).ok);
  const std::string t = R"({"token":")" + owner_token() + "\"";

  // Backups are made meanwhile, the exit's too, without waiting; none of
  // them deletes an older one (several of one day would be thinned to one).
  auto manual = call("run_backup", t + R"(,"dest":null})");
  EXPECT_TRUE(manual.ok) << manual.json;
  auto exit_backup = std::async(std::launch::async, [&] { return program_exit_steps().exit_backup(*app); });
  ASSERT_EQ(exit_backup.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto made = exit_backup.get();
  EXPECT_TRUE(made) << made.error().message;
  auto rekeyed = call("new_backup_recovery_key", t + R"(,"password":"backup pass 1"})");
  EXPECT_TRUE(rekeyed.ok) << rekeyed.json;
  EXPECT_EQ(backups_in(dir.path / "backups"), 3u);
  EXPECT_EQ(app->start_check->outcome(), StartCheck::Outcome::running);

  // Once the check has passed, the next backup prunes as usual.
  release.set_value();
  EXPECT_TRUE(app->start_check->wait());
  auto after = call("run_backup", t + R"(,"dest":null})");
  EXPECT_TRUE(after.ok) << after.json;
  EXPECT_EQ(backups_in(dir.path / "backups"), 1u);
  EXPECT_EQ(managed->boot_error(), nullptr);
}

}  // namespace
}  // namespace dv::desktop

namespace dv::desktop {
namespace {

using namespace testing;
using Kind = storage::CheckFailure::Kind;

storage::CheckFailure injected(Kind kind, int code, std::string message) {
  return storage::CheckFailure{kind, StoreError(SqliteError{code, std::move(message)})};
}

// The real check after `failures`, one per run, in order.
struct ScriptedCheck {
  std::vector<storage::CheckFailure> failures;
  std::shared_ptr<std::atomic<std::size_t>> runs = std::make_shared<std::atomic<std::size_t>>(0);

  StartCheckRun run() const {
    return [failures = failures, runs = runs](db::Connection& conn,
                                               const std::weak_ptr<AppState>& app) -> Result<void, storage::CheckFailure> {
      const std::size_t n = (*runs)++;
      if (n < failures.size()) return std::unexpected(failures[n]);
      return check_started_file(conn, app);
    };
  }
};

struct StartCheckRetries : ::testing::Test {
  TempDir dir;
  NoShell shell;
  platform::Opener opener{"/bin/true"};
  ScriptedCheck script;
  const StartCheckRetry quick{.tries = 3, .pause = std::chrono::milliseconds(10), .wait = std::chrono::milliseconds(1500)};

  std::shared_ptr<const ManagedState> start() {
    BootDeps deps = test_deps();
    deps.run_check = [run = script.run(), retry = quick](std::stop_token stop, db::Connection conn,
                                                         std::weak_ptr<AppState> app, std::shared_ptr<StartCheck> check,
                                                         const fs::path& log, const std::function<void()>& on_pass) {
      run_start_check(stop, std::move(conn), std::move(app), std::move(check), log, on_pass, retry, run);
    };
    auto managed = setup_hook(dir.path, std::move(deps));
    managed->app()->backup_kdf = {8, 1, 1};
    return managed;
  }

  Answer call(const ManagedState& managed, std::string_view name, std::string_view args) {
    Payload p;
    p.json = json::parse(args).value();
    CommandEnv env{managed, shell, opener};
    return *command_table().find(name)->run(env, name, p);
  }

  std::vector<std::string> check_lines(const ManagedState& managed) {
    std::vector<std::string> out;
    for (const auto& line : log_texts(managed.log_path)) {
      if (line.starts_with("start data check") || line.starts_with("boot failed")) out.push_back(line);
    }
    return out;
  }
};

// Busy, locked, interrupted: nothing is known of the file. The lab goes on
// writing; after three tries in a row the check waits and starts again.
TEST_F(StartCheckRetries, AnErrorThatIsNoFindingIsTriedAgainLaterWhileTheLabWrites) {
  const auto busy = injected(Kind::NotRun, 5, "database is locked");
  script.failures = {busy, busy, busy, injected(Kind::NotRun, 9, "interrupted")};
  auto managed = start();
  // Set-up and sign-in write while the check is trying again.
  ASSERT_TRUE(call(*managed, "setup", kSetup).ok);
  auto login = call(*managed, "login", R"({"username":"rao","password":"owner pass 1"})");
  EXPECT_TRUE(login.ok) << login.json;
  EXPECT_EQ(managed->boot_error(), nullptr);
  EXPECT_EQ(managed->start_check->outcome(), StartCheck::Outcome::running);

  EXPECT_TRUE(managed->start_check->wait());
  EXPECT_EQ(managed->start_check->outcome(), StartCheck::Outcome::passed);
  EXPECT_EQ(*script.runs, 5u);
  EXPECT_EQ(managed->boot_error(), nullptr);
  EXPECT_EQ(check_lines(*managed),
            std::vector<std::string>{"start data check could not run, trying again later: database: database is locked"});
  // The pass is logged with the time from the first try, before anyone waiting hears of it.
  const auto lines = log_texts(managed->log_path);
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& l) { return l.starts_with("data check of this start passed in "); }));
  // Writes were never stopped.
  EXPECT_TRUE(storage::lock_database(managed->app()->db));
}

TEST_F(StartCheckRetries, AReadErrorIsAFindingOnlyThreeTimesInARow) {
  const auto read_error = injected(Kind::ReadError, 266, "disk I/O error");
  {
    // Twice, a busy moment, twice again: never three in a row.
    script.failures = {read_error, read_error, injected(Kind::NotRun, 5, "database is locked"), read_error, read_error};
    auto managed = start();
    EXPECT_TRUE(managed->start_check->wait());
    EXPECT_EQ(*script.runs, 6u);
    EXPECT_TRUE(check_lines(*managed).empty());
  }
  TempDir other;
  std::swap(dir.path, other.path);
  script = ScriptedCheck{.failures = {read_error, read_error, read_error}};
  auto managed = start();
  auto outcome = managed->start_check->wait();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), ApiError::internal("database: disk I/O error"));
  EXPECT_EQ(managed->boot_error() ? *managed->boot_error() : ApiError::internal(""), outcome.error());
  EXPECT_EQ(check_lines(*managed), std::vector<std::string>{"boot failed: Internal database: disk I/O error"});
  // Every write stops at the finding.
  auto locked = storage::lock_database(managed->app()->db);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), outcome.error());
}

TEST_F(StartCheckRetries, DamageFoundOnceStopsEverything) {
  script.failures = {injected(Kind::Finding, 11, "database disk image is malformed")};
  auto managed = start();
  auto outcome = managed->start_check->wait();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), ApiError::internal("database: database disk image is malformed"));
  EXPECT_EQ(*script.runs, 1u);
  EXPECT_FALSE(storage::lock_database(managed->app()->db));
}

}  // namespace
}  // namespace dv::desktop
