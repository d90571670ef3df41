// Files the user names, end to end: the built program started headless is
// asked to write over its own database, its journal and its key, directly
// and through links, and into things that are no plain file. It refuses
// each with the command's own error, and starts again with its data.
#include <sys/stat.h>

#include "dv/core/json/reader.h"
#include "dv/desktop/app_info.h"
#include "program_fixture.h"

namespace dv::desktop {
namespace {

using namespace testing;

struct OwnFilesProgram : ::testing::Test {
  TempDir root;
  fs::path data = root.path / "data" / std::string(kAppIdentifier);
  fs::path keys = root.path / "config" / std::string(kAppIdentifier);
  fs::path key_file = keys / "teskora-secrets-v1";
  fs::path out = root.path / "out";  // a folder of the user's

  static std::string token_args(const std::string& login_body) {
    return R"({"token":")" + json::parse(login_body).value().find("token")->as_string() + R"(")";
  }
  static std::string quoted(const fs::path& p) { return json::to_string(json::Value(p.string())); }
  static std::string error(std::string_view code, const std::string& message) {
    return R"({"code":")" + std::string(code) + R"(","message":)" + json::to_string(json::Value(message)) + "}";
  }
};

const std::string kOwnerSetup = R"({"input":{"lab_name":"Sunrise Diagnostics","display_name":"Dr Rao",)"
                                R"("username":"rao","password":"owner pass 1","backup_password":"backup pass 1"}})";
const std::string kOwnerLogin = R"({"username":"rao","password":"owner pass 1"})";

TEST_F(OwnFilesProgram, NamedFilesNeverReplaceTheDatabaseOrItsKey) {
  {
    Program program(root.path);
    ASSERT_NO_FATAL_FAILURE(program.await_url());
    ASSERT_EQ(program.call("setup", kOwnerSetup).status, 200);
    auto login = program.call("login", kOwnerLogin);
    ASSERT_EQ(login.status, 200) << login.body;
    const std::string t = token_args(login.body);
    ASSERT_EQ(program.call("seed_catalog", t + "}").body, "17");

    fs::create_directories(out);
    fs::create_symlink(data / "corvane.db", out / "db-link");
    fs::create_symlink(data / "corvane.db-wal", out / "wal-link");
    fs::create_symlink(key_file, out / "key-link");
    fs::create_symlink(data, out / "data-link");
    ASSERT_EQ(::mkfifo((out / "pipe").c_str(), 0600), 0);
    const std::string key_before = read_file(key_file);
    ASSERT_FALSE(key_before.empty());

    const std::string own = "choose a place outside the program's own folders";
    const std::pair<std::string, std::string> cases[] = {
        {(data / "corvane.db").string(), own},
        {(data / "corvane.db-wal").string(), own},
        {key_file.string(), own},
        {(keys / "key-store").string(), own},
        {(out / "data-link" / "corvane.db").string(), own},
        {data.string(), own},
        {(out / "db-link").string(), "the path is a symbolic link"},
        {(out / "wal-link").string(), "the path is a symbolic link"},
        {(out / "key-link").string(), "the path is a symbolic link"},
        {(out / "pipe").string(), "the path is not a regular file"},
        {"corvane.db", "the path is not absolute"},
    };
    for (const auto& [path, reason] : cases) {
      const std::string dest = quoted(path);
      auto csv = program.call("export_tests_csv", t + R"(,"dest":)" + dest + "}");
      EXPECT_EQ(csv.status, 400) << path;
      EXPECT_EQ(csv.body, error("validation", "Could not save: " + reason)) << path;
      // The guard answers before the page job, so headless too.
      auto pdf = program.call("save_pdf", R"({"path":)" + dest + R"(,"width_mm":210,"height_mm":297})");
      EXPECT_EQ(pdf.status, 400) << path;
      EXPECT_EQ(pdf.body, error("internal", "Could not create the PDF: " + reason)) << path;
    }

    // A place of the user's is written; headless the page itself is printed by the browser.
    EXPECT_EQ(program.call("export_tests_csv", t + R"(,"dest":)" + quoted(out / "tests.csv") + "}").body, "null");
    EXPECT_TRUE(read_file(out / "tests.csv").starts_with("Test Name,Code,"));
    EXPECT_EQ(program.call("save_pdf", R"({"path":)" + quoted(out / "r.pdf") + R"(,"width_mm":210,"height_mm":297})")
                  .body,
              error("internal", "Could not create the PDF: no window"));

    EXPECT_EQ(read_file(key_file), key_before);
    EXPECT_TRUE(fs::is_fifo(out / "pipe"));
    for (std::string link : {"db-link", "wal-link", "key-link", "data-link"}) EXPECT_TRUE(fs::is_symlink(out / link));
    program.terminate();
  }

  // The program starts again and opens its data.
  Program again(root.path);
  ASSERT_NO_FATAL_FAILURE(again.await_url());
  EXPECT_EQ(again.call("boot_error").body, "null");
  auto login = again.call("login", kOwnerLogin);
  ASSERT_EQ(login.status, 200) << login.body;
  auto tests = again.call("list_tests", token_args(login.body) + "}");
  ASSERT_EQ(tests.status, 200);
  EXPECT_EQ(json::parse(tests.body).value().as_array().size(), 17u);
  again.terminate();
}

}  // namespace
}  // namespace dv::desktop
