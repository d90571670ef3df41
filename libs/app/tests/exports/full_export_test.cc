#include "dv/app/exports/full_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "dv/core/json/reader.h"
#include "services_fixture.h"

namespace dv::exports {
namespace {

using app::testing::err;
namespace fs = std::filesystem;

std::string read_export_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The independent reader's output and exit code.
std::pair<int, std::string> read_with_python(const fs::path& file, const std::string& password) {
  std::string cmd = "/usr/bin/python3 '" DV_TKEXPORT_READER "' '" + file.string() + "' '" + password + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  return {WEXITSTATUS(status), out};
}

class FullExport : public ::testing::Test {
 protected:
  void SetUp() override {
    state.add_user("owner", auth::Role::admin, "password1", {}, true);
    state.add_user("admin2", auth::Role::admin);
    state.add_user("desk", auth::Role::reception);
    owner = state.sign_in("owner");
  }
  Result<ExportReply> run(std::string_view token, std::string_view password, const fs::path& dest) {
    return run_export_all_data(*state.app, "9.9.9", token, password, dest.string());
  }
  app::testing::ServiceState state;
  test_support::TempDir out;
  std::string owner;
};

TEST_F(FullExport, TheIndependentReaderOpensTheFile) {
  state.exec("UPDATE users SET signature_png = x'89504e47' WHERE username = 'owner'");
  state.exec(
      "INSERT INTO patients(id, org_id, branch_id, device_id, created_at, updated_at, version, deleted_at, "
      "patient_no, name, sex, age_days, age_recorded_on, phone) VALUES ('01900000-0000-7000-8000-000000000001', "
      "'o', 'b', 'd', 1, 1, 1, 5, 'P1', 'Gone \"Name\" पासवर्ड', 'female', 1, '2024-01-01', '')");
  state.set_settings(R"({"lab_name":"Lab","backup_hour":20})");
  const std::string password = "पासवर्डपासव";  // 11 characters, 33 bytes
  auto dest = out.path / "lab.tkexport";
  auto reply = run(owner, password, dest);
  ASSERT_TRUE(reply) << reply.error().message;

  std::string file = read_export_file(dest);
  EXPECT_EQ(file.substr(0, 8), "TKEXPORT");
  EXPECT_EQ(reply->bytes, file.size());
  EXPECT_EQ(reply->file, dest.string());
  ASSERT_EQ(reply->counts.size(), 20u);
  EXPECT_EQ(reply->counts.front().first, "users");
  EXPECT_EQ(reply->counts.back().first, "audit_log");
  EXPECT_EQ(reply->counts.front().second, 3);
  EXPECT_EQ(std::distance(fs::directory_iterator(out.path), fs::directory_iterator()), 1);

  auto [code, text] = read_with_python(dest, password);
  ASSERT_EQ(code, 0) << text;
  auto doc = json::parse(text).value();
  EXPECT_EQ(doc.as_object().front().first, "app_version");
  EXPECT_EQ(doc.as_object().back().first, "tables");
  EXPECT_EQ(doc.find("exported_at")->as_uint(), static_cast<std::uint64_t>(reply->exported_at));
  EXPECT_EQ(doc.find("format")->as_string(), "teskora-export");
  EXPECT_EQ(static_cast<std::int64_t>(doc.find("schema_version")->as_uint()),
            state.count("SELECT max(version) FROM schema_migrations"));
  EXPECT_EQ(json::to_string(*doc.find("settings")), R"({"backup_hour":20,"lab_name":"Lab"})");
  EXPECT_FALSE(doc.find("install")->find("device_id")->is_null());

  const json::Value& tables = *doc.find("tables");
  EXPECT_EQ(tables.as_object().front().first, "audit_log");
  EXPECT_EQ(tables.as_object().back().first, "users");
  const json::Value& users = *tables.find("users");
  std::string columns = json::to_string(*users.find("columns"));
  EXPECT_EQ(columns.find("password_hash"), std::string::npos);
  EXPECT_TRUE(columns.starts_with(R"(["id","org_id","branch_id","device_id","created_at")")) << columns;
  EXPECT_NE(json::to_string(*users.find("rows")).find(R"("89504e47")"), std::string::npos);
  const json::Value& patients = *tables.find("patients");
  ASSERT_EQ(patients.find("rows")->as_array().size(), 1u);
  const json::Value& gone = patients.find("rows")->as_array()[0];
  EXPECT_EQ(gone.as_array()[8].as_uint(), 5u);  // deleted_at
  EXPECT_EQ(gone.as_array()[10].as_string(), "Gone \"Name\" पासवर्ड");
  EXPECT_EQ(json::to_string(*tables.find("qc_runs")), R"({"columns":["id","org_id","branch_id","device_id",)"
                                                        R"("created_at","created_by","updated_at","version",)"
                                                        R"("deleted_at","material_id","value","at","violations",)"
                                                        R"("rejected","comment"],"rows":[]})");
  EXPECT_EQ(doc.find("counts")->find("patients")->as_uint(), 1u);
  EXPECT_EQ(doc.find("counts")->find("qc_runs")->as_uint(), 0u);
  EXPECT_EQ(state.audit_actions().back(), "export.all");
  EXPECT_TRUE(state.chain_sound());

  // The wrong password, and one changed byte anywhere, do not open.
  EXPECT_EQ(read_with_python(dest, password + "x").first, 2);
  std::uint32_t h = static_cast<std::uint8_t>(file[8]) | static_cast<std::uint8_t>(file[9]) << 8;
  for (std::size_t at : {std::size_t{20}, std::size_t{12 + h + 3}, std::size_t{24 + h + 5}, file.size() - 1}) {
    std::string changed = file;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    auto bad = out.path / "bad.tkexport";
    std::ofstream(bad, std::ios::binary) << changed;
    EXPECT_NE(read_with_python(bad, password).first, 0) << at;
  }
}

TEST_F(FullExport, MissingSettingsAreNull) {
  auto dest = out.path / "lab";
  ASSERT_TRUE(run(owner, "12345678", dest));
  auto [code, text] = read_with_python(dest, "12345678");
  ASSERT_EQ(code, 0) << text;
  EXPECT_TRUE(json::parse(text).value().find("settings")->is_null());
}

TEST_F(FullExport, RefusalsWriteNothing) {
  auto dest = out.path / "lab.tkexport";
  struct Case {
    std::string token;
    std::string password;
    fs::path dest;
    ApiError expected;
  };
  const Case cases[] = {
      {state.sign_in("desk"), "12345678", dest, err(ErrorCode::Forbidden, "You don't have permission to do this")},
      {state.sign_in("admin2"), "12345678", dest,
       err(ErrorCode::Forbidden, "Only the owner can download all the lab's data")},
      {owner, "पासवर्ड", dest, err(ErrorCode::Validation, "Use a password of at least 8 characters for the export file")},
      {owner, "12345678", state.app->data_dir / "corvane.db",
       err(ErrorCode::Validation,
           "Could not save the export file: choose a place outside the program's own folders")},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.token, c.password, c.dest).error(), c.expected) << c.password;
  auto missing = run(owner, "12345678", out.path / "no" / "lab.tkexport");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("Could not save the export file: ")) << missing.error().message;
  EXPECT_TRUE(fs::is_empty(out.path));
  EXPECT_EQ(state.count("SELECT count(*) FROM audit_log WHERE action = 'export.all'"), 0);
}

TEST_F(FullExport, AFailureAfterTheFileWasStartedLeavesNothing) {
  state.set_settings("{not json");
  auto r = run(owner, "12345678", out.path / "lab.tkexport");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::Internal);
  EXPECT_TRUE(fs::is_empty(out.path));
  EXPECT_EQ(state.count("SELECT count(*) FROM audit_log WHERE action = 'export.all'"), 0);
}

}  // namespace
}  // namespace dv::exports
