// The referring doctors through their services: who sees and changes a
// phone, the checks of a save, and the orders and billed amount per doctor.
#include "dv/app/patients/referrer_commands.h"

#include <gtest/gtest.h>

#include "dv/app/auth/sign_in.h"
#include "dv/app/patients/patient_store.h"
#include "dv/storage/row_writer.h"
#include "services_fixture.h"

namespace dv::patients {
namespace {

using app::testing::ServiceState;

// Lab midnight starting 2026-01-05 (2026-01-04 18:30 UTC).
constexpr std::int64_t kJan5 = 1'767'551'400'000;
constexpr std::int64_t kDay = 86'400'000;

// Members are initialised from top to bottom: the services, the clock, the users, then their
// sessions. Moving a token above its user would sign in someone who does not exist yet.
struct ReferrerCommands : ::testing::Test {
  ServiceState s;
  // The comma expression exists for its side effect: it sets the clock to noon on 2026-01-05 lab
  // time before any user or session is created, and the bool merely gives it a place among the
  // initialisers.
  bool at_noon = (s.clock.set(kJan5 + kDay / 2), true);
  Uuid admin = s.add_user("admin", auth::Role::admin);
  Uuid desk = s.add_user("desk", auth::Role::reception);
  Uuid tech = s.add_user("tech", auth::Role::technician);
  std::string admin_token = s.sign_in("admin");
  std::string desk_token = s.sign_in("desk");
  std::string tech_token = s.sign_in("tech");

  // Having no key makes this a new referrer. The save must succeed, since the value is taken
  // without a check.
  Uuid add(const std::string& token, const std::string& name, const std::string& phone, bool active = true) {
    return save_referrer(*s.app, token, std::nullopt, {name, phone, active}).value();
  }
  std::string save_error(const std::string& token, std::optional<RowKey> key, const std::string& name,
                         const std::string& phone) {
    auto r = save_referrer(*s.app, token, key, {name, phone, true});
    return r ? "saved" : r.error().message;
  }
  // Reads the table directly, past the service that blanks phones for some roles, so a test sees
  // what was really kept. The parts are name, phone, active flag and version.
  std::string stored(const Uuid& id) {
    return s.one("SELECT name || '|' || phone || '|' || active || '|' || version FROM referrers WHERE id = '" +
                 id.to_string() + "'")
        .value_or("missing");
  }
};

TEST_F(ReferrerCommands, OnlyAdminsSeeAndChangeAnExistingPhone) {
  Uuid rao = add(desk_token, "Dr Rao", "+91 98765 43210");  // a new doctor keeps the typed phone
  Uuid bose = add(admin_token, "bose", "", false);
  EXPECT_EQ(stored(rao), "Dr Rao|9876543210|1|1");

  auto admin_list = list_referrers(*s.app, admin_token).value();
  EXPECT_EQ(admin_list, (std::vector<Referrer>{{rao, 1, "Dr Rao", "9876543210", true}, {bose, 1, "bose", "", false}}));
  // A technician gets the same rows, inactive ones included, but with Dr Rao's phone blanked.
  auto tech_list = list_referrers(*s.app, tech_token).value();
  EXPECT_EQ(tech_list, (std::vector<Referrer>{{rao, 1, "Dr Rao", "", true}, {bose, 1, "bose", "", false}}));

  // Reception edits the name with the blanked phone: the stored phone stays.
  EXPECT_EQ(save_referrer(*s.app, desk_token, RowKey{rao, 1}, {" Dr Rao (ENT) ", "", true}).value(), rao);
  // The name was trimmed and the version went up, although the submitted empty phone was ignored.
  EXPECT_EQ(stored(rao), "Dr Rao (ENT)|9876543210|1|2");
  // Its phone is still checked although it would be dropped.
  EXPECT_EQ(save_error(desk_token, RowKey{rao, 2}, "Dr Rao", "98765"), "phone must be 10 digits");
  // An admin changes it.
  ASSERT_TRUE(save_referrer(*s.app, admin_token, RowKey{rao, 2}, {"Dr Rao", "", false}));
  // The same empty phone that was ignored from reception does clear the number when an admin sends
  // it.
  EXPECT_EQ(stored(rao), "Dr Rao||0|3");
}

TEST_F(ReferrerCommands, SavesAreCheckedVersionedAndAudited) {
  struct Case {
    const char* token_of;
    const char* name;
    const char* phone;
    const char* message;
  };
  // The second case has both a blank name and a bad phone, which fixes the order: the name is
  // reported first. "0987654321 0" holds eleven digits, and its leading zero is not dropped to
  // make ten.
  for (auto c : {Case{"desk", "   ", "", "Doctor name is required"}, Case{"desk", "", "x", "Doctor name is required"},
                 Case{"desk", "Dr A", "0987654321 0", "phone must be 10 digits"},
                 Case{"tech", "Dr A", "", "You don't have permission to do this"},
                 Case{"nobody", "Dr A", "", "Please sign in"}}) {
    // Any label other than desk or tech becomes a token that no sign-in issued.
    const std::string token = std::string(c.token_of) == "desk" ? desk_token
                              : std::string(c.token_of) == "tech" ? tech_token
                                                                  : std::string("none");
    EXPECT_EQ(save_error(token, std::nullopt, c.name, c.phone), c.message) << c.name << c.phone;
  }
  EXPECT_EQ(s.count("SELECT count(*) FROM referrers"), 0);

  // The 91 in front of a ten-digit number is removed even without a plus sign, and the name loses
  // its outer spaces.
  Uuid id = add(admin_token, "  Dr Sen  ", "919876543210");
  EXPECT_EQ(stored(id), "Dr Sen|9876543210|1|1");
  // The same key is used twice on purpose: the first save moves the row to version 2, which makes
  // the second one stale.
  EXPECT_EQ(save_error(admin_token, RowKey{id, 1}, "Dr Sen", ""), "saved");
  EXPECT_EQ(save_error(admin_token, RowKey{id, 1}, "Dr Sen", ""), "record was changed by someone else; reload and try again");
  EXPECT_EQ(save_error(admin_token, RowKey{new_uuid_v7(), 1}, "Dr X", ""), "referrers not found");
  EXPECT_EQ(s.count("SELECT count(*) FROM referrers"), 1);
  // There are two entries, for the creation and the one edit that succeeded; refused saves leave
  // none. Both entries read the same, so the missing ORDER BY inside group_concat cannot change
  // the result.
  EXPECT_EQ(s.one("SELECT group_concat(entity || ' ' || entity_id || ' ' || detail, ';') FROM audit_log "
                  "WHERE action = 'catalog.referrer_save'"),
            "referrers " + id.to_string() + " {};referrers " + id.to_string() + " {}");
}

TEST_F(ReferrerCommands, ListingNeedsOnlyASession) {
  EXPECT_EQ(list_referrers(*s.app, "nobody").error(), ApiError(ErrorCode::Unauthenticated, "Please sign in"));
  // A locked session is still known, so it answers Locked where an unknown token answers
  // Unauthenticated.
  ASSERT_TRUE(auth::lock_screen(*s.app, tech_token));
  EXPECT_EQ(list_referrers(*s.app, tech_token).error().code, ErrorCode::Locked);
}

// Adds one patient and a way to book orders to the users and sessions of the base fixture, which
// is complete before these members are initialised.
struct ReferrerStatsTest : ReferrerCommands {
  // The lambda runs at once while the fixture is built. Its guard ends with it, before a test
  // calls a service.
  Uuid patient = [this] {
    auto g = s.lock();
    Uuid id = new_uuid_v7();
    auto cols = build_patient_columns({"P", Sex::Male, std::nullopt, 1, Date{2026, 1, 1}, "", "", ""});
    cols.push_back({"patient_no", "P000001"});
    EXPECT_TRUE(storage::insert_row(g, storage::Table::patients, s.app->identity, id, cols));
    return id;
  }();
  // Numbers the orders of one test from 1, which keeps order and invoice numbers distinct.
  int orders = 0;

  // An order booked at `at`, with a live invoice of `billed` paise when given.
  Uuid book(std::optional<Uuid> referrer, std::int64_t at, std::optional<std::int64_t> billed,
            const char* status = "queue") {
    auto g = s.lock();
    Uuid id = new_uuid_v7();
    const std::string no = std::to_string(++orders);
    EXPECT_TRUE(storage::insert_row(g, storage::Table::orders, s.app->identity, id,
                                    {{"order_no", no}, {"patient_id", patient}, {"referrer_id", referrer},
                                     {"ordered_at", at}, {"status", status}}));
    // With no amount the order has no invoice row at all. Otherwise discount and tax are zero and
    // the subtotal, taxable and grand total are equal, so the expected sum is simply the amounts
    // passed in.
    if (billed) {
      EXPECT_TRUE(storage::insert_row(g, storage::Table::invoices, s.app->identity, new_uuid_v7(),
                                      {{"invoice_no", "INV/" + no}, {"order_id", id}, {"fy", "2526"},
                                       {"issued_at", at}, {"subtotal", *billed}, {"discount", 0}, {"taxable", *billed},
                                       {"gst", 0}, {"grand_total", *billed}, {"lines", "[]"}}));
    }
    return id;
  }
  std::vector<ReferrerStats> stats(const char* day, std::uint32_t days) {
    return referrer_stats(*s.app, admin_token, day, days).value();
  }
};

TEST_F(ReferrerStatsTest, CountsLiveOrdersAndTheirInvoicesPerDoctor) {
  Uuid rao = add(admin_token, "Dr Rao", "");
  Uuid sen = add(admin_token, "Dr Sen", "");
  book(rao, kJan5 + 1000, 500);
  book(rao, kJan5 + 2000, 300, "testing");
  book(rao, kJan5 + 3000, 900, "cancelled");
  Uuid unbilled = book(sen, kJan5, 700);  // exactly at the first midnight: counted
  {
    // Soft-deletes the invoice but not its order: Dr Sen's order must still count, with nothing
    // billed.
    auto g = s.lock();
    ASSERT_TRUE(g.conn().exec("UPDATE invoices SET deleted_at = 1 WHERE order_id = '" + unbilled.to_string() + "'"));
  }
  book(std::nullopt, kJan5 + 5000, 100);
  book(std::nullopt, kJan5 + 6000, std::nullopt);
  book(rao, kJan5 + kDay, 4000);  // exactly at the next midnight: the next day

  auto rows = stats("2026-01-05", 1);
  // The service's own row order is not under test, so the rows are sorted here. An empty optional
  // sorts before any id, and Dr Rao's id, made first, is expected before Dr Sen's.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.referrer_id < b.referrer_id; });
  // Dr Rao has 500 + 300 = 800 from two orders: the cancelled 900 and the next day's 4000 are left
  // out, and the last time comes from the second order. Orders without a doctor form a row of
  // their own, where the one without an invoice counts but adds no money.
  EXPECT_EQ(rows, (std::vector<ReferrerStats>{{std::nullopt, 2, 100, kJan5 + 6000},
                                              {rao, 2, 800, kJan5 + 2000},
                                              {sen, 1, 0, kJan5}}));
}

TEST_F(ReferrerStatsTest, DayCountsAreClampedAndDaysChecked) {
  Uuid rao = add(admin_token, "Dr Rao", "");
  book(rao, kJan5 - 365 * kDay, 1);  // 2025-01-05: inside 366 days ending 2026-01-05
  book(rao, kJan5 - 366 * kDay, 10);  // 2025-01-04: outside
  book(rao, kJan5 + 10, 100);
  struct Case {
    std::uint32_t days;
    std::int64_t orders;
    std::int64_t billed;
  };
  // The amounts 1, 10 and 100 show in the sum which orders were taken. Zero days acts as one day
  // and gives 100; 1000 days is cut to 366 and gives 1 + 100 = 101, without the 10 booked one day
  // too early.
  for (auto c : {Case{0, 1, 100}, Case{1, 1, 100}, Case{366, 2, 101}, Case{1000, 2, 101}}) {
    auto rows = stats("2026-01-05", c.days);
    ASSERT_EQ(rows.size(), 1U) << c.days;
    EXPECT_EQ(rows[0].orders, c.orders) << c.days;
    EXPECT_EQ(rows[0].billed, c.billed) << c.days;
  }
  // A day that does not exist, the wrong field order, missing zero padding and an empty text all
  // get the same message.
  for (const char* bad : {"2026-02-30", "05-01-2026", "2026-1-5", ""}) {
    EXPECT_EQ(referrer_stats(*s.app, admin_token, bad, 1).error(),
              ApiError::validation("Date must be YYYY-MM-DD")) << bad;
  }
  EXPECT_EQ(referrer_stats(*s.app, desk_token, "2026-01-05", 1).error().code, ErrorCode::Forbidden);
}

// Pins the plan: orders are found by their time range and invoices by order id, while the left
// join keeps orders that have no invoice.
TEST_F(ReferrerStatsTest, ReadsTheSpanThroughTheBookingTimeIndex) {
  auto g = s.lock();
  auto st = g.conn().prepare("EXPLAIN QUERY PLAN " + referrer_stats_sql()).value();
  std::vector<std::string> plan;
  while (st.step().value()) plan.push_back(st.column_text(3));
  EXPECT_EQ(plan, (std::vector<std::string>{"SEARCH o USING INDEX orders_at (ordered_at>? AND ordered_at<?)",
                                            "SEARCH i USING INDEX invoices_order (order_id=?) LEFT-JOIN",
                                            "USE TEMP B-TREE FOR GROUP BY"}));
}

TEST_F(ReferrerStatsTest, AStoredReferrerThatIsNoIdFailsTheAnswer) {
  book(std::nullopt, kJan5 + 1, 1);
  {
    auto g = s.lock();
    ASSERT_TRUE(g.conn().exec("PRAGMA foreign_keys = OFF; UPDATE orders SET referrer_id = 'dr-rao'; "
                              "PRAGMA foreign_keys = ON"));
  }
  // One unreadable id fails the whole answer; the row is not skipped or counted as having no
  // doctor.
  EXPECT_EQ(referrer_stats(*s.app, admin_token, "2026-01-05", 1).error(), ApiError::validation("invalid id"));
}

}  // namespace
}  // namespace dv::patients
