// Reading and replacing the lab settings: the stored row, the checks before a
// save, the audit entry, and a stored text that no longer reads.
#include "dv/app/settings/settings_commands.h"

#include <gtest/gtest.h>

#include "dv/app/settings_store/load_settings.h"
#include "dv/domain/settings/lab_settings_json.h"
#include "services_fixture.h"

namespace dv::app {
namespace {

using namespace testing;
using settings::LabSettings;

struct SettingsCommands : ::testing::Test {
  ServiceState s;
  Uuid admin = s.add_user("admin", auth::Role::admin);
  Uuid tech = s.add_user("tech", auth::Role::technician);
  std::string admin_token = s.sign_in("admin");
  std::string tech_token = s.sign_in("tech");

  std::optional<std::string> stored() { return s.one("SELECT value FROM meta WHERE key = 'settings'"); }
  std::int64_t updates() { return s.count("SELECT count(*) FROM audit_log WHERE action = 'settings.update'"); }

  static LabSettings named(std::string name) {
    LabSettings r = settings::default_lab_settings();
    r.lab_name = std::move(name);
    return r;
  }
  static std::string text_of(const LabSettings& r) {
    std::string out;
    settings::lab_settings_to_text(r, out);
    return out;
  }
};

TEST_F(SettingsCommands, WithNoRowEveryoneReadsTheDefaultsAndNothingIsWritten) {
  EXPECT_EQ(get_settings(*s.app, tech_token).value(), settings::default_lab_settings());
  EXPECT_EQ(load_settings(*s.app).value(), settings::default_lab_settings());
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(SettingsCommands, ASaveReplacesTheWholeRowAndIsAudited) {
  LabSettings r = named("  Sunrise Lab  ");  // checked trimmed, kept as given
  r.invoice_prefix = "ab12";
  r.thermal_footer_text = "Thank you \u00B7 வணக்கம்";
  r.printer_shift_mm = -1.5;
  r.header_right_text = "Line 1\nLine \"2\"";
  auto saved = save_settings(*s.app, admin_token, r);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(*saved, r);
  EXPECT_EQ(stored(), text_of(r));
  EXPECT_EQ(get_settings(*s.app, tech_token).value(), r);

  // The entry: the acting admin, no entity, an empty detail.
  EXPECT_EQ(s.one("SELECT user_id || '|' || (entity IS NULL) || '|' || (entity_id IS NULL) || '|' || detail "
                  "FROM audit_log WHERE action = 'settings.update'"),
            admin.to_string() + "|1|1|{}");

  // A record without some fields stores their defaults, not what was stored.
  auto second = save_settings(*s.app, admin_token, named("Second"));
  ASSERT_TRUE(second);
  EXPECT_EQ(load_settings(*s.app)->invoice_prefix, "QM");
  // Unchanged settings are still written and audited.
  ASSERT_TRUE(save_settings(*s.app, admin_token, named("Second")));
  EXPECT_EQ(updates(), 3);
  EXPECT_TRUE(s.chain_sound());
}

TEST_F(SettingsCommands, TheSessionAndPermissionComeBeforeTheChecks) {
  LabSettings bad = named("   ");
  EXPECT_EQ(save_settings(*s.app, tech_token, bad).error(),
            err(ErrorCode::Forbidden, "You don't have permission to do this"));
  EXPECT_EQ(save_settings(*s.app, "nope", bad).error(), err(ErrorCode::Unauthenticated, "Please sign in"));
  EXPECT_EQ(get_settings(*s.app, "nope").error(), err(ErrorCode::Unauthenticated, "Please sign in"));

  // An invalid record: the first failed check, nothing written or audited.
  bad.state_code = "7";
  EXPECT_EQ(save_settings(*s.app, admin_token, bad).error(), err(ErrorCode::Validation, "Lab name is required"));
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(updates(), 0);

  // A locked screen answers Locked for both commands.
  s.clock.advance(5 * 60000 + 1);
  const auto locked = err(ErrorCode::Locked, "Screen locked — enter your password");
  EXPECT_EQ(get_settings(*s.app, admin_token).error(), locked);
  EXPECT_EQ(save_settings(*s.app, admin_token, named("Lab")).error(), locked);
}

TEST_F(SettingsCommands, AFailedWriteLeavesThePreviousRowAndNoEntry) {
  ASSERT_TRUE(save_settings(*s.app, admin_token, named("Before")));
  s.exec("CREATE TEMP TRIGGER refuse_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
  auto r = save_settings(*s.app, admin_token, named("After"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::Internal);
  EXPECT_TRUE(r.error().message.starts_with("database: ")) << r.error().message;
  EXPECT_NE(r.error().message.find("audit refused"), std::string::npos) << r.error().message;
  s.exec("DROP TRIGGER refuse_audit");
  EXPECT_EQ(load_settings(*s.app)->lab_name, "Before");
  EXPECT_EQ(updates(), 1);
}

TEST_F(SettingsCommands, StoredTextsAreReadByTheStoredRules) {
  struct Case {
    std::string text;
    std::string lab_name;  // when it reads
  };
  const Case readable[] = {
      {R"({"lab_name":"A"})", "A"},                                   // the rest from the defaults
      {R"({"lab_name":"B","colour":"red","extra":{"x":[1,2]}})", "B"},  // unknown members skipped
      {" \t\r\n{\"lab_name\":\"C\"} \n\t\r ", "C"},                    // white space around the value
      {R"(["D","addr"])", "D"},                                        // by position
  };
  for (const auto& c : readable) {
    s.set_settings(c.text);
    auto r = load_settings(*s.app);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message;
    EXPECT_EQ(r->lab_name, c.lab_name);
    EXPECT_EQ(r->invoice_prefix, "QM") << c.text;
  }
}

TEST_F(SettingsCommands, ADamagedStoredTextAnswersJsonForEverySignedInCommand) {
  const char* damaged[] = {
      R"({"lab_name":"A","lab_name":"B"})",  // a field twice
      R"({"lab_name":"A"} x)",               // text after the value
      R"({"lab_name":"A")",                  // cut short
      R"({"idle_minutes":-1})",              // out of the field's range
      R"("just a string")",
      "",
  };
  for (const char* text : damaged) {
    s.set_settings(text);
    auto loaded = load_settings(*s.app);
    ASSERT_FALSE(loaded) << text;
    EXPECT_EQ(loaded.error().code, ErrorCode::Internal) << text;
    EXPECT_TRUE(loaded.error().message.starts_with("json: ")) << text << ": " << loaded.error().message;
    // The session check reads the settings, so both commands answer the same.
    EXPECT_EQ(get_settings(*s.app, admin_token).error(), loaded.error()) << text;
    EXPECT_EQ(save_settings(*s.app, admin_token, named("Fixed")).error(), loaded.error()) << text;
    // No default is substituted and the row stays as it was.
    EXPECT_EQ(stored(), std::string(text));
  }
  s.set_settings(R"({"lab_name":"A","lab_name":"B"})");
  EXPECT_NE(load_settings(*s.app).error().message.find("duplicate field `lab_name`"), std::string::npos);
}

}  // namespace
}  // namespace dv::app
