#include "dv/app/analytics/period_tables.h"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace dv::analytics {
namespace {

// Each of the lab's tables a dashboard needs is read once, here, into the
// period's tables: a long span reads so many pages that a second pass over
// one of them costs its reading and decryption again. The blocks then read
// only these tables (and a few rows of patients and users).
//
// fo and ao hold the orders' columns the blocks read, chosen by the
// prefix's conditions; ao the active ones among them.
const std::string kOrders =
    "SELECT o.id, o.order_no, o.patient_id, o.referrer_id, o.ordered_at, o.status, o.completed_at, o.verified_by, "
    "o.cancel_reason, o.handover_due, o.handover_note, o.delivered_at FROM orders o" +
    std::string(period_orders_where());
constexpr std::string_view kActiveOrders = "SELECT * FROM fo WHERE status <> 'cancelled'";

// The live test and package lines of the active orders (packages and the
// test line prices), and each order's price of a test's own line (the
// smallest when a test has two).
constexpr std::string_view kLines = R"(
  SELECT l.order_id, l.kind, l.ref_id, l.description, l.price
  FROM ao CROSS JOIN order_lines l ON l.order_id = ao.id
  WHERE l.kind IN ('test', 'package') AND l.deleted_at IS NULL)";
constexpr std::string_view kLinePrices =
    "SELECT order_id, ref_id AS test_id, min(price) AS price FROM ol WHERE kind = 'test' GROUP BY order_id, ref_id";

// ft's columns of the prefix, then what the blocks would join for each row:
// its order's referrer and times, and the price of the test's own line
// (NULL when it came in a package). Found from the active orders, each
// order's tests by the order.
const std::string kTests = R"(
  SELECT ot.id, ot.order_id, ot.test_id, ot.outsourced_to, ot.outsourced_at, ot.external_received_at,
         t.code, t.name, t.category, t.sample_type, t.tat_minutes, t.price,
         ao.referrer_id, ao.ordered_at, ao.completed_at, lp.price AS line_price
  FROM ao CROSS JOIN order_tests ot ON ot.order_id = ao.id JOIN tests t ON t.id = ot.test_id
  LEFT JOIN lp ON lp.order_id = ot.order_id AND lp.test_id = ot.test_id)" +
                           std::string(counted_tests_where());
// The same for the key figures alone, which read no line price.
const std::string kTestsForKeyFigures = R"(
  SELECT ot.id, ot.order_id, ot.test_id, ot.outsourced_to, ot.outsourced_at, ot.external_received_at,
         t.code, t.name, t.category, t.sample_type, t.tat_minutes, t.price,
         ao.referrer_id, ao.ordered_at, ao.completed_at, NULL AS line_price
  FROM ao CROSS JOIN order_tests ot ON ot.order_id = ao.id JOIN tests t ON t.id = ot.test_id)" +
                                        std::string(counted_tests_where());

// Per active order with counted tests: how many, and the largest target.
constexpr std::string_view kOrderTests[] = {
    "CREATE TEMP TABLE oa (order_id TEXT PRIMARY KEY, n INTEGER NOT NULL, tat INTEGER) WITHOUT ROWID",
    "INSERT INTO oa SELECT order_id, count(*), max(tat_minutes) FROM ft GROUP BY order_id",
};

// The live invoices of the period's orders (cancelled ones too), their live
// payments and refunds, and inv: the active orders' invoices with the net
// paid.
constexpr std::string_view kInvoices = R"(
  SELECT fo.id AS order_id, fo.status <> 'cancelled' AS active, i.id AS invoice_id, i.subtotal, i.discount,
         i.grand_total
  FROM fo CROSS JOIN invoices i ON i.order_id = fo.id
  WHERE i.deleted_at IS NULL)";
constexpr std::string_view kPayments = R"(
  SELECT fi.order_id, fi.active, fi.invoice_id, p.kind, p.amount, p.mode, p.reason, p.at, p.created_by
  FROM fi CROSS JOIN payments p ON p.invoice_id = fi.invoice_id
  WHERE p.deleted_at IS NULL)";
constexpr std::string_view kActiveInvoices = R"(
  SELECT fi.order_id, fi.subtotal, fi.discount, fi.grand_total,
         coalesce((SELECT sum(CASE pay.kind WHEN 'payment' THEN pay.amount ELSE -pay.amount END)
                   FROM pay WHERE pay.invoice_id = fi.invoice_id), 0) AS paid
  FROM fi WHERE fi.active)";

// The result figures of ft's tests per order test and person who entered
// them, with the order test's test. Kept ones are read by ft's order test
// ids, in the order of both.
constexpr std::string_view kKeptFigures = R"(
  SELECT ft.test_id, f.order_test_id, nullif(f.entered_by, '') AS entered_by, f.valued, f.abnormal, f.critical,
         f.by_analyzer, f.entered
  FROM ft JOIN result_figures f ON f.order_test_id = ft.id)";
// The same counted from the results: one pass over the period's orders finds
// each of their results once by the index on order_id.
constexpr std::string_view kCountedFigures = R"(
  SELECT ft.test_id, r.order_test_id, r.entered_by,
         sum(r.value <> '') AS valued,
         sum(r.value <> '' AND r.flag IN ('low','high','abnormal')) AS abnormal,
         sum(r.value <> '' AND r.flag IN ('critical_low','critical_high')) AS critical,
         sum(r.value <> '' AND r.source = 'analyzer') AS by_analyzer,
         sum(r.source <> 'calc') AS entered
  FROM (SELECT DISTINCT order_id FROM ft) o CROSS JOIN results r ON r.order_id = o.order_id
  JOIN ft ON ft.order_id = r.order_id AND ft.id = r.order_test_id
  WHERE r.deleted_at IS NULL
  GROUP BY r.order_test_id, r.entered_by)";

// The distinct patients of the active orders.
constexpr std::string_view kPatients =
    "SELECT p.sex, p.age_days FROM patients p WHERE p.id IN (SELECT patient_id FROM ao)";

// The live samples of the period's orders.
constexpr std::string_view kSamples = R"(
  SELECT s.status, s.reject_reason FROM fo CROSS JOIN samples s ON s.order_id = fo.id
  WHERE s.deleted_at IS NULL)";

// The audit entries of the period's orders that the blocks read: amendments
// and send-backs (counted), cancellations and hand-overs (when and by whom).
// Found by each order's entries; when the period holds much of the lab, by
// one pass over the whole log instead, which reads each page once.
constexpr std::string_view kAuditActions = "('results.amend', 'results.send_back', 'orders.cancel', 'orders.delivered')";
const std::string kAuditByOrder =
    "SELECT a.entity_id, a.action, a.seq, a.at, a.user_id FROM fo CROSS JOIN audit_log a "
    "ON a.entity = 'orders' AND a.entity_id = fo.id WHERE a.action IN " +
    std::string(kAuditActions);
const std::string kAuditByScan =
    "SELECT a.entity_id, a.action, a.seq, a.at, a.user_id FROM audit_log a NOT INDEXED "
    "WHERE a.entity = 'orders' AND a.action IN " +
    std::string(kAuditActions) + " AND a.entity_id IN (SELECT id FROM fo)";
// The share of the lab's orders from which one pass over the log is cheaper.
constexpr std::int64_t kAuditScanPercent = 25;

// The exceptions' case sets, each read by three or four statements.
constexpr std::string_view kCancellations = R"(
  SELECT fo.id AS order_id, fo.order_no, pa.name AS patient, trim(coalesce(fo.cancel_reason, '')) AS reason,
         coalesce((SELECT fi.grand_total FROM fi WHERE fi.order_id = fo.id), 0) AS amount,
         0 AS still_due,
         (SELECT fa.at FROM fa WHERE fa.entity_id = fo.id AND fa.action = 'orders.cancel'
          ORDER BY fa.seq DESC LIMIT 1) AS at,
         (SELECT u.display_name FROM fa JOIN users u ON u.id = fa.user_id
          WHERE fa.entity_id = fo.id AND fa.action = 'orders.cancel' ORDER BY fa.seq DESC LIMIT 1) AS by_name
  FROM fo CROSS JOIN patients pa ON pa.id = fo.patient_id WHERE fo.status = 'cancelled')";
constexpr std::string_view kRefunds = R"(
  SELECT fo.id AS order_id, fo.order_no, pa.name AS patient, trim(pay.reason) AS reason, pay.amount AS amount,
         0 AS still_due, pay.at AS at, u.display_name AS by_name
  FROM pay CROSS JOIN fo ON fo.id = pay.order_id CROSS JOIN patients pa ON pa.id = fo.patient_id
  LEFT JOIN users u ON u.id = pay.created_by
  WHERE pay.kind = 'refund')";
constexpr std::string_view kHandovers = R"(
  SELECT ao.id AS order_id, ao.order_no, pa.name AS patient, trim(coalesce(ao.handover_note, '')) AS reason,
         ao.handover_due AS amount, max(0, coalesce(inv.grand_total - inv.paid, 0)) AS still_due,
         ao.delivered_at AS at,
         (SELECT u.display_name FROM fa JOIN users u ON u.id = fa.user_id
          WHERE fa.entity_id = ao.id AND fa.action = 'orders.delivered' ORDER BY fa.seq DESC LIMIT 1) AS by_name
  FROM ao CROSS JOIN patients pa ON pa.id = ao.patient_id LEFT JOIN inv ON inv.order_id = ao.id
  WHERE ao.handover_due > 0)";

// Every table of a period, dropped before the next is built and when the
// dashboard ends.
constexpr std::string_view kTableNames[] = {"fo", "ao", "ol", "lp", "ft", "oa", "fi", "pay", "inv",
                                            "fr", "pt", "sm", "fa", "xc", "xr", "xh"};

void drop_tables(db::Connection& c) {
  for (std::string_view name : kTableNames) (void)c.exec("DROP TABLE IF EXISTS temp." + std::string(name));
  (void)c.exec("DROP TABLE IF EXISTS temp.sqlite_stat1");
}

// Binds the named parameters the statement uses; most use few of them or
// none.
db::SqlResult<void> bind_used(db::Statement& st, const AnalyticsParams& p) {
  const auto used = [&](const char* name) { return sqlite3_bind_parameter_index(st.handle(), name) != 0; };
  if (used(":from")) DV_TRY(st.bind(":from", p.from));
  if (used(":to")) DV_TRY(st.bind(":to", p.to));
  if (used(":ref")) DV_TRY(st.bind(":ref", p.ref));
  if (used(":cat")) DV_TRY(st.bind(":cat", p.cat));
  if (used(":test")) DV_TRY(st.bind(":test", p.test));
  return {};
}

db::SqlResult<void> create_table(db::Connection& c, std::string_view name, std::string_view select,
                                 const AnalyticsParams& p) {
  auto st = DV_TRY(c.prepare("CREATE TEMP TABLE " + std::string(name) + " AS " + std::string(select)));
  DV_TRY(bind_used(st, p));
  return st.run();
}

db::SqlResult<std::int64_t> count_of(db::Connection& c, std::string_view sql) {
  auto st = DV_TRY(c.prepare(sql));
  if (!DV_TRY(st.step())) return 0;
  return st.column_int(0);
}

}  // namespace

BlockResult<PeriodTables> PeriodTables::build(db::Connection& c, const AnalyticsParams& p, ResultFigures figures,
                                              Use use, const std::function<void(std::string_view)>& step) {
  AnalyticsParams reading = p;
  reading.sets = RowSets::tables;
  drop_tables(c);
  PeriodTables tables(c, std::move(reading));
  const bool every_block = use == Use::every_block;
  const auto made = [&](std::string_view name) {
    if (step) step(name);
  };
  // Each table reads the ones before it. The sizes of fo and ao go to the
  // planner, so that it walks the period's rows and looks the lab's tables
  // up by their indexes, not the other way round.
  DV_TRY(create_table(c, "fo", kOrders, p));
  made("fo");
  DV_TRY(create_table(c, "ao", kActiveOrders, p));
  made("ao");
  DV_TRY(c.exec("CREATE INDEX temp.fo_id ON fo (id)"));
  DV_TRY(c.exec("CREATE INDEX temp.ao_id ON ao (id)"));
  DV_TRY(c.exec("ANALYZE temp"));
  if (every_block) {
    DV_TRY(create_table(c, "ol", kLines, p));
    made("ol");
    DV_TRY(create_table(c, "lp", kLinePrices, p));
    made("lp");
    DV_TRY(c.exec("CREATE INDEX temp.lp_order ON lp (order_id, test_id)"));
  }
  DV_TRY(create_table(c, "ft", every_block ? kTests : kTestsForKeyFigures, p));
  made("ft");
  for (std::string_view sql : kOrderTests) DV_TRY(c.exec(sql));
  made("oa");
  DV_TRY(create_table(c, "fi", kInvoices, p));
  made("fi");
  DV_TRY(c.exec("CREATE INDEX temp.fi_order ON fi (order_id)"));
  DV_TRY(create_table(c, "pay", kPayments, p));
  made("pay");
  DV_TRY(c.exec("CREATE INDEX temp.pay_invoice ON pay (invoice_id)"));
  DV_TRY(create_table(c, "inv", kActiveInvoices, p));
  made("inv");
  DV_TRY(c.exec("CREATE INDEX temp.inv_order ON inv (order_id)"));
  if (!every_block) return tables;

  // Counted figures match each result to its order test by both ids.
  if (figures == ResultFigures::counted) DV_TRY(c.exec("CREATE INDEX temp.ft_order ON ft (order_id, id)"));
  DV_TRY(create_table(c, "fr", figures == ResultFigures::kept ? kKeptFigures : kCountedFigures, p));
  made("fr");
  DV_TRY(create_table(c, "pt", kPatients, p));
  made("pt");
  DV_TRY(create_table(c, "sm", kSamples, p));
  made("sm");
  const std::int64_t period = DV_TRY(count_of(c, "SELECT count(*) FROM fo"));
  const std::int64_t lab = DV_TRY(count_of(c, "SELECT max(rowid) FROM orders"));
  const AuditRead read = period * 100 > lab * kAuditScanPercent ? AuditRead::whole_log : AuditRead::by_order;
  DV_TRY(create_table(c, "fa", audit_entries_select(read), p));
  made("fa");
  DV_TRY(c.exec("CREATE INDEX temp.fa_order ON fa (entity_id, action, seq)"));
  DV_TRY(create_table(c, "xc", kCancellations, p));
  made("xc");
  DV_TRY(create_table(c, "xr", kRefunds, p));
  made("xr");
  DV_TRY(create_table(c, "xh", kHandovers, p));
  made("xh");
  return tables;
}

std::string_view audit_entries_select(AuditRead read) {
  return read == AuditRead::whole_log ? kAuditByScan : kAuditByOrder;
}

PeriodTables::PeriodTables(PeriodTables&& o) noexcept
    : conn_(std::exchange(o.conn_, nullptr)), params_(std::move(o.params_)) {}

PeriodTables::~PeriodTables() {
  if (conn_) drop_tables(*conn_);
}

}  // namespace dv::analytics
