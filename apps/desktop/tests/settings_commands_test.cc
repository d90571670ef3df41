// get_settings and save_settings through the program's command table: the
// exact replies the front end receives, the argument reader's rejections, each
// check of a save, and a stored row that no longer reads.
#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "dv/core/json/reader.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/command_table.h"
#include "dv/storage/meta.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Calls the settings commands in process, with each test starting from a fresh lab set up and
// signed in as its owner. This constant is the yardstick: the full default record as reply text,
// in field order, from which the expected answers are derived by replacing single members. Because
// whole replies are compared, a new or reordered settings field or a changed default shows up here
// first. Audit rows are counted beside the replies to tell whether a save was really carried out.
constexpr std::string_view kDefaults =
    R"json({"lab_name":"","address":"","phone":"","email":"","registration_no":"","nabl_no":"","gstin":"","state_code":"32","logo_data_url":"","logo_size_px":56,"name_size_pt":20.0,"header_right_size_pt":9.5,"header_right_text":"","show_footer":true,"report_footer":"Results relate only to the sample received. Please correlate clinically.","hide_header":false,"header_first_page_only":false,"hide_footer":false,"content_offset_mm":0,"content_bottom_offset_mm":0,"paper":"A4","report_placement":"physical","bill_paper":"a5","bill_orientation":"portrait","bill_custom_width_mm":105,"bill_custom_height_mm":148,"bill_placement":"physical","bill_hide_header":false,"bill_hide_footer":false,"bill_content_offset_mm":0,"bill_content_bottom_offset_mm":0,"bill_logo_scale":100,"bill_name_scale":100,"bill_address_scale":100,"thermal_header_lines":"","thermal_footer_text":"Thank you · Get well soon","thermal_show_logo":false,"dot_matrix_copies":1,"dot_matrix_hide_header":true,"dot_matrix_header_lines":"","dot_matrix_footer_text":"","invoice_prefix":"QM","report_show_qr":true,"report_mark_reprints":false,"report_accent":"#111111","report_header_layout":"classic","report_header_style":"line","report_watermark":false,"printer_shift_mm":0.0,"printer_scale_pct":100.0,"label_width_mm":50,"label_height_mm":25,"label_columns":1,"label_gap_mm":2,"label_show_name":true,"label_show_age_sex":true,"label_show_sample_type":true,"label_show_date":false,"require_verification":false,"show_tested_by":true,"show_verified_by":true,"signatory_name":"","signatory_qualification":"","signatory_registration":"","idle_minutes":5,"backup_dir":"","backup_hour":20})json";

// The defaults with the first member's value replaced.
std::string defaults_named(std::string_view name) {
  // 13 is the length of the lab_name member with its empty value: ten characters for the quoted
  // key, one colon and two quotes. The name is inserted unescaped, so it must need no JSON
  // escaping.
  std::string text(kDefaults);
  return text.replace(text.find(R"("lab_name":"")"), 13, R"("lab_name":")" + std::string(name) + "\"");
}

struct SettingsCommands : testing::CommandTest {
  // A bare member without braces, so callers write both braces themselves.
  std::string t;  // "token":"…" of the owner

  void SetUp() override {
    ASSERT_TRUE(call("setup", R"({"input":{"lab_name":"Sunrise","display_name":"Dr Rao","username":"rao",)"
                              R"("password":"password1","backup_password":"backup pass 1"}})")
                    .ok);
    auto session = json::parse(call("login", R"({"username":"rao","password":"password1"})").json).value();
    t = R"("token":")" + session.find("token")->as_string() + "\"";
  }

  // The settings are raw JSON, which lets the tests send an array, partial records and malformed
  // members through the same helper.
  Answer save(std::string_view settings) { return call("save_settings", "{" + t + R"(,"settings":)" + std::string(settings) + "}"); }
  Answer get() { return call("get_settings", "{" + t + "}"); }
  // Counts the audit rows of successful saves. The lock is held only inside this function and the
  // statement is destroyed before it, so the next command finds the database free.
  std::int64_t updates() {
    auto g = storage::lock_database(app->db).value();
    auto st = g.conn().prepare("SELECT count(*) FROM audit_log WHERE action = 'settings.update'").value();
    st.step().value();
    return st.column_int(0);
  }
};

TEST_F(SettingsCommands, SaveThenGetAnswersTheRecordInItsFixedForm) {
  auto first = get();
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.json, defaults_named("Sunrise"));  // setup stored the defaults with the name

  // Members in any order and unknown ones; the reply is the record in field
  // order, floats with ".0", the middle dot as raw UTF-8.
  auto saved = save(R"({"report_accent":"#0F766E","lab_name":"  New Name ","name_size_pt":24,"nonsense":[1]})");
  ASSERT_TRUE(saved.ok) << saved.json;
  std::string expected = defaults_named("  New Name ");
  // 19 is the length of the old member, key and value together. The request sent 24 as an integer
  // and the reply shows 24.0.
  expected.replace(expected.find(R"("name_size_pt":20.0)"), 19, R"("name_size_pt":24.0)");
  expected.replace(expected.find("#111111"), 7, "#0F766E");
  // The blanks around the lab name are kept as sent, and the unknown member is gone from the
  // reply.
  EXPECT_EQ(saved.json, expected);
  EXPECT_EQ(get().json, expected);

  // The array form gives values by position; the rest are defaults.
  auto by_position = save(R"(["Array Lab"])");
  ASSERT_TRUE(by_position.ok) << by_position.json;
  // A save replaces the whole record instead of merging into it: the colour and the size from the
  // first save are back at their defaults.
  EXPECT_EQ(by_position.json, defaults_named("Array Lab"));
  EXPECT_EQ(get().json, defaults_named("Array Lab"));
  // Two saves give two rows, so the settings stored by setup are not counted as an update.
  EXPECT_EQ(updates(), 2);
}

TEST_F(SettingsCommands, EachCheckAnswersItsOwnMessageAndWritesNothing) {
  struct Case {
    std::string members;
    std::string_view message;
  };
  // Most numbers sit just past a limit: 61 minutes against 60, 89.9 percent against 90, hour 24
  // against 23, 201 characters against 200. Names are case-sensitive, so a4 and Band are unknown.
  // The blank lab name uses JSON escapes for an ideographic space and a tab, so blank means more
  // than ASCII spaces. QM-1 has an allowed length but fails on its hyphen.
  const Case cases[] = {
      {R"("lab_name":" \u3000\t")", "Lab name is required"},
      {R"("invoice_prefix":"QM-1")", "Bill number prefix: 1-4 letters or digits"},
      {R"("idle_minutes":61)", "Auto-lock must be between 1 and 60 minutes"},
      {R"("printer_scale_pct":89.9)", "Printer correction: shift -15 to 15 mm, size 90-110 %"},
      {R"("backup_hour":24)", "Backup hour must be 0-23"},
      {R"("label_height_mm":81)", "Label size must be 20-110 mm wide and 10-80 mm tall"},
      {R"("label_columns":0)", "Labels: 1 or 2 across, gap up to 10 mm"},
      {R"("paper":"a4")", "Unknown paper size or orientation"},
      {R"("bill_content_bottom_offset_mm":81)", "Content offsets are 0–80 mm"},
      {R"("bill_custom_width_mm":5)", "Custom paper is 10–500 mm each side"},
      {R"("name_size_pt":36.5)", "Logo 24–120 px, name 14–36 pt, header text 7–14 pt"},
      {R"("bill_address_scale":151)", "Bill header sizes are 70–150 %"},
      {R"("dot_matrix_copies":4)", "Dot-matrix copies are 1–3"},
      {R"("dot_matrix_footer_text":")" + std::string(201, 'x') + "\"", "Footer lines max 200 characters"},
      {R"("logo_data_url":"data:image/gif;base64,R0lGOD")", "Logo must be a PNG or JPEG under 200 KB"},
      {R"("report_accent":"#12345")", "Report colour must be a hex colour like #0f766e"},
      {R"("report_header_style":"Band")", "Unknown report header layout or style"},
      {R"("state_code":"3a")", "GST state code is 2 digits, e.g. 32 for Kerala"},
  };
  for (const auto& c : cases) {
    // Members left out take their defaults, and the default lab name is empty. Without a name, the
    // other cases would also break the lab name rule and could get its message instead of their
    // own.
    const std::string name = c.members.starts_with(R"("lab_name")") ? "" : R"("lab_name":"Sunrise",)";
    auto a = save("{" + name + c.members + "}");
    EXPECT_FALSE(a.ok) << c.members;
    EXPECT_EQ(a.json, R"({"code":"validation","message":")" + std::string(c.message) + R"("})") << c.members;
  }
  // Neither an audit row nor a changed record may remain after any of the refusals.
  EXPECT_EQ(updates(), 0);
  EXPECT_EQ(get().json, defaults_named("Sunrise"));
}

TEST_F(SettingsCommands, ArgumentsTheReaderRefusesNeverReachTheService) {
  struct Case {
    std::string_view command;
    std::string args;
    std::string rejection;
  };
  const std::string save_arg = "invalid args `settings` for command `save_settings`: ";
  // These fail while the arguments are being read. A whole number written as 56.0 is the wrong
  // type for an integer field, whereas -1 has the right type but a value out of range. A 1 does
  // not pass for true, and null does not stand for an empty record.
  const Case cases[] = {
      {"save_settings", "{" + t + "}", save_arg + "command save_settings missing required key settings"},
      {"save_settings", "{" + t + R"(,"settings":"Sunrise"})",
       save_arg + "invalid type: string \"Sunrise\", expected struct LabSettings"},
      {"save_settings", "{" + t + R"(,"settings":null})", save_arg + "invalid type: null, expected struct LabSettings"},
      {"save_settings", "{" + t + R"(,"settings":{"logo_size_px":56.0}})",
       save_arg + "invalid type: floating point `56.0`, expected u32"},
      {"save_settings", "{" + t + R"(,"settings":{"idle_minutes":-1}})",
       save_arg + "invalid value: integer `-1`, expected u32"},
      {"save_settings", "{" + t + R"(,"settings":{"show_footer":1}})",
       save_arg + "invalid type: integer `1`, expected a boolean"},
      {"save_settings", R"({"settings":{}})",
       "invalid args `token` for command `save_settings`: command save_settings missing required key token"},
      {"get_settings", R"({"token":5})",
       "invalid args `token` for command `get_settings`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto a = call(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.args;
    // These rejections are a plain JSON string, unlike the objects with code and message that the
    // validation checks answer with.
    EXPECT_EQ(json::parse(a.json).value().as_string(), c.rejection) << c.args;
  }
  EXPECT_EQ(updates(), 0);
}

TEST_F(SettingsCommands, OnlySettingsManageMaySave) {
  ASSERT_TRUE(call("save_user", "{" + t +
                                    R"(,"id":null,"input":{"username":"tech1","display_name":"Tech One",)"
                                    R"("roles":["technician"],"active":true,"qualification":"",)"
                                    R"("registration_no":"","password":"first pass"}})")
                  .ok);
  // The user must be saved before this sign-in, and the reply's token is then used in place of the
  // owner's.
  auto session = json::parse(call("login", R"({"username":"tech1","password":"first pass"})").json).value();
  const std::string tech = R"({"token":")" + session.find("token")->as_string() + "\"";
  // Reading the settings needs only a signed-in user; the permission concerns saving.
  EXPECT_TRUE(call("get_settings", tech + "}").ok);
  // The empty lab name is invalid as well, yet the answer is forbidden, so permission is checked
  // before the values.
  EXPECT_EQ(call("save_settings", tech + R"(,"settings":{"lab_name":""}})").json,
            R"({"code":"forbidden","message":"You don't have permission to do this"})");
  EXPECT_EQ(call("get_settings", R"({"token":"nope"})").json, R"({"code":"unauthenticated","message":"Please sign in"})");
}

TEST_F(SettingsCommands, ADamagedRowAnswersInternalJsonAndIsLoggedOnce) {
  {
    // The inner block releases the database lock before the commands below need it.
    auto g = storage::lock_database(app->db).value();
    // The object itself is valid; the text after it makes the stored row unreadable as JSON.
    storage::meta_set(g, "settings", R"({"lab_name":"Sunrise"} trailing)").value();
  }
  auto got = get();
  EXPECT_FALSE(got.ok);
  auto error = json::parse(got.json).value();
  EXPECT_EQ(error.find("code")->as_string(), "internal");
  const std::string message = error.find("message")->as_string();
  // Only the prefix is fixed here; the rest of the parser's message is taken as it comes and
  // reused for the log check.
  EXPECT_TRUE(message.starts_with("json: ")) << message;
  auto saved = save(R"({"lab_name":"Repaired"})");
  // Valid settings do not get past the damaged row: the save gives the same error as the read, to
  // the letter.
  EXPECT_EQ(saved.json, got.json);
  // The whole log is compared, so each command must leave exactly one line, in the order of the
  // calls.
  EXPECT_EQ(log_texts(log_path_for(dir.path)),
            (std::vector<std::string>{"get_settings: Internal " + message, "save_settings: Internal " + message}));
}

}  // namespace
}  // namespace dv::desktop
