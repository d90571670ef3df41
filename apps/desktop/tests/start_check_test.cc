// The start's integrity check, held back by the test, while the program runs
// beside it: commands answer as usual, backups are made without waiting for
// it but delete no older backup until it has passed.
#include <gtest/gtest.h>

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
