// The board's commands through the program's command table: argument
// decoding, the answers' JSON, and the report-ready link handed to the real
// xdg-open, whose browser is a script that records the link it was given.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "desktop_fixture.h"
#include "dv/desktop/app_state.h"
#include "dv/storage/row_writer.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Runs the commands in-process: the fixture boots an app in a fresh folder, `setup` and `login` go
// through the command table like the calls under test, and the token from `login` begins the
// arguments of later calls. Patients and orders are inserted straight into storage, so their
// numbers, phones and times are the test's own choice. Answers are compared as raw JSON text,
// which pins member order and wording as well as values. The link test also leaves the process,
// and has to wait for a script started by xdg-open to write its file.
constexpr std::int64_t kT0 = 1'710'009'000'000;  // the lab's midnight starting 2024-03-10

// The message encoded as Python's urllib.parse.quote(message, safe='').
std::string python_quote(const fs::path& scratch, const std::string& message) {
  // The message goes through a file because an apostrophe in it, as in D'Souza, would end the
  // shell's quoting. The path itself stands between single quotes and so must hold none.
  write_file(scratch, message);
  std::string cmd = "python3 -c 'import sys, urllib.parse; "
                    "sys.stdout.write(urllib.parse.quote(sys.stdin.buffer.read(), safe=\"\"))' < '" +
                    scratch.string() + "'";
  // Without a pipe the text stays empty, which the caller asserts against.
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

struct BoardCommands : ::testing::Test {
  // Members are built from the top down and destroyed in reverse, so the folder exists before the
  // app boots in it and outlasts the app.
  TempDir dir;
  NoShell shell;
  // Ignores its argument and exits, so a link sent through this opener would never be recorded.
  // The app carries its own one for xdg-open.
  platform::Opener opener{"/bin/true"};
  std::shared_ptr<AppState> app = [this] {
    BootDeps deps = test_deps();
    deps.opener = platform::Opener("/usr/bin/xdg-open");
    auto a = boot_app(dir.path, std::move(deps)).value();
    a->backup_kdf = {8, 1, 1};
    return a;
  }();
  ManagedState booted{log_path_for(dir.path), app};
  std::string t;

  void SetUp() override {
    ASSERT_TRUE(call("setup", R"({"input":{"lab_name":"Sunrise Labs","display_name":"Dr Rao","username":"rao",)"
                              R"("password":"password1","backup_password":"backup pass 1"}})")
                    .ok);
    auto session = json::parse(call("login", R"({"username":"rao","password":"password1"})").json).value();
    // The bare member `"token":"..."` without braces: callers put "{" before it and go on with a
    // comma. The token is pasted unescaped, so it must hold no quote or backslash.
    t = R"("token":")" + session.find("token")->as_string() + "\"";
  }

  // The arguments are parsed here, so they must be valid JSON; a refusal therefore comes from the
  // row's own decoding or from the command behind it.
  Answer call(std::string_view name, std::string_view args) {
    Payload p;
    p.json = json::parse(args).value();
    CommandEnv env{booted, shell, opener};
    const CommandRow* row = command_table().find(name);
    EXPECT_NE(row, nullptr) << name;
    return *row->run(env, name, p);
  }

  // The database guard is released on return, before the next command runs. A failed assertion
  // leaves only this function, so add_order would still go on.
  void write(storage::Table table, const Uuid& id, const storage::Columns& columns) {
    auto g = storage::lock_database(app->db).value();
    ASSERT_TRUE(storage::insert_row(g, table, app->identity, id, columns));
  }

  Uuid add_order(std::string order_no, std::string name, std::string phone) {
    Uuid patient = new_uuid_v7(), order = new_uuid_v7();
    // The patient is written first because the order refers to it by id.
    write(storage::Table::patients, patient,
          {{"patient_no", "P" + order_no}, {"name", name}, {"sex", "male"}, {"age_days", 100},
           {"age_recorded_on", "2024-03-10"}, {"phone", phone}});
    // One millisecond past the lab's midnight, so the order falls just inside the day 2024-03-10
    // that the tests ask for.
    write(storage::Table::orders, order,
          {{"order_no", order_no}, {"patient_id", patient}, {"ordered_at", kT0 + 1}, {"status", "queue"}});
    return order;
  }
};

TEST_F(BoardCommands, ArgumentsAndAnswers) {
  Uuid order = add_order("2403100001", "Asha", "9876543210");
  auto board = call("board", "{" + t + R"(,"day":"2024-03-10","days":1,"q":"","include_earlier":false})");
  ASSERT_TRUE(board.ok) << board.json;
  // Only the two ends of the answer are pinned: the order comes first in `queue`, and the other
  // columns are empty. The row's remaining members are not compared.
  EXPECT_TRUE(board.json.starts_with(R"({"queue":[{"id":")" + order.to_string() + "\"")) << board.json;
  EXPECT_TRUE(board.json.ends_with(R"(],"testing":[],"completed":[],"collected":[],"overdue_ids":[]})"));

  auto listed = call("list_orders", "{" + t + R"(,"day":"2024-03-10","days":1,"q":"","status":null})");
  ASSERT_TRUE(listed.ok);
  EXPECT_TRUE(listed.json.starts_with(R"([{"id":")" + order.to_string())) << listed.json;
  EXPECT_EQ(call("list_orders", "{" + t + R"(,"day":"2024-03-10","days":1,"q":"","status":"cancelled"})").json, "[]");
  // A `status` left out means the same as null, unlike `include_earlier` of `board`, which is
  // refused when missing.
  EXPECT_EQ(call("list_orders", "{" + t + R"(,"day":"2024-03-10","days":1,"q":""})").json, listed.json);

  EXPECT_EQ(call("resolve_scan", "{" + t + R"(,"code":" 2403100001 "})").json, "[\"" + order.to_string() + "\"]");

  struct Refusal {
    const char* command;
    std::string args;
    std::string answer;
  };
  // The first three fail while arguments are decoded and answer a plain JSON string. The last has
  // a well-typed `day`, so it reaches the date check and answers an error record.
  const Refusal refusals[] = {
      {"list_orders", R"(,"day":"2024-03-10","days":1,"q":"","status":"done"})",
       R"("invalid args `status` for command `list_orders`: unknown variant `done`, expected one of `queue`, )"
       R"(`testing`, `awaiting_verification`, `completed`, `cancelled`")"},
      {"board", R"(,"day":"2024-03-10","days":-1,"q":"","include_earlier":false})",
       R"("invalid args `days` for command `board`: invalid value: integer `-1`, expected u32")"},
      {"board", R"(,"day":"2024-03-10","days":1,"q":""})",
       R"("invalid args `include_earlier` for command `board`: command board missing required key include_earlier")"},
      {"board", R"(,"day":"2024-3-10","days":1,"q":"","include_earlier":true})",
       R"({"code":"validation","message":"Date must be YYYY-MM-DD"})"},
  };
  for (const auto& r : refusals) {
    auto a = call(r.command, "{" + t + r.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, r.answer) << r.command << r.args;
  }
}

TEST_F(BoardCommands, OpenWhatsappHandsTheLinkToXdgOpen) {
  auto recorded = dir.path / "link.txt";
  auto recorder = dir.path / "browser.sh";
  // The link is written under another name and then renamed, so the waiting loop can never see a
  // half-written file.
  write_file(recorder, "#!/bin/sh\nprintf '%s' \"$1\" > '" + recorded.string() + ".part' && mv '" +
                           recorded.string() + ".part' '" + recorded.string() + "'\n");
  std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
  // The child process inherits this environment. With no desktop or display named, xdg-open falls
  // back to the program in BROWSER.
  setenv("BROWSER", recorder.c_str(), 1);
  unsetenv("XDG_CURRENT_DESKTOP");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");

  Uuid order = add_order("2403100002", "Élodie D'Souza", "+91 98765-43210");
  auto a = call("open_whatsapp", "{" + t + R"(,"order_id":")" + order.to_string() + "\"}");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, "null");
  // The command may answer before the browser script has run, so this polls for up to 100 times 50
  // ms, five seconds.
  for (int i = 0; i < 100 && !std::filesystem::exists(recorded); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Dropped before the next assertion, which could leave the test early and pass the setting on to
  // later tests.
  unsetenv("BROWSER");
  ASSERT_TRUE(std::filesystem::exists(recorded));
  std::string message = "Hello Élodie D'Souza, your lab report from Sunrise Labs (Lab No 2403100002) is ready.";
  std::string quoted = python_quote(dir.path / "message.txt", message);
  ASSERT_FALSE(quoted.empty());
  // The phone loses its plus, space and dash: "+91 98765-43210" becomes 919876543210. In the text,
  // É becomes %C3%89 and the apostrophe %27.
  EXPECT_EQ(read_file(recorded), "https://wa.me/919876543210?text=" + quoted);
  // The link (and with it the patient's number) is not in the log.
  EXPECT_EQ(read_file(log_path_for(dir.path)).find("wa.me"), std::string::npos);
}

}  // namespace
}  // namespace dv::desktop
