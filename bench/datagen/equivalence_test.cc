// The everyday reads that were rewritten for speed answer as their plain
// forms do, on the generator's small preset: three days of a lab with its
// regulars, cancelled tests, outsourcing, handovers and amended reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "dv/app/billing/collections.h"
#include "dv/app/catalog/catalog_load.h"
#include "dv/app/orders/load_order.h"
#include "dv/app/orders/board.h"
#include "dv/app/orders/order_detail.h"
#include "dv/app/orders/order_list.h"
#include "dv/app/patients/patient_commands.h"
#include "dv/app/patients/patient_store.h"
#include "dv/app/results/result_engine.h"
#include "dv/app/order_records/result_rows.h"
#include "dv/domain/catalog/range_selection.h"
#include "dv/domain/patients/age.h"
#include "dv/domain/results/result_number.h"
#include "dv/core/time.h"
#include "dv/core/unicode.h"
#include "dv/storage/database.h"
#include "dv/testing/temp_dir.h"
#include "generator.h"
#include "results_hook.h"

namespace dv::datagen {
namespace {

// Generates the small preset with seed 42 into its own temporary folder and keeps the database
// open on it. Members are destroyed in reverse order, so db, declared last, is closed before clock
// and dir go.
struct SmallLab {
  test_support::TempDir dir;
  ManualClock clock;
  std::unique_ptr<storage::Database> db;

  SmallLab() {
    std::array<std::uint8_t, 32> key{};
    key.fill(7);
    const auto file = dir.path / "corvane.db";
    auto made = generate(file, key, small_preset(), 42, clock, results_hooks(42));
    // EXPECT and not ASSERT, because ASSERT returns from the function it stands in and does not
    // compile in a constructor.
    EXPECT_TRUE(made) << (made ? "" : display(made.error()));
    db = std::make_unique<storage::Database>(storage::open_database(file, key).value(), clock);
  }

  // The ids in the statement's own order; its first column must hold a UUID, or value() fails.
  std::vector<Uuid> ids(storage::DatabaseGuard& g, const std::string& sql) {
    auto st = g.conn().prepare(sql).value();
    std::vector<Uuid> out;
    while (st.step().value()) out.push_back(db::get_uuid(st, 0).value());
    return out;
  }
};

// Built at the first call and shared by the tests that follow in the same process, since
// generating a lab for each would be slow. The tests must therefore only read: a row changed by
// one would change what the later ones compare. Each holds the database guard until it ends.
SmallLab& small_lab() {
  static SmallLab lab;
  return lab;
}

// The delta check's earlier value as one statement: every matching row of
// the patient's other completed orders, newest completion first.
constexpr const char* kPlainPrevious =
    "SELECT r.value, o.completed_at FROM orders o JOIN results r ON r.order_id = o.id "
    "WHERE o.patient_id = ?1 AND r.parameter_id = ?2 AND o.id <> ?3 AND o.status = 'completed' "
    "AND r.deleted_at IS NULL AND r.value <> '' "
    "AND NOT EXISTS (SELECT 1 FROM order_tests ot WHERE ot.id = r.order_test_id AND ot.cancelled_at IS NOT NULL) "
    "ORDER BY o.completed_at DESC";

// Asks for the earlier value of each result row of each order, once through the plain statement
// and once through previous_result_value, and compares the two. Several orders may share the
// latest completion time, so the statement gives a set of acceptable values and not a single one.
TEST(RewrittenReads, DeltaCheckFindsThePlainStatementsValue) {
  auto& lab = small_lab();
  auto g = storage::lock_database(*lab.db).value();
  std::size_t found = 0, compared = 0;
  for (const Uuid& order : lab.ids(g, "SELECT id FROM orders ORDER BY order_no")) {
    const orders::Order o = orders::load_order(g, order).value();
    const auto rows = results::load_order_results(g, order).value();
    for (const auto& row : rows) {
      auto st = g.conn().prepare(kPlainPrevious).value();
      st.bind_all(o.patient_id.to_string(), row.parameter_id.to_string(), order.to_string()).value();
      // Rows completed at the same moment are equally the latest.
      std::set<std::string> latest;
      std::optional<std::int64_t> at;
      // Rows come newest first, so the first one fixes the time and the loop ends at the first row
      // with another. With completions at 900, 900 and 700, the set holds the values of the two at
      // 900.
      while (st.step().value()) {
        if (at && st.column_int(1) != *at) break;
        at = st.column_int(1);
        latest.insert(st.column_text(0));
      }
      const auto previous = results::previous_result_value(g, o.patient_id, row.parameter_id, order).value();
      ++compared;
      // With no earlier row, the answer must be no value at all, not an empty text.
      if (latest.empty()) {
        EXPECT_EQ(previous, std::nullopt) << o.order_no << " " << row.name;
      } else {
        ++found;
        ASSERT_TRUE(previous) << o.order_no << " " << row.name;
        EXPECT_TRUE(latest.contains(*previous)) << o.order_no << " " << row.name << ": " << *previous;
      }
    }
  }
  // The regulars' orders give the delta check something to find.
  EXPECT_GT(found, 0u);
  // Some rows must also have no earlier value, so that both branches above have run.
  EXPECT_GT(compared, found);
}

// Reads each order's page as a whole, then loads the parameter of each of its rows singly and
// works out the band and the previous result again. A band or an earlier value given to the wrong
// row of the page shows up as a difference.
TEST(RewrittenReads, OrderPageBandsAreEachParametersOwn) {
  auto& lab = small_lab();
  auto g = storage::lock_database(*lab.db).value();
  const std::int64_t now = lab.clock.now_ms();
  std::size_t banded = 0, compared_previous = 0;
  for (const Uuid& order : lab.ids(g, "SELECT id FROM orders ORDER BY order_no")) {
    const orders::OrderDetail d = orders::read_order_detail(g, order, now).value();
    for (const auto& t : d.tests) {
      for (const auto& row : t.results) {
        // Sex and age come from the page itself, so what is checked here is the choice of the
        // range, not the reckoning of the age. Where no range fits, the pointer is null and the
        // row must have no band.
        const auto loaded = catalog::load_parameter(g, row.parameter_id).value();
        const catalog::RefRange* band =
            catalog::pick_reference_range(loaded.parameter.ranges, d.patient.sex, d.age_days_today);
        EXPECT_EQ(row.band, band ? std::optional(*band) : std::nullopt) << d.order.order_no << " " << row.name;
        banded += row.band.has_value();
        // The previous results, read together for the page, are each row's own.
        if (loaded.parameter.delta_pct && !row.formula) {
          const auto one = results::previous_result_value(g, d.patient.id, row.parameter_id, order).value();
          // The rule carries its percentage only when there is an earlier value to compare with,
          // so its presence must match that of the single lookup. The value itself is compared as
          // a parsed number, since the rule does not hold the text.
          EXPECT_EQ(row.value_rule->delta_pct.has_value(), one.has_value()) << d.order.order_no << " " << row.name;
          if (one) EXPECT_EQ(row.value_rule->previous, results::parse_result_number(*one)) << d.order.order_no;
          compared_previous += one.has_value();
        }
      }
    }
  }
  EXPECT_GT(banded, 0u);
  EXPECT_GT(compared_previous, 0u);
}

// With the generator's catalogue memo, the loaders answer what they read
// without it: every order's parameters (asked twice, so the second answer
// comes from memory), every test and the packages.
TEST(RewrittenReads, CatalogueMemoAnswersAsTheStore) {
  // The plain answers are all read first, while no memo exists. The loaders are called the same
  // way in both halves, so the order of the two halves is what tells them apart.
  auto& lab = small_lab();
  auto g = storage::lock_database(*lab.db).value();
  const auto orders = lab.ids(g, "SELECT id FROM orders ORDER BY order_no");
  const auto tests = lab.ids(g, "SELECT id FROM tests ORDER BY code");
  std::vector<catalog::LoadedParameters> plain;
  for (const Uuid& order : orders) plain.push_back(catalog::load_order_parameters(g, order).value());
  std::vector<catalog::CatalogTest> plain_tests;
  for (const Uuid& test : tests) plain_tests.push_back(catalog::load_test(g, test).value());
  const auto plain_packages = catalog::load_packages(g).value();

  // The memo is not passed to the loaders: it takes effect by existing, for as long as it is in
  // scope. Moving it above the plain reads would make the test compare the memo with itself.
  catalog::CatalogueMemo memo;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < orders.size(); ++i) {
      EXPECT_EQ(catalog::load_order_parameters(g, orders[i]).value(), plain[i]) << "pass " << pass;
    }
    for (std::size_t i = 0; i < tests.size(); ++i) {
      EXPECT_EQ(catalog::load_test(g, tests[i]).value(), plain_tests[i]) << "pass " << pass;
    }
    EXPECT_EQ(catalog::load_packages(g).value(), plain_packages) << "pass " << pass;
  }
  // Without these two checks the test would also pass if the loaders ignored the memo. The count
  // shows one entry for each test, with none added by the second pass.
  EXPECT_FALSE(memo.parameters.empty());
  EXPECT_EQ(memo.tests.size(), tests.size());
}

// Texts a desk types, taken from the lab: parts of names, phones, numbers
// (in lower case too), a tube, a referrer, test codes and names, and texts
// that find nothing or would be wildcards.
std::vector<std::string> typed_texts(storage::DatabaseGuard& g) {
  std::vector<std::string> texts = {"", "xqz", "%", "_", "Test 1", "Dr", "9"};
  // substr counts from 1: substr(phone, 3, 4) takes the third to sixth characters, a match inside
  // the number, while substr(phone, 1, 5) is its beginning. The last patient's name is cut after
  // the first space, "Asha Rao" giving "Rao"; without a space instr is 0 and the whole name stays.
  for (const char* sql : {"SELECT lower(substr(name, 1, 3)) FROM patients ORDER BY patient_no LIMIT 1",
                          "SELECT substr(name, instr(name, ' ') + 1) FROM patients ORDER BY patient_no DESC LIMIT 1",
                          "SELECT substr(phone, 3, 4) FROM patients WHERE phone <> '' LIMIT 1",
                          "SELECT substr(phone, 1, 5) FROM patients WHERE phone <> '' ORDER BY patient_no DESC LIMIT 1",
                          "SELECT lower(patient_no) FROM patients ORDER BY patient_no LIMIT 1 OFFSET 3",
                          "SELECT order_no FROM orders ORDER BY order_no LIMIT 1 OFFSET 7",
                          "SELECT sample_no FROM samples ORDER BY sample_no LIMIT 1 OFFSET 5",
                          "SELECT substr(name, 4, 5) FROM referrers LIMIT 1",
                          "SELECT lower(code) FROM tests ORDER BY code LIMIT 1 OFFSET 4",
                          "SELECT name FROM tests ORDER BY code LIMIT 1 OFFSET 11"}) {
    auto st = g.conn().prepare(sql).value();
    // A statement that finds no row adds no text, so the list may be shorter than the statements
    // suggest.
    if (st.step().value()) texts.push_back(st.column_text(0));
  }
  return texts;
}

// The order lists found through the search's candidates hold the rows, in
// the order, that walking the span with the whole condition gives.
TEST(RewrittenReads, OrderSearchesListWhatTheWalkLists) {
  auto& lab = small_lab();
  auto g = storage::lock_database(*lab.db).value();
  // The reference answer: runs order_list_sql itself with the text trimmed, bound both as it is
  // and as a pattern, and keeps the order of the rows.
  auto walked = [&](const orders::OrderListQuery& q) {
    const std::string text(trim(q.q));
    auto st = g.conn().prepare(orders::order_list_sql(q)).value();
    st.bind_all(q.from_ms, q.to_ms, text, orders::contains_pattern(text), q.limit).value();
    std::vector<Uuid> ids;
    while (st.step().value()) ids.push_back(db::get_uuid(st, 0).value());
    return ids;
  };
  auto last = g.conn().prepare("SELECT max(ordered_at) FROM orders").value();
  last.step().value();
  const std::string day = local_date_of_ms(last.column_int(0)).to_string();
  std::size_t found = 0;
  for (const std::string& text : typed_texts(g)) {
    std::vector<orders::OrderListQuery> queries;
    for (std::uint32_t days : {1u, 3u}) {
      const auto span = orders::parse_day_range(day, days).value();
      // The last argument is true for the three-day span and false for the single day, so the
      // board's queries run with both settings.
      const auto b = orders::board_queries(span, text, days == 3);
      queries.insert(queries.end(), {b.queue, b.testing, b.completed, b.collected});
      queries.push_back(orders::history_query(span, text, std::nullopt));
      queries.push_back(orders::history_query(span, text, orders::OrderStatus::completed));
    }
    // A limit below the matches: the candidates are cut to the newest.
    auto few = queries.back();
    // This is the three-day history of completed orders, the last query pushed. With seven
    // matches, both ways must give the same first three in the same order.
    few.limit = 3;
    queries.push_back(few);
    for (const auto& q : queries) {
      const auto rows = orders::list_order_rows(g.conn(), q).value();
      std::vector<Uuid> ids;
      for (const auto& r : rows) ids.push_back(r.id);
      // Comparing the vectors checks the order of the rows as well as which ones are listed.
      EXPECT_EQ(ids, walked(q)) << "q=\"" << text << "\" limit " << q.limit;
      found += ids.size();
    }
  }
  EXPECT_GT(found, 0u);
}

// The patient search finds the patients its one plain statement finds.
TEST(RewrittenReads, PatientSearchFindsWhatThePlainStatementFinds) {
  auto& lab = small_lab();
  auto g = storage::lock_database(*lab.db).value();
  for (const std::string& text : typed_texts(g)) {
    const std::string t(trim(text));
    std::string escaped;
    // A typed "a_b" becomes "a\_b", so the underscore stands for itself in the patterns below. The
    // backslash is escaped too, being the escape character.
    for (char c : t) {
      if (c == '\\' || c == '%' || c == '_') escaped += '\\';
      escaped += c;
    }
    auto st = g.conn().prepare(patients::patient_search_sql().newest).value();
    // Bound in order: the trimmed text, the pattern for names or numbers that begin with it, the
    // pattern for those that contain it, and the limit. find_patients gets the text untrimmed and
    // must come to the same patients.
    st.bind_all(t, escaped + "%", "%" + escaped + "%", std::int64_t{50}).value();
    std::vector<Uuid> plain;
    while (st.step().value()) plain.push_back(db::get_uuid(st, 0).value());
    std::vector<Uuid> found;
    const auto patients = patients::find_patients(g, text).value();
    for (const auto& p : patients) found.push_back(p.id);
    // A day's registrations share their time, and equal times come in no
    // fixed order; the small preset has fewer patients than the limit.
    std::ranges::sort(found);
    std::ranges::sort(plain);
    EXPECT_EQ(found, plain) << "q=\"" << text << "\"";
  }
}

// The collection screen's figures, as the separate statements per figure
// gave them: the dues, the day series and the staff totals.
constexpr const char* kPlainDues =
    "SELECT order_id, invoice_no, issued_at, name, phone, grand_total, due, sum(due) OVER () FROM ("
    "SELECT i.order_id, i.invoice_no, i.issued_at, p.name, p.phone, i.grand_total, i.grand_total - coalesce(("
    "SELECT sum(CASE pm.kind WHEN 'payment' THEN pm.amount ELSE -pm.amount END) FROM payments pm "
    "WHERE pm.invoice_id = i.id AND pm.deleted_at IS NULL), 0) AS due "
    "FROM orders o JOIN invoices i ON i.order_id = o.id AND i.deleted_at IS NULL JOIN patients p ON p.id = o.patient_id "
    "WHERE o.ordered_at >= ?1 AND o.ordered_at < ?2 AND i.issued_at >= ?1 AND i.issued_at < ?2 "
    "AND o.status <> 'cancelled') WHERE due > 0 ORDER BY due DESC LIMIT 500";
// Adding 19800 seconds moves the start of a day to midnight at UTC+5:30: 66,599,999 ms still falls
// on 1970-01-01, and 66,600,000 ms on 1970-01-02. The UNION keeps days that have only payments or
// only bills, with 0 for the other figure.
constexpr const char* kPlainDaily =
    "WITH pay AS (SELECT strftime('%Y-%m-%d', at / 1000 + 19800, 'unixepoch') AS day, "
    "sum(CASE kind WHEN 'payment' THEN amount ELSE -amount END) AS v "
    "FROM payments WHERE deleted_at IS NULL AND at >= ?1 AND at < ?2 GROUP BY 1), "
    "bill AS (SELECT strftime('%Y-%m-%d', i.issued_at / 1000 + 19800, 'unixepoch') AS day, sum(i.grand_total) AS v "
    "FROM orders o JOIN invoices i ON i.order_id = o.id AND i.deleted_at IS NULL "
    "WHERE o.ordered_at >= ?1 AND o.ordered_at < ?2 AND i.issued_at >= ?1 AND i.issued_at < ?2 GROUP BY 1) "
    "SELECT d.day, coalesce(pay.v, 0), coalesce(bill.v, 0) FROM (SELECT day FROM pay UNION SELECT day FROM bill) d "
    "LEFT JOIN pay ON pay.day = d.day LEFT JOIN bill ON bill.day = d.day ORDER BY d.day";
// A refund lowers the sum but still counts as an entry: a payment of 500 and a refund of 200 give
// 300 and 2. The LEFT JOIN keeps payments whose created_by matches no user, under 'System'.
constexpr const char* kPlainByStaff =
    "SELECT coalesce(u.display_name, 'System'), sum(CASE pm.kind WHEN 'payment' THEN pm.amount ELSE -pm.amount END), "
    "count(*) FROM payments pm LEFT JOIN users u ON u.id = pm.created_by "
    "WHERE pm.deleted_at IS NULL AND pm.at >= ?1 AND pm.at < ?2 GROUP BY 1 ORDER BY 2 DESC";

TEST(RewrittenReads, CollectionFiguresAreThoseOfTheStatementPerFigure) {
  auto& lab = small_lab();
  auto g = storage::lock_database(*lab.db).value();
  auto last = g.conn().prepare("SELECT max(ordered_at) FROM orders").value();
  last.step().value();
  const std::string day = local_date_of_ms(last.column_int(0)).to_string();
  for (std::uint32_t days : {1u, 2u, 3u}) {
    const auto span = orders::parse_day_range(day, days).value();
    auto plain = [&](const char* sql) {
      auto st = g.conn().prepare(sql).value();
      st.bind_all(span.from_ms, span.to_ms).value();
      return st;
    };
    const billing::CollectionDetail d = billing::query_collection_detail(g.conn(), span.from_ms, span.to_ms).value();
    EXPECT_EQ(d.summary, billing::query_collection_summary(g.conn(), span.from_ms, span.to_ms).value()) << days;

    // Dues: the same bills and figures; equal dues may come in any order.
    auto dues = plain(kPlainDues);
    std::vector<std::tuple<std::int64_t, std::string, std::string, std::string, std::int64_t>> expected, got;
    std::int64_t outstanding = 0;
    while (dues.step().value()) {
      // The due is negated so that ascending order puts the largest first: 500 and 300 become -500
      // and -300. Equal dues then fall in order of bill number once sorted.
      expected.emplace_back(-dues.column_int(6), dues.column_text(1), dues.column_text(3), dues.column_text(4),
                            dues.column_int(5));
      // The window sum is taken over all the dues before LIMIT cuts the list, so each row carries
      // the same total. With no dues it stays 0.
      outstanding = dues.column_int(7);
    }
    for (const auto& e : d.dues) got.emplace_back(-e.due, e.bill_no, e.patient_name, e.phone, e.total);
    // The order of the answer has to be checked here, before the sort below puts both lists into
    // one fixed order.
    EXPECT_TRUE(std::ranges::is_sorted(got, {}, [](const auto& t) { return std::get<0>(t); })) << days;
    std::ranges::sort(expected);
    std::ranges::sort(got);
    EXPECT_EQ(got, expected) << days;
    EXPECT_EQ(d.outstanding, outstanding) << days;

    auto daily = plain(kPlainDaily);
    std::vector<billing::LabelValues> series;
    while (daily.step().value()) series.push_back({daily.column_text(0), daily.column_int(1), daily.column_int(2)});
    EXPECT_EQ(d.daily, series) << days;
    EXPECT_FALSE(series.empty());

    auto staff = plain(kPlainByStaff);
    std::vector<billing::LabelValues> people;
    while (staff.step().value()) people.push_back({staff.column_text(0), staff.column_int(1), staff.column_int(2)});
    EXPECT_TRUE(std::ranges::is_sorted(d.by_staff, std::ranges::greater{}, &billing::LabelValues::value1));
    // People with equal sums may come in either order, so the lists are compared by label. The
    // plain statement groups by that label, which makes it unique there and the sorted order
    // definite.
    auto by_name = [](std::vector<billing::LabelValues> v) {
      std::ranges::sort(v, {}, &billing::LabelValues::label);
      return v;
    };
    EXPECT_EQ(by_name(d.by_staff), by_name(people)) << days;
  }
}

}  // namespace
}  // namespace dv::datagen
