/*
 * Writes orders with their patients, tests and bills straight into a SQLite store and checks what
 * the order list reads back: the fields, their JSON, the search, the filters and the failure when
 * a stored value does not convert. The helpers run list_order_rows for a query that most often
 * spans one fixture day, so expectations can be short lists of order numbers, newest first. The
 * later tests compare EXPLAIN QUERY PLAN text instead of rows, so renaming an index or a table
 * alias in the SQL changes their outcome too.
 */
#include "dv/app/orders/order_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

#include "dv/app/order_records/order_loaders.h"
#include "order_rows_fixture.h"

namespace dv::orders {
namespace {

using testing::kDay;
using testing::kT0;
using testing::OrderRowsState;
using testing::OrderSpec;


// The span is half open: kT0 itself is in, kT0 + kDay belongs to the next day. The limit is far
// above what a test here writes, so it cuts nothing unless a test lowers it.
OrderListQuery all_of_day(std::string q = "") {
  return OrderListQuery{.q = std::move(q), .from_ms = kT0, .to_ms = kT0 + kDay, .limit = 500};
}

class OrderList : public ::testing::Test {
 protected:
  // A failed read is recorded with its message and gives an empty list, so the caller carries on.
  // That is why a test has to assert the size before it indexes into the rows.
  std::vector<OrderRow> read(const OrderListQuery& q) {
    auto g = state.lock();
    auto rows = list_order_rows(g.conn(), q);
    EXPECT_TRUE(rows) << (rows ? "" : display(rows.error()));
    return rows ? *rows : std::vector<OrderRow>{};
  }
  std::vector<std::string> numbers(const OrderListQuery& q) {
    std::vector<std::string> out;
    for (const auto& r : read(q)) out.push_back(r.order_no);
    return out;
  }
  OrderRowsState state;
};

// The cancelled TSH has the longest time of the three, 600, so it would show at once if it were
// counted: the expected maximum is 240, from the two live tests. The critical mark comes from the
// blood count's flag.
TEST_F(OrderList, ARowCarriesItsPatientTestsAndBill) {
  auto& s = state;
  Uuid cbc = s.add_test("CBC", "Complete Blood Count", 120);
  Uuid lipid = s.add_test("LIPID", "Lipid | Profile", 240);
  Uuid tsh = s.add_test("TSH", "Thyroid Stimulating", 600);
  Uuid asha = s.add_patient("P000001", "Asha Rao", "9876543210", "9123456789");
  Uuid doc = s.add_referrer("Dr. Mehta");
  Uuid order = s.add_order({.order_no = "2403100001", .patient = asha, .ordered_at = kT0 + 1000, .status = "testing",
                            .referrer = doc, .testing_started_at = kT0 + 2000, .handover_note = "later"},
                           {{.test = cbc, .flag = "critical_high"},
                            {.test = lipid, .outsourced = true},
                            {.test = tsh, .cancelled = true, .flag = "critical_low"}});
  Uuid inv = s.add_invoice(order, 900);
  s.add_payment(inv, "payment", 600);
  // Refunds are stored as positive amounts and told apart by their kind: 900 billed, less 600
  // paid, plus 100 given back, leaves 400 due.
  s.add_payment(inv, "refund", 100);

  auto rows = read(all_of_day());
  ASSERT_EQ(rows.size(), 1u);
  const OrderRow& r = rows[0];
  EXPECT_EQ(r.id, order);
  EXPECT_EQ(r.version, 1);
  EXPECT_EQ(r.order_no, "2403100001");
  EXPECT_EQ(r.ordered_at, kT0 + 1000);
  EXPECT_EQ(r.status, OrderStatus::testing);
  EXPECT_EQ(r.testing_started_at, kT0 + 2000);
  EXPECT_EQ(r.delivered_at, std::nullopt);
  EXPECT_EQ(r.patient_id, asha);
  EXPECT_EQ(r.patient_name, "Asha Rao");
  EXPECT_EQ(r.patient_no, "P000001");
  EXPECT_EQ(r.sex, Sex::Female);
  EXPECT_EQ(r.age_days, 10950u);
  EXPECT_EQ(r.phone, "9876543210");
  EXPECT_EQ(r.whatsapp, "9123456789");
  EXPECT_EQ(r.referrer_name, "Dr. Mehta");
  // A name holding "|" stays one entry; the cancelled test is left out.
  EXPECT_EQ(r.tests, (std::vector<std::string>{"Complete Blood Count", "Lipid | Profile"}));
  EXPECT_EQ(r.outsourced, 1);
  EXPECT_EQ(r.max_tat_minutes, 240u);
  EXPECT_TRUE(r.has_critical);
  EXPECT_EQ(r.grand_total, 900);
  EXPECT_EQ(r.due, 400);
  EXPECT_EQ(r.handover_note, "later");

  json::Writer w;
  write_json(w, r);
  // Pins the key names and their order, the lower-case words for the enums, and an unset
  // delivered_at written as null rather than left out.
  EXPECT_EQ(w.str(), R"({"id":")" + order.to_string() + R"(","version":1,"order_no":"2403100001","ordered_at":)" +
                         std::to_string(kT0 + 1000) + R"(,"status":"testing","testing_started_at":)" +
                         std::to_string(kT0 + 2000) + R"(,"delivered_at":null,"patient_id":")" + asha.to_string() +
                         R"(","patient_name":"Asha Rao","patient_no":"P000001","sex":"female","age_days":10950,)"
                         R"("phone":"9876543210","whatsapp":"9123456789","referrer_name":"Dr. Mehta",)"
                         R"("tests":["Complete Blood Count","Lipid | Profile"],"outsourced":1,"max_tat_minutes":240,)"
                         R"("has_critical":true,"grand_total":900,"due":400,"handover_note":"later"})");
}

// Shows the difference between no value and zero. Without an invoice the total and the due are
// unset, while a bill of 900 paid with 900 has a due of 0. With no live test the counts fall to 0.
TEST_F(OrderList, AnOrderWithNothingAroundIt) {
  auto& s = state;
  Uuid tsh = s.add_test("TSH", "Thyroid", 600);
  Uuid p = s.add_patient("P000002", "Ravi");
  // Only a cancelled test, and its critical result does not count.
  Uuid order = s.add_order({.order_no = "2403100002", .patient = p, .ordered_at = kT0},
                           {{.test = tsh, .cancelled = true, .flag = "critical_low"}});
  Uuid paid = s.add_order({.order_no = "2403100003", .patient = p, .ordered_at = kT0 + 1});
  s.add_payment(s.add_invoice(paid, 900), "payment", 900);

  auto rows = read(all_of_day());
  ASSERT_EQ(rows.size(), 2u);
  // Newest first puts the order of kT0 + 1 at rows[0], so the one written first is at rows[1].
  const OrderRow& bare = rows[1];
  EXPECT_EQ(bare.id, order);
  EXPECT_EQ(bare.referrer_name, std::nullopt);
  EXPECT_TRUE(bare.tests.empty());
  EXPECT_EQ(bare.outsourced, 0);
  EXPECT_EQ(bare.max_tat_minutes, 0u);
  EXPECT_FALSE(bare.has_critical);
  EXPECT_EQ(bare.grand_total, std::nullopt);
  EXPECT_EQ(bare.due, std::nullopt);
  EXPECT_EQ(rows[0].grand_total, 900);
  EXPECT_EQ(rows[0].due, 0);
}

// All three patient names begin with ab in some case, so a percent sign taken as a wildcard would
// find three orders instead of O-B alone. In the same way fast_ng would match Fasting_Sugar if the
// underscore stood for the i.
TEST_F(OrderList, SearchRules) {
  auto& s = state;
  Uuid cbc = s.add_test("CBC", "Complete Blood Count", 0);
  Uuid sugar = s.add_test("FBS", "Fasting_Sugar", 0);
  Uuid a = s.add_patient("P000010", "Abhay", "98450 11111", "7000000001");
  Uuid b = s.add_patient("P000011", "ab% Kumar", "98450 22222");
  Uuid c = s.add_patient("P000012", "Abx Kumar", "91234 33333");
  Uuid doc = s.add_referrer("Dr. Ananya Iyer");
  // The sole test is cancelled, so the cbc and blood searches below prove that the search looks at
  // cancelled tests, which the row's own list of names leaves out.
  s.add_order({.order_no = "O-A", .patient = a, .ordered_at = kT0 + 1, .referrer = doc},
              {{.test = cbc, .cancelled = true}});
  Uuid ob = s.add_order({.order_no = "O-B", .patient = b, .ordered_at = kT0 + 2}, {{.test = sugar}});
  s.add_order({.order_no = "O-C", .patient = c, .ordered_at = kT0 + 3});
  s.add_sample(ob, "S240310001");

  struct Case {
    std::string q;
    std::vector<std::string> found;  // newest first
  };
  // The text is trimmed before use: blanks alone mean no search, and KUMAR between a space and a
  // tab finds what kumar finds. Order, patient and tube numbers must match whole, while names and
  // phones match anywhere inside.
  const Case cases[] = {
      {"", {"O-C", "O-B", "O-A"}},
      {"   ", {"O-C", "O-B", "O-A"}},
      {"ab%", {"O-B"}},              // the percent sign literally
      {"fast_ng", {}},               // an underscore literally, not any character
      {"ng_su", {"O-B"}},            // Fasting_Sugar, case aside
      {"p000011", {"O-B"}},          // patient number typed in lower case
      {"o-c", {"O-C"}},              // order number upper-cased
      {"s240310001", {"O-B"}},       // tube number
      {"S24031000", {}},             // numbers match whole, not in part
      {"cbc", {"O-A"}},              // code of a cancelled test still finds
      {"blood", {"O-A"}},
      {"ananya", {"O-A"}},           // referrer's name
      {"450 2", {"O-B"}},            // phone contains
      {"7000000001", {}},            // WhatsApp is not searched
      {"kumar", {"O-C", "O-B"}},
      {" KUMAR\t", {"O-C", "O-B"}},
      {"\\", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(numbers(all_of_day(c.q)), c.found) << "q = " << c.q;
}

// Orders sit on both sides of each edge of the day: kT0 - 1 is out and kT0 in, kT0 + kDay - 1 is
// in and kT0 + kDay out.
TEST_F(OrderList, FiltersBoundsAndLimit) {
  auto& s = state;
  Uuid p = s.add_patient("P000020", "Meera");
  s.add_order({.order_no = "BEFORE", .patient = p, .ordered_at = kT0 - 1});
  s.add_order({.order_no = "FIRST", .patient = p, .ordered_at = kT0, .status = "completed"});
  s.add_order({.order_no = "DELIVERED", .patient = p, .ordered_at = kT0 + 5, .status = "completed",
               .delivered_at = kT0 + 10});
  s.add_order({.order_no = "CANCELLED", .patient = p, .ordered_at = kT0 + 6, .status = "cancelled"});
  s.add_order({.order_no = "LAST", .patient = p, .ordered_at = kT0 + kDay - 1, .status = "testing"});
  s.add_order({.order_no = "NEXT DAY", .patient = p, .ordered_at = kT0 + kDay});
  Uuid gone = s.add_order({.order_no = "DELETED", .patient = p, .ordered_at = kT0 + 7});
  // A deleted order keeps its row, and its time still falls inside the day, so the list has to
  // leave it out by this column.
  s.exec("UPDATE orders SET deleted_at = 1 WHERE id = '" + gone.to_string() + "'");

  EXPECT_EQ(numbers(all_of_day()), (std::vector<std::string>{"LAST", "CANCELLED", "DELIVERED", "FIRST"}));

  auto q = all_of_day();
  q.statuses = {OrderStatus::completed};
  EXPECT_EQ(numbers(q), (std::vector<std::string>{"DELIVERED", "FIRST"}));
  q.delivered = DeliveredFilter::not_delivered;
  EXPECT_EQ(numbers(q), (std::vector<std::string>{"FIRST"}));
  q.delivered = DeliveredFilter::delivered;
  EXPECT_EQ(numbers(q), (std::vector<std::string>{"DELIVERED"}));

  q = all_of_day();
  q.statuses = {OrderStatus::testing, OrderStatus::cancelled};
  q.by_status_index = true;
  EXPECT_EQ(numbers(q), (std::vector<std::string>{"LAST", "CANCELLED"}));

  // Bounded by handover time: orders never handed over have no place.
  q = all_of_day();
  q.time_column = TimeColumn::delivered_at;
  EXPECT_EQ(numbers(q), (std::vector<std::string>{"DELIVERED"}));

  q = all_of_day();
  q.limit = 2;
  EXPECT_EQ(numbers(q), (std::vector<std::string>{"LAST", "CANCELLED"}));
}

// An age of -1 does not fit the unsigned age_days. One such row fails the whole list rather than
// being skipped, and the error reaches the api as Internal.
TEST_F(OrderList, AStoredValueThatDoesNotConvertFailsTheRead) {
  Uuid p = state.add_patient("P000030", "Neg", "", "", -1);
  state.add_order({.order_no = "BAD", .patient = p, .ordered_at = kT0});
  auto g = state.lock();
  auto rows = list_order_rows(g.conn(), all_of_day());
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().kind, StoreError::Kind::Sqlite);
  EXPECT_EQ(store_error_to_api(rows.error()).code, ErrorCode::Internal);
}

// The list's rows and an order's tests name the column that does not read
// by its place in the statement, with the reason the order pages have shown.
TEST_F(OrderList, UnreadableStoredValuesNameTheirColumn) {
  Uuid cbc = state.add_test("CBC", "Complete Blood Count", 120);
  Uuid p = state.add_patient("P000031", "Ravi", "9876500000", "");
  Uuid order = state.add_order({.order_no = "2403100031", .patient = p, .ordered_at = kT0}, {{.test = cbc}});
  const std::string sex_reason = display(parse_sex("x").error());
  // The index in the message counts the statement's columns from 0: id, version, order_no,
  // ordered_at, then status at 4. A column added ahead of these shifts the numbers. The same bad
  // tat_minutes is 17 in the list but 10 in the order's tests.
  struct Case {
    std::string set;
    bool list;  // the order list's read, else the order's tests
    std::string message;
  };
  // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number can hold, though
  // SQLite's 64-bit integers store it without trouble.
  for (const Case& c : {
           Case{"UPDATE orders SET status = 'bogus'", true,
                "database: Conversion error from type Text at index: 4, order status bogus"},
           Case{"UPDATE patients SET sex = 'x'", true,
                "database: Conversion error from type Text at index: 10, " + sex_reason},
           Case{"UPDATE patients SET age_days = -1", true,
                "database: Conversion error from type Integer at index: 11, out of range integral type conversion "
                "attempted"},
           Case{"UPDATE tests SET tat_minutes = 4294967296", true,
                "database: Conversion error from type Integer at index: 17, out of range integral type conversion "
                "attempted"},
           Case{"UPDATE tests SET tat_minutes = 4294967296", false,
                "database: Conversion error from type Integer at index: 10, out of range integral type conversion "
                "attempted"},
       }) {
    auto g = state.lock();
    // The store's own checks would refuse these values; a damaged file has them.
    ASSERT_TRUE(g.conn().exec("PRAGMA ignore_check_constraints = ON; SAVEPOINT s; " + c.set));
    if (c.list) {
      auto rows = list_order_rows(g.conn(), all_of_day());
      ASSERT_FALSE(rows) << c.set;
      EXPECT_EQ(display(rows.error()), c.message) << c.set;
    } else {
      auto tests = load_order_tests(g, order, TestFilter::live);
      ASSERT_FALSE(tests) << c.set;
      EXPECT_EQ(display(tests.error()), c.message) << c.set;
    }
    // ROLLBACK TO undoes the update but leaves the savepoint open, so RELEASE must follow to end
    // it. Otherwise the next case would read this one's damage as well.
    ASSERT_TRUE(g.conn().exec("ROLLBACK TO s; RELEASE s; PRAGMA ignore_check_constraints = OFF"));
  }
}

// The backslash is the escape character, so it has to be escaped itself. An empty text gives a
// pattern that matches any text.
TEST(OrderListPattern, EscapesBackslashPercentAndUnderscore) {
  EXPECT_EQ(contains_pattern("ab%"), "%ab\\%%");
  EXPECT_EQ(contains_pattern("a_b\\c"), "%a\\_b\\\\c%");
  EXPECT_EQ(contains_pattern(""), "%%");
}

// How SQLite walks the orders for each list: the day span by the time index,
// the status index only for the board's unbounded queue and testing lists.
std::string plan_of(app::testing::ServiceState& s, const OrderListQuery& q) {
  auto g = s.lock();
  // EXPLAIN QUERY PLAN describes the statement without running it, so no orders and no bound
  // values are needed. Column 3 of its result is the readable detail.
  auto st = g.conn().prepare("EXPLAIN QUERY PLAN " + order_list_sql(q)).value();
  std::string plan;
  while (st.step().value()) plan += st.column_text(3) + "\n";
  return plan;
}

// The plan's line for the orders table itself.
std::string orders_access(const std::string& plan) {
  std::size_t begin = 0;
  while (begin < plan.size()) {
    std::size_t end = plan.find('\n', begin);
    std::string line = plan.substr(begin, end - begin);
    // The blank after the alias o keeps out longer aliases such as ot, the order tests. The first
    // comparison takes the bare scan, which has nothing after the alias.
    if (line == "SCAN o" || line.starts_with("SCAN o ") || line.starts_with("SEARCH o ")) return line;
    begin = end + 1;
  }
  return "";
}

// The access has to follow by_status_index and the time column: the completed list with bounds
// from 0 to the largest number still goes by time, while the queue with the same bounds goes by
// status because it asks for it.
TEST_F(OrderList, QueryPlansUseTheTimeIndexForTheSpan) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* list;
    OrderListQuery query;
    std::string access;
  };
  // SQLite prints > and < here for >= and <= too, so this text does not tell whether the edges are
  // included; FiltersBoundsAndLimit settles that.
  const std::string by_time = "SEARCH o USING INDEX orders_at (ordered_at>? AND ordered_at<?)";
  const Case cases[] = {
      {"queue", {.statuses = {OrderStatus::queue}, .from_ms = kT0, .to_ms = kT0 + kDay}, by_time},
      {"testing",
       {.statuses = {OrderStatus::testing, OrderStatus::awaiting_verification}, .from_ms = kT0, .to_ms = kT0 + kDay},
       by_time},
      {"completed",
       {.statuses = {OrderStatus::completed}, .from_ms = kT0, .to_ms = kT0 + kDay,
        .delivered = DeliveredFilter::not_delivered},
       by_time},
      {"completed, earlier too",
       {.statuses = {OrderStatus::completed}, .from_ms = 0, .to_ms = kMax,
        .delivered = DeliveredFilter::not_delivered},
       by_time},
      {"queue, earlier too",
       {.statuses = {OrderStatus::queue}, .from_ms = 0, .to_ms = kMax, .by_status_index = true},
       "SEARCH o USING INDEX orders_status (status=?)"},
      {"testing, earlier too",
       {.statuses = {OrderStatus::testing, OrderStatus::awaiting_verification}, .from_ms = 0, .to_ms = kMax,
        .by_status_index = true},
       "SEARCH o USING INDEX orders_status (status=?)"},
      {"history", {.from_ms = kT0, .to_ms = kT0 + 366 * kDay}, by_time},
      {"history of one status", {.statuses = {OrderStatus::cancelled}, .from_ms = kT0, .to_ms = kT0 + kDay}, by_time},
      // The handed-over orders by their handover time.
      {"collected",
       {.statuses = {OrderStatus::completed}, .from_ms = kT0, .to_ms = kT0 + kDay,
        .delivered = DeliveredFilter::delivered, .time_column = TimeColumn::delivered_at},
       "SEARCH o USING INDEX orders_delivered (delivered_at>? AND delivered_at<?)"},
  };
  for (auto c : cases) {
    // A search must not change how the orders are reached, so the same access is expected with and
    // without a text.
    for (std::string q : {"", "asha"}) {
      c.query.q = q;
      std::string plan = plan_of(state, c.query);
      EXPECT_EQ(orders_access(plan), c.access) << c.list << " q=" << q << "\n" << plan;
    }
  }
}

// A search's candidates come from the matching side of each part, never
// from a walk of the orders or their tests; a list of candidates is read by
// rowid; the critical mark reads only the critical results.
TEST_F(OrderList, SearchesStartFromWhatTheTextMatches) {
  auto g = state.lock();
  auto plan = [&](const std::string& sql) {
    auto st = g.conn().prepare("EXPLAIN QUERY PLAN " + sql).value();
    std::string out;
    while (st.step().value()) out += st.column_text(3) + "\n";
    return out;
  };
  for (TimeColumn column : {TimeColumn::ordered_at, TimeColumn::delivered_at}) {
    const std::string candidates = plan(order_candidates_sql(column));
    // The end of each text matters: a newline matches a bare scan, a blank a scan through some
    // index. For s and p just the bare scan is refused, since a match in the middle of a name
    // cannot seek and has to walk an index.
    for (const char* walk : {"SCAN o\n", "SCAN o ", "SCAN ot", "SCAN s\n", "SCAN p\n"}) {
      EXPECT_EQ(candidates.find(walk), std::string::npos) << walk << " in\n" << candidates;
    }
    for (const char* index : {"orders_no", "patients_no", "samples_no", "patients_phone", "patients_name",
                              "orders_referrer", "order_tests_test", "orders_patient"}) {
      EXPECT_NE(candidates.find(index), std::string::npos) << index << " not in\n" << candidates;
    }
  }
  const std::string among = plan(order_list_sql(all_of_day("asha"), true));
  EXPECT_EQ(orders_access(among), "SEARCH o USING INTEGER PRIMARY KEY (rowid=?)") << among;
  EXPECT_NE(among.find("SEARCH r USING INDEX results_critical (order_id=?)"), std::string::npos) << among;
}

}  // namespace
}  // namespace dv::orders
