// The printing commands through the program's command table, over the test
// back end: argument decoding, the JSON answers, no state and no log.
#include "dv/desktop/commands/print_commands.h"
#include "test_shells.h"

#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "dv/core/json/reader.h"
#include "dv/desktop/boot.h"
#include "dv/desktop/command_table.h"
#include "dv/platform/print_fake.h"
#include "dv/platform/print_headless.h"

namespace dv::desktop {
namespace {

using namespace testing;
using Call = platform::FakePrintBackend::Call;

// Calls the printing commands through the command table with a print back end that records its
// calls, so no printer or window is needed. The state given to them is that of a failed boot,
// which shows that printing does not depend on an opened database. Tests set up the fake's
// printers or failures first, then compare the JSON answer and, where it matters, the calls the
// back end received. Other tests pass the headless back end or none at all to check the answers
// without a window.
struct PrintCommands : ::testing::Test {
  TempDir dir;
  NoShell shell;
  platform::Opener opener{"/bin/true"};
  // Printing works whether boot succeeded or not.
  ManagedState failed{log_path_for(dir.path), ApiError::internal("wrong database key or not a Dunmara Veyl database")};
  platform::FakePrintBackend fake;

  // The default printer comes second, so a list that was sorted or put the default first would
  // fail the order check.
  PrintCommands() { fake.printers = {{"Lab laser", false}, {"Front desk", true}}; }

  // Takes the back end as an argument so that a test can swap it or pass null. The name must be in
  // the table and the arguments must be valid JSON, since both results are used without a check.
  Answer call(std::string_view name, std::string_view args, platform::PrintBackend* printing) {
    Payload p;
    p.json = json::parse(args).value();
    CommandEnv env{failed, shell, opener, printing};
    return *command_table().find(name)->run(env, name, p);
  }
  Answer call(std::string_view name, std::string_view args) { return call(name, args, &fake); }
};

TEST_F(PrintCommands, ListPrintersAnswersNameAndDefaultInOrder) {
  EXPECT_EQ(call("list_printers", "{}").json,
            R"([{"name":"Lab laser","is_default":false},{"name":"Front desk","is_default":true}])");
  fake.printers.clear();
  EXPECT_EQ(call("list_printers", "{}").json, "[]");
}

TEST_F(PrintCommands, ArgumentsDecodeByName) {
  struct Case {
    std::string command, args;
    Answer answer;
    std::vector<Call> calls;  // after the printer lookup of print_to
  };
  const auto a4 = platform::paper_points(210, 297);
  // A paper size is passed on only when both width and height are given: 210 with a null or absent
  // height prints with no size. Whole and fractional numbers are both accepted, but the string
  // "210" is not. For save_pdf the width is required, so null is refused there. A refused argument
  // leaves the call list empty, so nothing reached the back end.
  const Case cases[] = {
      {"print_to",
       R"({"printer":"Lab laser","width_mm":210,"height_mm":297.0})",
       {true, "null"},
       {{Call::Kind::ListPrinters}, {Call::Kind::PrintTo, "Lab laser", a4, {}}}},
      {"print_to",
       R"({"printer":"Lab laser","width_mm":210,"height_mm":null})",
       {true, "null"},
       {{Call::Kind::ListPrinters}, {Call::Kind::PrintTo, "Lab laser", std::nullopt, {}}}},
      {"print_to",
       R"({"printer":"Lab laser"})",
       {true, "null"},
       {{Call::Kind::ListPrinters}, {Call::Kind::PrintTo, "Lab laser", std::nullopt, {}}}},
      {"print_to",
       R"({"width_mm":210,"height_mm":297})",
       {false, json_string(invalid_args_text("printer", "print_to", missing_key_reason("print_to", "printer")))},
       {}},
      {"print_to",
       R"({"printer":"Lab laser","width_mm":"210"})",
       {false, json_string(invalid_args_text("width_mm", "print_to", "invalid type: string \"210\", expected f64"))},
       {}},
      {"save_pdf",
       R"({"path":"/nowhere/r.pdf","height_mm":297})",
       {false, json_string(invalid_args_text("width_mm", "save_pdf", missing_key_reason("save_pdf", "width_mm")))},
       {}},
      {"save_pdf",
       R"({"path":"/nowhere/r.pdf","width_mm":null,"height_mm":297})",
       {false, json_string(invalid_args_text("width_mm", "save_pdf", "invalid type: null, expected f64"))},
       {}},
      {"print_page", "{}", {true, "null"}, {{Call::Kind::PrintDialog}}},
  };
  for (const auto& c : cases) {
    // A fresh back end for each case, so the recorded calls are those of this case alone.
    platform::FakePrintBackend backend;
    backend.printers = fake.printers;
    const Answer got = call(c.command, c.args, &backend);
    EXPECT_EQ(got.ok, c.answer.ok) << c.args;
    EXPECT_EQ(got.json, c.answer.json) << c.args;
    // Checks the order too: print_to looks the printer up before it posts the job.
    EXPECT_EQ(backend.calls(), c.calls) << c.args;
  }
}

TEST_F(PrintCommands, SavePdfAnswersTrue) {
  const auto target = dir.path / "report.pdf";
  // The height of 50.5 also shows that fractional sizes are accepted.
  auto answer = call("save_pdf", R"({"path":")" + target.string() + R"(","width_mm":100,"height_mm":50.5})");
  EXPECT_EQ(answer.json, "true");
  EXPECT_EQ(read_file(target), fake.pdf_bytes);
}

TEST_F(PrintCommands, InternalErrorsAreNotLogged) {
  // Makes jobs fail, so print_to answers with the back end's own message.
  fake.behaviour = platform::FakePrintBackend::Behaviour::Fail;
  EXPECT_EQ(call("print_to", R"({"printer":"Lab laser"})").json, R"({"code":"internal","message":"the job failed"})");
  // The answer names the path, not the failed job: a relative path is refused before the job's
  // failure could show. Errors of save_pdf carry the prefix about creating the PDF.
  EXPECT_EQ(call("save_pdf", R"({"path":"relative.pdf","width_mm":100,"height_mm":50})").json,
            R"({"code":"internal","message":"Could not create the PDF: the path is not absolute"})");
  fake.dialog_failure = "no window";
  EXPECT_EQ(call("print_page", "{}").json, R"({"code":"internal","message":"no window"})");
  // Internal errors were answered above, yet no log file may exist.
  EXPECT_FALSE(fs::exists(log_path_for(dir.path)));
}

TEST_F(PrintCommands, OnlyPrintPageRunsOnTheDeliveringThread) {
  // A new printing command should be added here with the thread it is meant to run on.
  for (std::string name : {"list_printers", "print_to", "save_pdf", "print_page"}) {
    EXPECT_EQ(command_table().find(name)->synchronous, name == "print_page") << name;
  }
}

// The headless shell has no window: the page jobs say so, and the front end
// prints through the browser.
TEST_F(PrintCommands, WithoutAWindowThePageCommandsAnswerNoWindow) {
  // An absolute path in an existing folder, so the path check passes and the missing window is
  // what gets reported.
  const std::string pdf = R"({"path":")" + (dir.path / "r.pdf").string() + R"(","width_mm":100,"height_mm":50})";
  const std::string no_window = R"({"code":"internal","message":"no window"})";
  const std::string no_window_pdf = R"({"code":"internal","message":"Could not create the PDF: no window"})";

  auto headless = platform::make_headless_print_backend();
  EXPECT_EQ(call("save_pdf", pdf, headless.get()).json, no_window_pdf);
  EXPECT_EQ(call("print_page", "{}", headless.get()).json, no_window);

  // A shell without printing at all answers the same.
  EXPECT_EQ(call("list_printers", "{}", nullptr).json, "[]");
  EXPECT_EQ(call("print_to", R"({"printer":"Lab laser"})", nullptr).json, no_window);
  EXPECT_EQ(call("save_pdf", pdf, nullptr).json, no_window_pdf);
  EXPECT_EQ(call("print_page", "{}", nullptr).json, no_window);
  // Neither a PDF nor a log may be left behind by the refused calls.
  EXPECT_TRUE(fs::is_empty(dir.path));
}

}  // namespace
}  // namespace dv::desktop
