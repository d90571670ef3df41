/*
 * Runs the exit routine through on_run_event and checks which steps it takes, in what order, and
 * what it leaves in the log. Most tests pass steps made by a Recorder, which notes every call and
 * can be told to fail at a chosen point; one passes the program's own steps. The booted
 * application is shared by the whole suite, while the log lies in a fresh folder for each test, so
 * line counts start from nothing. The last test sends a command through a real dispatcher first,
 * to see its name appear in the logged lock hold.
 */
#include "dv/desktop/exit_routine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "desktop_fixture.h"
#include "dv/desktop/dispatcher.h"
#include "test_shells.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Records the steps in the order they ran.
struct Recorder {
  std::vector<std::string> steps;
  std::vector<Uuid> running = {new_uuid_v7(), new_uuid_v7()};
  bool registry_poisoned = false;
  // The id whose stop reports an error; while it is empty, both stops succeed.
  std::optional<Uuid> failing_link;
  std::optional<std::string> backup_failure;

  // The steps capture this, so the Recorder must outlive them. Each one records itself before it
  // may fail, so a failed step still shows up in the list.
  ExitSteps exit_steps() {
    return ExitSteps{
        .running_analyzers = [this](AppState&) -> Result<std::vector<Uuid>> {
          steps.push_back("list");
          if (registry_poisoned) return std::unexpected(ApiError::internal("analyzer lock poisoned"));
          return running;
        },
        .stop_link = [this](AppState&, const Uuid& id) -> Result<void> {
          steps.push_back("stop " + id.to_string());
          if (failing_link == id) return std::unexpected(ApiError::internal("link stuck"));
          return {};
        },
        .exit_backup = [this](AppState&) -> Result<void> {
          steps.push_back("backup");
          if (backup_failure) return std::unexpected(ApiError::internal(*backup_failure));
          return {};
        },
    };
  }
};

// Boots once for the suite and gives each test its own log path, managed state and Recorder.
struct ExitRoutine : ::testing::Test {
  // The log without the lock's hold line that each exit writes first.
  std::vector<std::string> texts_after_hold_line(std::size_t exits = 1) {
    // Removes the hold lines and expects exactly as many as there were exits, so callers compare
    // just what else was logged.
    auto texts = log_texts(log_path);
    const auto held = std::erase_if(texts, [](const std::string& t) {
      return t.starts_with("longest database lock hold: ");
    });
    EXPECT_EQ(held, exits);
    return texts;
  }

  static void SetUpTestSuite() {
    dir = std::make_unique<TempDir>();
    app = boot_app(dir->path, test_deps()).value();
  }
  static void TearDownTestSuite() {
    // The application goes before the folder that holds its open database.
    app.reset();
    dir.reset();
  }
  TempDir log_dir;
  fs::path log_path = log_dir.path / "logs" / "teskora.log";
  ManagedState booted{log_path, app};
  Recorder rec;

  static inline std::unique_ptr<TempDir> dir;
  static inline std::shared_ptr<AppState> app;
};

TEST_F(ExitRoutine, StopsEveryLinkBeforeTheBackup) {
  on_run_event(&booted, RunEvent::Exit, rec.exit_steps());
  // Links are stopped in the order in which they were listed, and the backup comes last.
  EXPECT_EQ(rec.steps, (std::vector<std::string>{"list", "stop " + rec.running[0].to_string(),
                                                 "stop " + rec.running[1].to_string(), "backup"}));
  EXPECT_TRUE(texts_after_hold_line().empty());
}

TEST_F(ExitRoutine, LinkFailuresAreDroppedAndTheRestStillRuns) {
  rec.failing_link = rec.running[0];
  on_run_event(&booted, RunEvent::Exit, rec.exit_steps());
  // The four steps are the list, two stops and the backup: the error on the first link does not
  // keep the second from being stopped.
  EXPECT_EQ(rec.steps.size(), 4u);
  EXPECT_EQ(rec.steps.back(), "backup");

  Recorder poisoned;
  poisoned.registry_poisoned = true;
  on_run_event(&booted, RunEvent::Exit, poisoned.exit_steps());
  // Without a list there is no link to stop, yet the backup still runs.
  EXPECT_EQ(poisoned.steps, (std::vector<std::string>{"list", "backup"}));
  // Both exits wrote to the same log, hence two hold lines; neither the stuck link nor the
  // poisoned list added a line of its own.
  EXPECT_TRUE(texts_after_hold_line(2).empty());
}

TEST_F(ExitRoutine, AFailedBackupLeavesOneLogLine) {
  rec.backup_failure = "disk full";
  on_run_event(&booted, RunEvent::Exit, rec.exit_steps());
  EXPECT_EQ(texts_after_hold_line(), (std::vector<std::string>{"exit backup failed: disk full"}));
}

TEST_F(ExitRoutine, DoesNothingAfterAFailedBootOrForOtherEvents) {
  rec.backup_failure = "unused";
  // Carries the same log path as the booted state, so a line written after a failed boot would be
  // noticed below.
  ManagedState failed{log_path, ApiError::internal("boot failed")};
  on_run_event(&failed, RunEvent::Exit, rec.exit_steps());
  on_run_event(nullptr, RunEvent::Exit, rec.exit_steps());
  on_run_event(&booted, RunEvent::Other, rec.exit_steps());
  EXPECT_TRUE(rec.steps.empty());
  // Not even the hold line was written, so the log file was never created.
  EXPECT_FALSE(fs::exists(log_path));
}

TEST_F(ExitRoutine, TheProgramsStepsSucceedWithNothingRunning) {
  on_run_event(&booted, RunEvent::Exit, program_exit_steps());
  EXPECT_TRUE(texts_after_hold_line().empty());
}

TEST(LockHoldLine, ShowsMillisecondsAndTheCommand) {
  using std::chrono::microseconds;
  // 1234 microseconds are 1.234 ms and show as 1.2. Long holds stay in milliseconds, so 2.5
  // seconds show as 2500.0, and an empty command name becomes "no command".
  const std::pair<storage::LockHold, std::string> cases[] = {
      {{microseconds(1234), "save_results"}, "longest database lock hold: 1.2 ms (save_results)"},
      {{microseconds(2'500'000), "run_backup"}, "longest database lock hold: 2500.0 ms (run_backup)"},
      {{microseconds(0), ""}, "longest database lock hold: 0.0 ms (no command)"},
  };
  for (const auto& [hold, line] : cases) EXPECT_EQ(lock_hold_line(hold), line);
}

// Keeps the database lock for at least a millisecond: the guard g lives until the function
// returns, so the sleep falls inside the hold.
Result<bool> hold_database_lock(AppState& app) {
  auto g = DV_TRY(storage::lock_database(app.db));
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// The application is shared with the other tests, so the longest hold measured so far is taken out
// before the command runs; otherwise an earlier, longer one could be logged in its place.
TEST_F(ExitRoutine, TheLoggedHoldNamesTheCommandTheDispatcherRan) {
  CountingShell shell;
  platform::Opener opener{"/bin/true"};
  TaskPool pool{1};
  const CommandTable table{{state_command("hold_database_lock", hold_database_lock)}};
  Dispatcher dispatcher{table, CommandEnv{booted, shell, opener}, pool};
  (void)storage::take_longest_lock_hold(app->db);
  std::promise<bool> answered;
  platform::BridgeReply reply = [&](bool ok, std::string) { answered.set_value(ok); };
  ASSERT_TRUE(dispatcher.dispatch_command("hold_database_lock", "{}", reply));
  // Waits for the pool's thread. By the time it answers, the command has returned and its guard
  // has let go of the lock.
  ASSERT_TRUE(answered.get_future().get());

  on_run_event(&booted, RunEvent::Exit, rec.exit_steps());
  // Reads the log directly, since texts_after_hold_line would drop the very line this test is
  // about.
  const auto texts = log_texts(log_path);
  ASSERT_FALSE(texts.empty());
  EXPECT_TRUE(texts.front().starts_with("longest database lock hold: ")) << texts.front();
  EXPECT_TRUE(texts.front().ends_with(" ms (hold_database_lock)")) << texts.front();
}

}  // namespace
}  // namespace dv::desktop
