#include "dv/desktop/exit_routine.h"

#include <gtest/gtest.h>

#include <memory>

#include "desktop_fixture.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Records the steps in the order they ran.
struct Recorder {
  std::vector<std::string> steps;
  std::vector<Uuid> running = {new_uuid_v7(), new_uuid_v7()};
  bool registry_poisoned = false;
  std::optional<Uuid> failing_link;
  std::optional<std::string> backup_failure;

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

struct ExitRoutine : ::testing::Test {
  static void SetUpTestSuite() {
    dir = std::make_unique<TempDir>();
    app = boot_app(dir->path, test_deps()).value();
  }
  static void TearDownTestSuite() {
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
  EXPECT_EQ(rec.steps, (std::vector<std::string>{"list", "stop " + rec.running[0].to_string(),
                                                 "stop " + rec.running[1].to_string(), "backup"}));
  EXPECT_FALSE(fs::exists(log_path));
}

TEST_F(ExitRoutine, LinkFailuresAreDroppedAndTheRestStillRuns) {
  rec.failing_link = rec.running[0];
  on_run_event(&booted, RunEvent::Exit, rec.exit_steps());
  EXPECT_EQ(rec.steps.size(), 4u);
  EXPECT_EQ(rec.steps.back(), "backup");

  Recorder poisoned;
  poisoned.registry_poisoned = true;
  on_run_event(&booted, RunEvent::Exit, poisoned.exit_steps());
  EXPECT_EQ(poisoned.steps, (std::vector<std::string>{"list", "backup"}));
  EXPECT_FALSE(fs::exists(log_path));
}

TEST_F(ExitRoutine, AFailedBackupLeavesOneLogLine) {
  rec.backup_failure = "disk full";
  on_run_event(&booted, RunEvent::Exit, rec.exit_steps());
  EXPECT_EQ(log_texts(log_path), (std::vector<std::string>{"exit backup failed: disk full"}));
}

TEST_F(ExitRoutine, DoesNothingAfterAFailedBootOrForOtherEvents) {
  rec.backup_failure = "unused";
  ManagedState failed{log_path, ApiError::internal("boot failed")};
  on_run_event(&failed, RunEvent::Exit, rec.exit_steps());
  on_run_event(nullptr, RunEvent::Exit, rec.exit_steps());
  on_run_event(&booted, RunEvent::Other, rec.exit_steps());
  EXPECT_TRUE(rec.steps.empty());
  EXPECT_FALSE(fs::exists(log_path));
}

TEST_F(ExitRoutine, TheProgramsStepsSucceedWithNothingRunning) {
  on_run_event(&booted, RunEvent::Exit, program_exit_steps());
  EXPECT_FALSE(fs::exists(log_path));
}

}  // namespace
}  // namespace dv::desktop
