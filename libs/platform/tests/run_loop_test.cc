// The headless program's loop ends on SIGTERM whichever thread the kernel
// hands it to, a library's thread that blocks nothing included, and on the
// requests of commands.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <future>
#include <thread>

#include "dv/platform/run_loop.h"

namespace dv::platform {
namespace {

TEST(RunLoop, AnExitSignalToAThreadThatBlocksNothingEndsTheLoop) {
  // Like a library's thread started before main: nothing blocked.
  std::promise<void> leave;
  std::thread foreign([done = leave.get_future()]() mutable {
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    done.wait();
  });
  RunLoop loop;
  auto ended = std::async(std::launch::async, [&] { return loop.run(); });
  EXPECT_EQ(ended.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  for (int sig : {SIGTERM, SIGINT}) ASSERT_EQ(pthread_kill(foreign.native_handle(), sig), 0);
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(ended.get(), RunLoop::End::Quit);
  EXPECT_EQ(loop.exit_code(), 0);
  leave.set_value();
  foreign.join();
}

TEST(RunLoop, RequestsEndTheLoopOnceWithTheirCode) {
  {
    RunLoop loop;
    loop.request_exit(3);
    loop.request_restart();  // the first ending stands
    EXPECT_EQ(loop.run(), RunLoop::End::Quit);
    EXPECT_EQ(loop.exit_code(), 3);
  }
  RunLoop loop;
  auto ended = std::async(std::launch::async, [&] { return loop.run(); });
  loop.request_restart();
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(ended.get(), RunLoop::End::Restart);
}

}  // namespace
}  // namespace dv::platform
