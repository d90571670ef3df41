// Routing requests by exact name to their commands, on the delivering thread
// or on the pool.
#include "dv/desktop/dispatcher.h"
#include "test_shells.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "desktop_fixture.h"
#include "dv/desktop/commands/shell_commands.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Answers with the id of the thread it runs on, so a test can tell from the answer alone where the
// dispatcher ran the command.
Result<std::string> which_thread(const ManagedState&) {
  std::ostringstream s;
  s << std::this_thread::get_id();
  return s.str();
}

// Catches one answer from the bridge. The callback from fn() points back at this object, so the
// Reply has to stay alive until the answer has come. A second answer would make set_value throw,
// because a promise takes one value.
struct Reply {
  std::promise<std::pair<bool, std::string>> promise;
  std::future<std::pair<bool, std::string>> future = promise.get_future();
  platform::BridgeReply fn() {
    return [this](bool ok, std::string v) { promise.set_value({ok, std::move(v)}); };
  }
  std::pair<bool, std::string> get() { return future.get(); }
  // Polls without blocking. It has to come before get(), which uses up the future.
  bool ready() { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
};

// The managed state holds a boot error instead of an application, so the commands in this table
// must manage without one. Members are built in the order they are declared: the table, shell,
// opener and pool have to stand above the dispatcher that takes them.
struct DispatcherTest : ::testing::Test {
  TempDir dir;
  ManagedState managed{dir.path / "teskora.log", ApiError::internal("no boot here")};
  CountingShell shell;
  platform::Opener opener{"/bin/true"};
  TaskPool pool{2};
  // The same function sits under two names that differ in the synchronous mark, so a difference in
  // the thread can come from that mark alone.
  const CommandTable table{{
      managed_command("worker_thread", which_thread),
      synchronous(managed_command("caller_thread", which_thread)),
      stateless_command("restart_app", restart_app),
      managed_command("boot_error", boot_error),
  }};
  Dispatcher dispatcher{table, CommandEnv{managed, shell, opener}, pool};
  platform::BridgeHandler handler = dispatcher.bridge_handler();

  std::string this_thread_id() {
    std::ostringstream s;
    s << std::this_thread::get_id();
    return s.str();
  }
};

TEST_F(DispatcherTest, NamesMatchExactly) {
  for (std::string name : {"Boot_error", "boot_error ", " boot_error", "boot_erro", "boot_errors", "", "BOOT_ERROR"}) {
    Reply r;
    handler(name, "{}", r.fn());
    ASSERT_TRUE(r.ready()) << name;  // the shell's own answer comes at once
    EXPECT_EQ(r.get(), std::make_pair(false, json_string("Command " + name + " not found")));
  }
  Reply r;
  handler("boot_error", "{}", r.fn());
  // The boot error is the content of a successful answer here, hence true beside an error record.
  EXPECT_EQ(r.get(), std::make_pair(true, std::string(R"({"code":"internal","message":"no boot here"})")));
}

TEST_F(DispatcherTest, SynchronousCommandsAnswerBeforeDispatchReturns) {
  Reply sync;
  handler("caller_thread", "", sync.fn());
  ASSERT_TRUE(sync.ready());
  EXPECT_EQ(sync.get().second, json_string(this_thread_id()));

  Reply async;
  handler("worker_thread", "", async.fn());
  // get() blocks until the pool's thread has answered; the empty body is accepted for both
  // commands.
  auto [ok, thread] = async.get();
  EXPECT_TRUE(ok);
  EXPECT_NE(thread, json_string(this_thread_id()));
}

TEST_F(DispatcherTest, ABodyThatIsNoJsonIsRefused) {
  Reply r;
  // The object breaks off after the colon, so the parser fails before the command can run.
  handler("worker_thread", "{\"a\":", r.fn());
  auto [ok, text] = r.get();
  EXPECT_FALSE(ok);
  EXPECT_TRUE(text.starts_with("\"invalid JSON for command `worker_thread`: ")) << text;
}

TEST_F(DispatcherTest, RestartAsksTheShellAndNeverAnswers) {
  Reply r;
  handler("restart_app", "{}", r.fn());
  // Waits at most 500 times 2 ms, about a second, for the restart to reach the shell.
  for (int i = 0; i < 500 && shell.restarts == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(shell.restarts, 1);
  // Gives a wrongly sent answer time to arrive before its absence is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(r.ready());
}

TEST(CommandTable, EveryNameOnceAndExactlyFound) {
  const auto& table = command_table();
  for (const auto& row : table.rows()) {
    // Compares addresses, not names: if two rows shared a name, find would return the same row for
    // both and one of them would fail here.
    EXPECT_EQ(table.find(row.name), &row);
    EXPECT_GE(row.name.size(), 2u);
    EXPECT_LE(row.name.size(), 23u);
  }
  for (auto name : {"boot_status", "boot_error", "restart_app", "client_log", "seed_demo"}) {
    EXPECT_NE(table.find(name), nullptr) << name;
  }
  EXPECT_TRUE(table.find("client_log")->synchronous);
  EXPECT_FALSE(table.find("boot_status")->synchronous);
}

}  // namespace
}  // namespace dv::desktop
