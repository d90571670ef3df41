// Verification: release, send back, the pending count and the batch release.
#include <gtest/gtest.h>

#include "dv/app/results/release_results.h"
#include "results_fixture.h"

namespace dv::results::testing {
namespace {

using app::testing::err;
using orders::OrderStatus;

struct Releasing : ::testing::Test, ResultsState {
  // A glucose order submitted while verification is on.
  orders::OrderDetail waiting(const std::string& value = "90") {
    // Verification has to be on before the save, or the submit would complete the order at once.
    // Each call turns it on again, so a test that wants it off must switch it off after its last
    // call.
    verification(true);
    auto d = book({"FBS"});
    // An empty value is saved without submit, because a submit refuses missing results. The status
    // is then set directly in the database, which gives a waiting order that is still incomplete.
    auto saved = save(technician, sheet(d, {{"Glucose Fasting", value}}, !value.empty()));
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().message);
    if (value.empty()) exec("UPDATE orders SET status = 'awaiting_verification' WHERE id = '" +
                            d.order.id.to_string() + "'");
    return detail(d.order.id);
  }
};

TEST_F(Releasing, VerifierReleasesOnceAndIsRecorded) {
  auto d = waiting();
  EXPECT_EQ(release_order_results(*app, technician, d.order.id, d.order.version).error().code,
            ErrorCode::Forbidden);
  // One release completes the order, records the verifier and issues report version 1, with the
  // same time stored for verification and completion.
  auto released = release_order_results(*app, pathologist, d.order.id, d.order.version);
  ASSERT_TRUE(released) << released.error().message;
  EXPECT_EQ(released->order.status, OrderStatus::completed);
  EXPECT_TRUE(released->order.verified_by);
  EXPECT_EQ(released->order.verified_at, released->order.completed_at);
  EXPECT_EQ(released->order.report_version, 1);
  EXPECT_EQ(one("SELECT detail FROM audit_log WHERE action = 'results.release'"), "{}");
  // The version passed is the one the release returned, so the refusal comes from the order's
  // status and not from a stale version.
  auto again = release_order_results(*app, pathologist, d.order.id, released->order.version);
  EXPECT_EQ(again.error(), err(ErrorCode::Validation, "transition not allowed: completed -> completed"));
}

TEST_F(Releasing, StatusStaleVersionAndIncompleteResults) {
  auto d = book({"FBS"});
  ASSERT_TRUE(save(technician, sheet(d, {{"Glucose Fasting", "90"}})));
  d = detail(d.order.id);
  // The order was saved without submit and is still in testing. An admin tries the release, so the
  // role cannot be the cause of the refusal.
  EXPECT_EQ(release_order_results(*app, admin, d.order.id, d.order.version).error(),
            err(ErrorCode::Validation, "Only orders awaiting verification can be released"));
  auto w = waiting();
  EXPECT_EQ(release_order_results(*app, admin, w.order.id, w.order.version - 1).error().code, ErrorCode::Conflict);
  auto empty = waiting("");
  EXPECT_EQ(release_order_results(*app, admin, empty.order.id, empty.order.version).error(),
            err(ErrorCode::Validation,
                "Glucose Fasting \u2192 Glucose Fasting has no result yet (enter it or skip the test)"));
  // The refused release leaves the order waiting, so the missing result can still be entered or
  // the test skipped.
  EXPECT_EQ(detail(empty.order.id).order.status, OrderStatus::awaiting_verification);
}

TEST_F(Releasing, WithVerificationOffATechnicianReleases) {
  auto d = waiting();
  // The order was already waiting when verification went off. It keeps that status, and a
  // technician may now release it; no verifier is recorded, and the audit entry notes that
  // verification was off.
  verification(false);
  auto released = release_order_results(*app, technician, d.order.id, d.order.version);
  ASSERT_TRUE(released) << released.error().message;
  EXPECT_FALSE(released->order.verified_by);
  EXPECT_FALSE(released->order.verified_at);
  EXPECT_EQ(one("SELECT detail FROM audit_log WHERE action = 'results.release'"), R"({"verification_off":true})");
}

TEST_F(Releasing, SendBackAddsALineToTheNote) {
  auto d = waiting();
  // The id belongs to no order, yet the error is about the reason: the text is checked before the
  // order is looked up. Trimmed, "bad" has three characters, short of the five needed.
  EXPECT_EQ(send_back_order(*app, pathologist, new_uuid_v7(), 1, "  bad ").error(),
            err(ErrorCode::Validation, "Say what needs fixing (5+ characters)"));
  EXPECT_EQ(send_back_order(*app, technician, d.order.id, d.order.version, "Recheck HDL").error().code,
            ErrorCode::Forbidden);
  auto back = send_back_order(*app, pathologist, d.order.id, d.order.version, " Recheck HDL ");
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->order.status, OrderStatus::testing);
  EXPECT_EQ(back->order.technician_note, "Sent back: Recheck HDL");
  EXPECT_EQ(row(*back, "Glucose Fasting").value, "90");
  // The order is back in testing, so sending it back a second time is refused even with the
  // current version.
  EXPECT_EQ(send_back_order(*app, pathologist, d.order.id, back->order.version, "Recheck HDL").error(),
            err(ErrorCode::Validation, "transition not allowed: testing -> testing"));

  // The sheet copies the technician's note from the detail, so the first "Sent back" line survives
  // this submit and the second is added below it. Verification is still on, so the order waits
  // again.
  auto again = save(technician, sheet(*back, {}, true));
  ASSERT_TRUE(again) << again.error().message;
  back = send_back_order(*app, pathologist, d.order.id, again->order.version, "\u00e9\u00e9\u00e9\u00e9\u00e9");
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->order.technician_note, "Sent back: Recheck HDL\nSent back: \u00e9\u00e9\u00e9\u00e9\u00e9");
}

TEST_F(Releasing, PendingCountAndBatchRelease) {
  waiting();
  waiting("120");
  EXPECT_EQ(pending_verification(*app, technician).value(), 2);
  // While verification is on, the batch release is refused even for an admin; reports have to be
  // released one by one.
  EXPECT_EQ(release_pending(*app, admin).error(),
            err(ErrorCode::Validation, "Verification is on \u2014 a verifier releases each report after checking it"));
  verification(false);
  // The result is the number of orders released. With nothing left to release, the call below
  // succeeds with 0.
  EXPECT_EQ(release_pending(*app, technician).value(), 2);
  EXPECT_EQ(pending_verification(*app, technician).value(), 0);
  EXPECT_EQ(count("SELECT count(*) FROM orders WHERE status = 'completed' AND verified_by IS NULL"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM orders WHERE report_version = 1"), 2);
  EXPECT_EQ(release_pending(*app, technician).value(), 0);
}

TEST_F(Releasing, BatchReleaseIsAllOrNothing) {
  waiting();
  // The incomplete order is booked between two complete ones, so going through them in booking
  // order, forwards or backwards, reaches a complete one first. That release must be undone too:
  // all three still wait and no release is in the audit log.
  auto empty = waiting("");
  waiting();
  verification(false);
  EXPECT_EQ(release_pending(*app, technician).error(),
            err(ErrorCode::Validation,
                "Glucose Fasting \u2192 Glucose Fasting has no result yet (enter it or skip the test)"));
  EXPECT_EQ(pending_verification(*app, technician).value(), 3);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'results.release'"), 0);
  (void)empty;
}

// Bare digits, braces and the urn prefix are accepted, in either letter case, and come out as the
// same lower-case hyphenated text. An empty string or one extra character is an invalid id.
TEST(ParseId, StandardFormsOnly) {
  const std::string id = "0190a5b2-7c3d-7e4f-8a9b-0c1d2e3f4a5b";
  EXPECT_EQ(parse_id("0190A5B27C3D7E4F8A9B0C1D2E3F4A5B").value().to_string(), id);
  EXPECT_EQ(parse_id("{" + id + "}").value().to_string(), id);
  EXPECT_EQ(parse_id("urn:uuid:" + id).value().to_string(), id);
  EXPECT_EQ(parse_id(""), std::unexpected(DomainError::invalid_id()));
  EXPECT_EQ(parse_id(id + "x"), std::unexpected(DomainError::invalid_id()));
}

}  // namespace
}  // namespace dv::results::testing
