// Reports: building the record, issuing versions, printing and reprinting.
#include <gtest/gtest.h>

#include "dv/app/auth/session_check.h"
#include "dv/app/results/report_builder.h"
#include "dv/app/results/report_commands.h"
#include "dv/app/results/report_issue.h"
#include "dv/app/settings_store/load_settings.h"
#include "dv/domain/results/report_snapshot.h"
#include "dv/storage/meta.h"
#include "orders_fixture.h"

namespace dv::orders::testing {
namespace {

using app::testing::err;

// Every test starts from one freshly booked order holding a glucose test and a lipid panel, with
// no result values yet. Tests then write values, statuses and settings straight into the database
// and call the report services on that order.
struct ReportTest : ::testing::Test, OrdersState {
  OrderDetail booked;
  auth::Actor actor;

  void SetUp() override {
    // The order of the items fixes the indexes used below: booked.tests[0] is glucose and
    // booked.tests[1] comes from the lipid panel.
    auto d = book(order_of({test_item(glucose), package_item(lipid_panel)}));
    ASSERT_TRUE(d) << d.error().message;
    booked = *d;
    // issue_report_version takes an Actor, while printing and reprinting take the token, so the
    // actor is resolved once here.
    actor = auth::require_permission(*app, token, auth::Permission::reports_print).value();
  }
  std::string id() const { return booked.order.id.to_string(); }
  // Writes the row directly, so nothing that normally follows result entry runs: the order keeps
  // its status and no version is issued. The flag is set to high whatever the value, which is what
  // the flag check in the first test relies on.
  void set_value(std::size_t test, std::size_t row, const std::string& value) {
    exec("UPDATE results SET value = '" + value + "', flag = 'high' WHERE id = '" +
         booked.tests[test].results[row].id.to_string() + "'");
  }
  void set_status(const std::string& status) { exec("UPDATE orders SET status = '" + status + "' WHERE id = '" + id() + "'"); }
  // Loads the whole settings record, changes one field and stores it back, so the other settings
  // keep their values. The load goes through the app before the lock is taken; the store needs the
  // guard.
  void mark_reprints(bool on) {
    auto lab = app::load_settings(*app).value();
    lab.report_mark_reprints = on;
    auto g = lock();
    ASSERT_TRUE(app::store_settings(g, lab));
  }
  // Counts entries for this order only, so entries about the unknown ids used in some tests do not
  // show up here.
  std::int64_t audits(const std::string& action) {
    return count("SELECT count(*) FROM audit_log WHERE action = '" + action + "' AND entity_id = '" + id() + "'");
  }
};

TEST_F(ReportTest, BuildsSectionsAwaitingAndHeader) {
  set_value(0, 0, "99");
  set_value(1, 0, "200");
  // A category of nothing but spaces counts as none, and the test then lands under "General".
  exec("UPDATE tests SET category = '  ' WHERE id = '" + glucose.to_string() + "'");
  exec("UPDATE tests SET category = 'Lipids' WHERE id = '" + cholesterol.to_string() + "'");
  auto r = results::build_report_data(*app, booked.order.id).value();
  // Ten more days make 10960, still 30 whole years, since 30 x 365 = 10950.
  EXPECT_EQ(r.age, "30 Y");  // 10950 days on 22 March, ordered on 1 April
  // Building alone issues nothing, so the number stays 0 and there is no report time.
  EXPECT_EQ(r.report_no, 0);
  EXPECT_EQ(r.reported_at, std::nullopt);
  EXPECT_EQ(r.copy, "original");
  ASSERT_EQ(r.sections.size(), 2U);
  EXPECT_EQ(r.sections[0].category, "General");
  EXPECT_EQ(r.sections[1].category, "Lipids");
  EXPECT_TRUE(r.sections[0].tests[0].single);
  EXPECT_EQ(r.sections[0].tests[0].rows[0].value, "99");
  EXPECT_EQ(r.sections[0].tests[0].rows[0].flag, results::Flag::high);
  EXPECT_FALSE(r.sections[1].tests[0].single);  // one value of two rows
  EXPECT_EQ(r.sections[1].tests[0].rows.size(), 1U);
  // Only two rows were given values, so Triglycerides has none and is named as awaiting instead of
  // being printed in a section.
  EXPECT_EQ(r.awaiting, std::vector<std::string>{"Triglycerides"});
  EXPECT_EQ(r.patient_name, "Asha Verma");
}

TEST_F(ReportTest, IssuingNumbersVersionsAndConsumesOnlyTheReasonUsed) {
  set_value(0, 0, "99");
  // The order still has its booked status: issuing does not ask for a completed order, unlike
  // print_report.
  ASSERT_TRUE(results::issue_report_version(*app, actor, booked.order.id));
  EXPECT_EQ(count("SELECT report_version FROM orders WHERE id = '" + id() + "'"), 1);
  // No amendment reason was waiting, so version 1 is stored with a NULL reason.
  EXPECT_EQ(count("SELECT count(*) FROM report_versions WHERE reason IS NULL AND report_no = 1"), 1);
  EXPECT_EQ(audits("reports.issue"), 1);

  const std::string key = results::amendment_key(booked.order.id);
  // The reason for the next version waits in meta under a key for this order; issuing copies it
  // into the version and removes the key.
  exec("INSERT INTO meta(key, value) VALUES ('" + key + "', 'HDL re-run')");
  ASSERT_TRUE(results::issue_report_version(*app, actor, booked.order.id));
  EXPECT_EQ(count("SELECT count(*) FROM meta WHERE key = '" + key + "'"), 0);
  std::string snapshot;
  {
    // The guard and the statement live only inside this block, so both are gone before the next
    // exec.
    auto g = lock();
    auto st = g.conn().prepare("SELECT snapshot FROM report_versions WHERE report_no = 2 AND reason = 'HDL re-run'").value();
    ASSERT_TRUE(st.step().value());
    snapshot = st.get_text(0).value();
  }
  // The snapshot carries its own number and reason, so a reprint can show them without rebuilding
  // the report.
  auto stored = results::parse_report_snapshot(snapshot).value();
  EXPECT_EQ(stored.report_no, 2);
  EXPECT_EQ(stored.amendment_reason, "HDL re-run");

  // A number taken meanwhile stores nothing; a reason saved meanwhile stays.
  exec("INSERT INTO meta(key, value) VALUES ('" + key + "', 'later reason')");
  auto g = lock();
  // Number 2 was stored above, so the insert reports the clash as a value, not as an error, and
  // the caller can tell it from a failure.
  EXPECT_EQ(results::insert_report_version(g, actor, booked.order.id, 2, std::nullopt, "{}", key).value(),
            results::VersionInsert::number_taken);
  // Number 3 is free. The version was made with "HDL re-run" while the key now holds "later
  // reason"; as the two differ, the key is left for the next version.
  EXPECT_EQ(results::insert_report_version(g, actor, booked.order.id, 3, std::string("HDL re-run"), snapshot, key)
                .value(),
            results::VersionInsert::stored);
  auto kept = storage::meta_get(g, key).value();
  EXPECT_EQ(kept, "later reason");
}

TEST_F(ReportTest, PrintsAreOriginalThenDuplicateWhenMarked) {
  set_value(0, 0, "99");
  // A value is present, but the order is not completed, and the status decides.
  EXPECT_EQ(results::print_report(*app, token, booked.order.id).error(),
            err(ErrorCode::Validation, "The report can be printed once results are released"));
  set_status("completed");
  ASSERT_TRUE(results::issue_report_version(*app, actor, booked.order.id));
  mark_reprints(true);
  // Marking is on, but nothing has been printed yet, so the first copy is still the original.
  EXPECT_EQ(results::print_report(*app, token, booked.order.id).value().copy, "original");
  auto second = results::print_report(*app, token, booked.order.id).value();
  EXPECT_EQ(second.copy, "duplicate");
  EXPECT_EQ(second.report_no, 1);
  // With marking off the third print is an original again, although two prints came before it.
  mark_reprints(false);
  EXPECT_EQ(results::print_report(*app, token, booked.order.id).value().copy, "original");
  // Three prints succeeded; the refused one at the top left no entry.
  EXPECT_EQ(audits("reports.print"), 3);
  EXPECT_EQ(results::print_report(*app, token, new_uuid_v7()).error().code, ErrorCode::NotFound);
}

TEST_F(ReportTest, ReprintsMarkCopiesAndRefuseUnknownNumbers) {
  set_value(0, 0, "99");
  set_status("completed");
  ASSERT_TRUE(results::issue_report_version(*app, actor, booked.order.id));
  ASSERT_TRUE(results::issue_report_version(*app, actor, booked.order.id));
  // Version 2 replaced version 1, so the older one reads superseded even though marking is off.
  // The marking setting only changes the copy text of the newest version here.
  EXPECT_EQ(results::load_report_version(*app, token, booked.order.id, 1).value().copy, "superseded");
  EXPECT_EQ(results::load_report_version(*app, token, booked.order.id, 2).value().copy, "original");
  mark_reprints(true);
  EXPECT_EQ(results::load_report_version(*app, token, booked.order.id, 2).value().copy, "duplicate");
  EXPECT_EQ(audits("reports.reprint"), 3);
  EXPECT_EQ(results::load_report_version(*app, token, booked.order.id, 3).error(),
            err(ErrorCode::NotFound, "Report version not found"));
  // The unknown number was refused before anything was logged, so the count stays at the three
  // successful loads.
  EXPECT_EQ(audits("reports.reprint"), 3);

  // The closing brace is left out, so the stored JSON ends too early to parse.
  exec("UPDATE report_versions SET snapshot = '{\"order_no\":\"Asha\"' WHERE report_no = 1");
  // The row for version 1 exists, so this call gets past the lookup that stopped number 3 and
  // fails only when the snapshot is parsed.
  auto damaged = results::load_report_version(*app, token, booked.order.id, 1);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().code, ErrorCode::Internal);
  EXPECT_TRUE(damaged.error().message.starts_with("EOF while parsing a value at line 1 column")) << damaged.error().message;
  EXPECT_EQ(audits("reports.reprint"), 4);  // the reprint entry stays
}

TEST_F(ReportTest, ProvisionalOnlyWhileTestingAndWithValues) {
  // The order has no values either, so this message shows that the status is checked before the
  // results.
  EXPECT_EQ(results::provisional_report(*app, token, booked.order.id).error(),
            err(ErrorCode::Validation, "A provisional report is only for orders still being tested"));
  set_status("testing");
  EXPECT_EQ(results::provisional_report(*app, token, booked.order.id).error(),
            err(ErrorCode::Validation, "No results entered yet"));
  set_value(0, 0, "99");
  auto r = results::provisional_report(*app, token, booked.order.id).value();
  EXPECT_TRUE(r.provisional);
  // A provisional report takes no version number, so later issuing still starts at 1.
  EXPECT_EQ(r.report_no, 0);
  EXPECT_EQ(r.amendment_reason, std::nullopt);
  // The two refusals above added nothing, and a provisional report is logged under its own action,
  // not as a print.
  EXPECT_EQ(audits("reports.provisional"), 1);
  EXPECT_EQ(audits("reports.print"), 0);
}

}  // namespace
}  // namespace dv::orders::testing
