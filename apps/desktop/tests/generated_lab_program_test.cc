// A lab written by the data generator is opened by the built program as it
// stands: the program finds the key in its file store, signs in the
// generator's owner, lists the generated orders and reads back a report
// version the generator issued.
#include "data_folder.h"
#include "dv/core/json/reader.h"
#include "dv/core/time.h"
#include "generator.h"
#include "program_fixture.h"
#include "results_hook.h"

namespace dv::desktop {
namespace {

using namespace testing;

json::Value parsed(const std::string& body) { return json::parse(body).value(); }

TEST(GeneratedLabProgram, OpensAsItIsSignsInAndListsTheOrders) {
  TempDir root;
  const datagen::DataFolder folder{root.path};
  fs::create_directories(folder.data_dir());
  std::array<std::uint8_t, 32> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(7 * i + 1);
  ASSERT_TRUE(datagen::write_program_key(folder, key));
  ManualClock clock;
  const auto preset = datagen::small_preset();
  auto summary = datagen::generate(folder.db_file(), key, preset, 5, clock, datagen::results_hooks(5));
  ASSERT_TRUE(summary) << display(summary.error());

  // Program's environment: XDG_DATA_HOME=root/data, XDG_CONFIG_HOME=root/config.
  Program program(root.path);
  ASSERT_NO_FATAL_FAILURE(program.await_url());
  auto login = program.call("login", R"({"username":")" + std::string(datagen::kUser) + R"(","password":")" +
                                         std::string(datagen::kPassword) + R"("})");
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string t = R"({"token":")" + parsed(login.body).find("token")->as_string() + R"(")";

  // The span ends on the generated lab's last day.
  const std::string last_day =
      local_date_of_ms(preset.first_day_ms + (preset.days - 1) * 86'400'000LL).to_string();
  auto all = program.call("list_orders", t + R"(,"day":")" + last_day + R"(","days":)" +
                                             std::to_string(preset.days) + R"(,"q":"","status":null})");
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_EQ(static_cast<std::int64_t>(parsed(all.body).as_array().size()), summary->orders);

  auto done = program.call("list_orders", t + R"(,"day":")" + last_day + R"(","days":)" +
                                              std::to_string(preset.days) + R"(,"q":"","status":"completed"})");
  ASSERT_EQ(done.status, 200) << done.body;
  const json::Value completed = parsed(done.body);
  ASSERT_FALSE(completed.as_array().empty());
  const json::Value& row = completed.as_array()[0];
  auto report = program.call("report_version", t + R"(,"order_id":")" + row.find("id")->as_string() +
                                                   R"(","report_no":1})");
  ASSERT_EQ(report.status, 200) << report.body;
  EXPECT_EQ(parsed(report.body).find("order_no")->as_string(), row.find("order_no")->as_string());
  EXPECT_EQ(parsed(report.body).find("report_no")->as_uint(), 1u);
}

}  // namespace
}  // namespace dv::desktop
