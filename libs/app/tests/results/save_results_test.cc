// The save_results command and its transaction: submission, status moves,
// amendments, refusals and what a save writes.
#include <gtest/gtest.h>

#include "results_fixture.h"

namespace dv::results::testing {
namespace {

using orders::OrderStatus;

struct Saving : ::testing::Test, ResultsState {
  // Both helpers read the newest audit entry, so call them before anything else writes to the log.
  std::string last_audit_detail() { return one("SELECT detail FROM audit_log ORDER BY seq DESC LIMIT 1").value(); }
  std::string last_audit_action() { return one("SELECT action FROM audit_log ORDER BY seq DESC LIMIT 1").value(); }

  // Verification is off unless a test turns it on, so this submit completes the order. The ratio
  // is 200 / 50 = 4.0, and report version 1 is issued.
  orders::OrderDetail lipid_complete() {
    auto d = book({"LIPID"});
    auto saved = save(technician, sheet(d, {{"Total Cholesterol", "200"}, {"Triglycerides", "150"},
                                            {"HDL Cholesterol", "50"}}, true));
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().message);
    return *saved;
  }
};

// The same failing formula that a plain save stores as text stops a submit. The refusal names the
// test and the parameter, and the save is undone as a whole, typed inputs included.
TEST_F(Saving, SubmitIsRefusedWhileAFormulaFails) {
  auto d = book({"LIPID"});
  auto saved = save(technician, sheet(d, {{"Total Cholesterol", "200"}, {"Triglycerides", "150"},
                                          {"HDL Cholesterol", "0"}}, true));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), app::testing::err(ErrorCode::Validation,
                                             "Lipid Profile \u2192 TC/HDL Ratio: ERR: division by zero"));
  // Nothing of the save stayed.
  EXPECT_EQ(detail(d.order.id).order.version, d.order.version);
  EXPECT_EQ(row(detail(d.order.id), "Total Cholesterol").value, "");
}

TEST_F(Saving, SubmitWithVerificationOffCompletes) {
  auto done = lipid_complete();
  EXPECT_EQ(done.order.status, OrderStatus::completed);
  // One save takes the order from the queue to completed, so the start of testing and the
  // completion get the same time.
  EXPECT_EQ(done.order.testing_started_at, done.order.completed_at);
  EXPECT_EQ(done.order.report_version, 1);
  EXPECT_TRUE(done.order.tested_by);
  const auto actions = audit_actions();
  // Only the last two entries are compared, because booking may have logged its own. The submit is
  // recorded before the report it leads to.
  EXPECT_EQ(std::vector(actions.end() - 2, actions.end()), (std::vector<std::string>{"results.submit", "reports.issue"}));
}

TEST_F(Saving, SubmitWithVerificationOnWaitsAndLaterSubmitsMoveNothing) {
  verification(true);
  auto d = book({"FBS"});
  auto saved = save(technician, sheet(d, {{"Glucose Fasting", "90"}}, true));
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->order.status, OrderStatus::awaiting_verification);
  EXPECT_FALSE(saved->order.completed_at);
  // No report exists until a verifier releases the order, so the version is still 0.
  EXPECT_EQ(saved->order.report_version, 0);
  saved = save(technician, sheet(*saved, {{"Glucose Fasting", ""}}, true));
  ASSERT_TRUE(saved) << saved.error().message;  // no completeness check while waiting
  EXPECT_EQ(saved->order.status, OrderStatus::awaiting_verification);
  EXPECT_EQ(last_audit_action(), "results.submit");
}

TEST_F(Saving, AQueuedOrderWithoutChangesStaysQueued) {
  auto d = book({"FBS"});
  auto s = sheet(d, {});
  s.technician_note = "  tube ok  ";
  auto saved = save(technician, s);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->order.status, OrderStatus::queue);
  EXPECT_EQ(saved->order.technician_note, "tube ok");
  // The version rises even though no result changed. The trimmed note is stored, but the audit
  // entry does not count it as a change, and the status stays queue.
  EXPECT_EQ(saved->order.version, d.order.version + 1);
  EXPECT_EQ(last_audit_detail(), R"({"changed":0,"overrides":0,"status":"queue"})");
}

TEST_F(Saving, StaleVersionAndCancelledOrderAreRefused) {
  auto d = book({"FBS"});
  auto s = sheet(d, {{"Glucose Fasting", "90"}});
  s.version -= 1;
  // The stale sheet also carries a new glucose value; the check that follows confirms that it was
  // not stored.
  EXPECT_EQ(save(technician, s).error().code, ErrorCode::Conflict);
  EXPECT_EQ(row(detail(d.order.id), "Glucose Fasting").value, "");
  // The refused save left the version as it was, and this update touches only the status, so the
  // next refusal is due to the cancellation and not to a stale version.
  exec("UPDATE orders SET status = 'cancelled' WHERE id = '" + d.order.id.to_string() + "'");
  EXPECT_EQ(save(admin, sheet(d, {})).error(), app::testing::err(ErrorCode::Validation, "Order is cancelled"));
}

TEST_F(Saving, AmendmentNeedsAReasonThenASeniorRole) {
  auto done = lipid_complete();
  // The reason is judged before the role: a technician with too short a reason hears about the
  // reason, and only with a good one about the role. Length is counted after trimming and in
  // characters, not bytes: "  ab  " counts as 2, and four accented letters count as 4 although
  // they take 8 bytes.
  struct Case {
    std::string who;
    std::optional<std::string> reason;
    std::string message;
  } cases[] = {
      {"admin", std::nullopt, "Changing a released report needs a reason (5+ characters)"},
      {"admin", "  ab  ", "Changing a released report needs a reason (5+ characters)"},
      {"tech", "HDL re-run", "Only a pathologist or admin can amend a released report"},
      {"tech", "\u00e9\u00e9\u00e9\u00e9", "Changing a released report needs a reason (5+ characters)"},
  };
  for (const auto& c : cases) {
    // Refused saves leave the version unchanged, so each case can start from the same completed
    // order.
    auto s = sheet(done, {{"HDL Cholesterol", "45"}});
    s.amendment_reason = c.reason;
    auto r = save(c.who == "admin" ? admin : technician, s);
    ASSERT_FALSE(r) << c.who;
    EXPECT_EQ(r.error(), app::testing::err(ErrorCode::Validation, c.message)) << c.who;
  }
}

TEST_F(Saving, AmendmentThatChangesSomethingKeepsItsReason) {
  auto done = lipid_complete();
  auto s = sheet(done, {{"HDL Cholesterol", "45"}});
  s.amendment_reason = "  HDL re-run ";
  auto amended = save(pathologist, s);
  ASSERT_TRUE(amended) << amended.error().message;
  EXPECT_EQ(amended->order.status, OrderStatus::completed);
  // The amendment recalculates the formulas as well: 200 / 45 = 4.44, shown as 4.4.
  EXPECT_EQ(row(*amended, "TC/HDL Ratio").value, "4.4");
  EXPECT_EQ(amended->order.report_version, 2);
  ASSERT_EQ(amended->reports.size(), 2u);
  // The list has the newest report first, so index 0 is the amended version and carries the
  // trimmed reason.
  EXPECT_EQ(amended->reports[0].reason, "HDL re-run");
  const auto actions = audit_actions();
  EXPECT_EQ(std::vector(actions.end() - 2, actions.end()), (std::vector<std::string>{"results.amend", "reports.issue"}));

  // One that changes nothing is audited and keeps no reason.
  exec("DELETE FROM meta WHERE key LIKE 'amend:%'");
  // HDL is already 45, so nothing differs. The log then ends with the amendment itself and no
  // report issue after it, so no further version is sent out.
  auto same = sheet(*amended, {{"HDL Cholesterol", "45"}});
  same.amendment_reason = "nothing new";
  ASSERT_TRUE(save(admin, same));
  EXPECT_EQ(last_audit_action(), "results.amend");
  EXPECT_EQ(count("SELECT count(*) FROM meta WHERE key LIKE 'amend:%'"), 0);
}

TEST_F(Saving, AnAmendmentThatWouldLeaveTheReportIncompleteIsRefusedWhole) {
  // A zero HDL makes the ratio fail, and an emptied one leaves a required result missing. In the
  // second case the message names HDL, the input to be entered, and not the formulas that depend
  // on it.
  struct Case {
    std::string hdl;
    std::string message;
  } cases[] = {
      {"0", "Lipid Profile \u2192 TC/HDL Ratio: ERR: division by zero"},
      {"", "Lipid Profile \u2192 HDL Cholesterol has no result yet (enter it or skip the test)"},
  };
  auto done = lipid_complete();
  // These counts are taken after the order is completed, so any audit entry or report version left
  // behind by a refused amendment would show up as a difference.
  const auto audits = count("SELECT count(*) FROM audit_log");
  const auto versions = count("SELECT count(*) FROM report_versions");
  for (const auto& c : cases) {
    auto s = sheet(done, {{"HDL Cholesterol", c.hdl}});
    s.amendment_reason = "HDL re-run";
    auto r = save(pathologist, s);
    ASSERT_FALSE(r) << c.hdl;
    EXPECT_EQ(r.error(), app::testing::err(ErrorCode::Validation, c.message)) << c.hdl;
    // The order is read again from the database, since a refused save returns no detail. HDL must
    // still be 50 and the ratio 4.0, as first released.
    const auto after = detail(done.order.id);
    EXPECT_EQ(after.order.version, done.order.version) << c.hdl;
    EXPECT_EQ(after.order.report_version, 1) << c.hdl;
    EXPECT_EQ(row(after, "HDL Cholesterol").value, "50") << c.hdl;
    EXPECT_EQ(row(after, "TC/HDL Ratio").value, "4.0") << c.hdl;
    EXPECT_EQ(count("SELECT count(*) FROM audit_log"), audits) << c.hdl;
    EXPECT_EQ(count("SELECT count(*) FROM report_versions"), versions) << c.hdl;
    EXPECT_EQ(count("SELECT count(*) FROM meta WHERE key LIKE 'amend:%'"), 0) << c.hdl;
  }
}

TEST_F(Saving, TestUpdatesOverridesAndChoices) {
  auto d = book({"HBSAG", "FBS"});
  // A choice is matched after trimming and without regard to case, then stored in the catalogue's
  // spelling.
  auto s = sheet(d, {{"HBsAg", "  non-reactive "}});
  // The glucose test is skipped with a blank reason, for which "Patient declined" is stored. The
  // comment is kept, trimmed.
  s.tests.push_back({d.tests[1].test.id, true, std::string("  "), "  haemolysed sample "});
  // The unit and the reference range are replaced for this order's row only, and the detail
  // returns both as overrides.
  s.overrides.push_back({row(d, "Glucose Fasting").id, std::string("mmol/L"), RefOverride{3.9, 5.5, {}}});
  auto saved = save(technician, s);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(row(*saved, "HBsAg").value, "Non-Reactive");
  EXPECT_EQ(row(*saved, "HBsAg").flag, Flag::normal);
  EXPECT_TRUE(saved->tests[1].test.skipped);
  EXPECT_EQ(saved->tests[1].test.skip_reason, "Patient declined");
  EXPECT_EQ(saved->tests[1].test.comment, "haemolysed sample");
  const auto& g = row(*saved, "Glucose Fasting");
  EXPECT_EQ(g.unit, "mmol/L");
  EXPECT_TRUE(g.unit_overridden);
  EXPECT_EQ(g.ref_override, (RefOverride{3.9, 5.5, {}}));
  EXPECT_EQ(g.range_text, "");  // no value: nothing to judge
  EXPECT_EQ(last_audit_detail(), R"({"changed":3,"overrides":1,"status":"testing"})");

  // The skipped test does not block submission.
  saved = save(technician, sheet(*saved, {}, true));
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->order.status, OrderStatus::completed);
}

TEST_F(Saving, RefusalsNameTheParameter) {
  auto d = book({"HBSAG", "FBS"});
  // The name only labels a failing case. Every sheet is built from the same detail, which works
  // because a refused save does not raise the order's version.
  struct Case {
    std::string name;
    SaveResults sheet;
    std::string message;
  };
  std::vector<Case> cases;
  // A shortened choice is not accepted; the text has to match a whole option, and the message
  // lists the options.
  cases.push_back({"choice", sheet(d, {{"HBsAg", "Neg"}}), "HBsAg: 'Neg' is not one of: Non-Reactive, Reactive"});
  {
    auto s = sheet(d, {});
    s.overrides.push_back({row(d, "Glucose Fasting").id, std::nullopt, RefOverride{6, 5, {}}});
    cases.push_back({"low above high", s, "Glucose Fasting: reference low is above high"});
  }
  {
    auto s = sheet(d, {});
    // 41 characters is one more than a unit may have.
    s.overrides.push_back({row(d, "Glucose Fasting").id, std::string(41, 'u'), std::nullopt});
    cases.push_back({"unit", s, "Glucose Fasting: unit max 40 characters"});
  }
  {
    auto s = sheet(d, {});
    // 501 characters is one more than a comment may have.
    s.tests.push_back({d.tests[0].test.id, false, std::nullopt, std::string(501, 'c')});
    cases.push_back({"comment", s, "HBsAg: comment max 500 characters"});
  }
  for (const auto& c : cases) {
    auto r = save(technician, c.sheet);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), app::testing::err(ErrorCode::Validation, c.message)) << c.name;
  }
  auto s = sheet(d, {});
  // An id that matches no result has no parameter to name, so the refusal is a plain "not found"
  // and not a validation message.
  s.entries.push_back({new_uuid_v7(), "1"});
  EXPECT_EQ(save(technician, s).error(), app::testing::err(ErrorCode::NotFound, "result not found"));
}

}  // namespace
}  // namespace dv::results::testing
