/*
 * Books a new order: checks the request, then writes the order, its sample tubes, bill lines,
 * tests, empty result rows, invoice, an optional first payment and an audit entry. create_order
 * checks the permission and the input, loads the settings and takes the database lock;
 * run_create_order wraps the work in a transaction; write_new_order does the reading and writing.
 * Some checks, such as those on discount and payment, come after rows have been inserted, so the
 * steps must stay inside that one transaction. The finished order is loaded again after the lock
 * is released.
 */
#include "dv/app/orders/create_order.h"

#include <algorithm>
#include <map>
#include <optional>

#include "dv/app/auth/session_check.h"
#include "dv/app/order_records/invoices.h"
#include "dv/app/order_records/payments.h"
#include "dv/app/catalog/catalog_load.h"
#include "dv/app/orders/order_sentences.h"
#include "dv/app/patients/patient_store.h"
#include "dv/app/patients/referrer_store.h"
#include "dv/app/settings_store/load_settings.h"
#include "dv/core/json/value.h"
#include "dv/core/unicode.h"
#include "dv/domain/billing/bill.h"
#include "dv/domain/billing/invoice.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/counters.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"

namespace dv::orders {
namespace {

using catalog::CatalogTest;
using storage::DatabaseGuard;
using storage::Table;
using storage::WriterIdentity;

// Both limits are measured on trimmed text, and their numbers are repeated in the error messages,
// so change the two together.
constexpr std::size_t kMaxDepartmentChars = 60;
constexpr std::size_t kMaxDiscountReasonChars = 200;

// One bill line as booking builds it before anything is written.
struct ItemLine {
  std::string description;
  // One test for a test line; the package's tests, in its own order, for a package line.
  std::vector<CatalogTest> tests;
  std::string kind;
  // Id of the test or of the package, depending on kind.
  Uuid ref_id;
  // The item's own price. For a package this is the package's price, not the sum of its tests.
  std::int64_t price = 0;
  std::uint32_t gst_rate_bp = 0;
};

StoreError invalid(std::string text) { return StoreError(DomainError::invalid(std::move(text))); }

// No referrer is fine. One that is missing and one that is inactive give the same not-found error.
Result<void, StoreError> check_referrer(DatabaseGuard& g, const std::optional<Uuid>& referrer_id) {
  if (!referrer_id) return {};
  const auto referrer = DV_TRY(patients::load_referrer(g, *referrer_id));
  if (referrer && referrer->active) return {};
  return std::unexpected(StoreError::not_found("referring doctor"));
}

// Keeps the order of the ids, which later sets the positions of tests and results. The first test
// that fails to load ends the booking.
Result<std::vector<CatalogTest>, StoreError> load_package_tests(DatabaseGuard& g, const std::vector<Uuid>& test_ids) {
  std::vector<CatalogTest> tests;
  tests.reserve(test_ids.size());
  for (const Uuid& id : test_ids) tests.push_back(DV_TRY(catalog::load_test(g, id)));
  return tests;
}

// The items in order; the packages are read once per booking, on the first
// package item.
Result<std::vector<ItemLine>, StoreError> read_items(DatabaseGuard& g, const std::vector<OrderItem>& items) {
  // Empty until the first package item, so a booking of single tests doesn't read the packages. An
  // optional tells "not read yet" from "read, but there are none".
  std::optional<std::vector<catalog::CatalogPackage>> packages;
  std::vector<ItemLine> lines;
  for (const OrderItem& item : items) {
    if (item.kind == "test") {
      CatalogTest t = DV_TRY(catalog::load_test(g, item.id));
      if (!t.active) return std::unexpected(invalid(t.name + " is inactive"));
      // Copies the name and the other values before t is moved into the line below; the order
      // matters.
      ItemLine line{t.name, {}, "test", t.id, t.price, t.gst_rate_bp};
      line.tests.push_back(std::move(t));
      lines.push_back(std::move(line));
    } else if (item.kind == "package") {
      if (!packages) packages = DV_TRY(catalog::load_packages(g));
      auto it = std::find_if(packages->begin(), packages->end(), [&](const auto& p) { return p.id == item.id; });
      if (it == packages->end()) return std::unexpected(StoreError::not_found("package"));
      if (!it->active) return std::unexpected(invalid(it->name + " is inactive"));
      lines.push_back({it->name, DV_TRY(load_package_tests(g, it->test_ids)), "package", it->id, it->price,
                       it->gst_rate_bp});
    } else {
      return std::unexpected(invalid("unknown item kind " + item.kind));
    }
  }
  return lines;
}

// A test may come on one line only, and every test needs a parameter.
Result<void, StoreError> check_tests(const std::vector<ItemLine>& lines) {
  // Points into the descriptions held by lines, which must stay unchanged while the map is in use.
  std::map<Uuid, const std::string*> seen;  // test id -> description of the line that brought it
  for (const auto& line : lines) {
    const std::string& c = line.description;
    for (const auto& t : line.tests) {
      // emplace leaves an earlier entry in place, so on a repeat the iterator leads to the line
      // that brought the test first.
      auto [it, fresh] = seen.emplace(t.id, &c);
      if (!fresh) {
        // Say test A has its own line and package B contains it. One of p and c is then A, and the
        // message names B, in either order. If packages B and C both bring A, neither equals the
        // name and the message names both packages.
        const std::string& p = *it->second;
        const std::string& name = t.name;
        // The test's own line and the package that brings it, whichever came first.
        if (p == name || c == name) return std::unexpected(invalid(kAlreadyIncluded(name, p == name ? c : p)));
        return std::unexpected(invalid(kInBoth(name, p, c)));
      }
      // Such a test would be booked without a single result row, as those are made one per
      // parameter.
      if (t.parameters.empty()) {
        return std::unexpected(invalid(t.name + " has no parameters — fix it in Lab settings"));
      }
    }
  }
  return {};
}

// Tests share a tube when their trimmed sample types are equal. A blank type falls under "Sample",
// so that each test still gets a tube.
std::string sample_key(std::string_view sample_type) {
  const std::string_view key = trim(sample_type);
  return key.empty() ? std::string("Sample") : std::string(key);
}

// The order starts in the queue status. Its number and trimmed texts are prepared by the caller.
Result<Uuid, StoreError> insert_order(DatabaseGuard& g, const WriterIdentity& w, const std::string& order_no,
                                      const Uuid& patient_id, const std::optional<Uuid>& referrer_id,
                                      std::int64_t ordered_at, std::string_view notes, std::string_view department) {
  const Uuid id = new_uuid_v7();
  DV_TRY(storage::insert_row(g, Table::orders, w, id,
                             {{"order_no", order_no},
                              {"patient_id", patient_id},
                              {"referrer_id", referrer_id},
                              {"ordered_at", ordered_at},
                              {"status", "queue"},
                              {"notes", notes},
                              {"department", department}}));
  return id;
}

Result<Uuid, StoreError> insert_sample(DatabaseGuard& g, const WriterIdentity& w, const Uuid& order_id,
                                       const std::string& sample_no, const std::string& sample_type) {
  const Uuid id = new_uuid_v7();
  DV_TRY(storage::insert_row(
      g, Table::samples, w, id,
      {{"sample_no", sample_no}, {"order_id", order_id}, {"sample_type", sample_type}, {"status", "pending"}}));
  return id;
}

// Description, price and tax rate are copied into the row, so a later change in the catalogue
// doesn't alter what was booked.
Result<Uuid, StoreError> insert_order_line(DatabaseGuard& g, const WriterIdentity& w, const Uuid& order_id,
                                           const ItemLine& line) {
  const Uuid id = new_uuid_v7();
  DV_TRY(storage::insert_row(g, Table::order_lines, w, id,
                             {{"order_id", order_id},
                              {"kind", line.kind},
                              {"ref_id", line.ref_id},
                              {"description", line.description},
                              {"price", line.price},
                              {"gst_rate_bp", line.gst_rate_bp}}));
  return id;
}

Result<Uuid, StoreError> insert_order_test(DatabaseGuard& g, const WriterIdentity& w, const Uuid& order_id,
                                           const Uuid& line_id, const Uuid& test_id,
                                           const std::optional<Uuid>& sample_id, std::int64_t position) {
  const Uuid id = new_uuid_v7();
  DV_TRY(storage::insert_row(g, Table::order_tests, w, id,
                             {{"order_id", order_id},
                              {"line_id", line_id},
                              {"test_id", test_id},
                              {"sample_id", sample_id},
                              {"position", position}}));
  return id;
}

// Keeps one bill line per booked line, in the same order; a package is billed as one line, not
// test by test.
std::vector<billing::BillLine> build_bill_lines(const std::vector<ItemLine>& lines) {
  std::vector<billing::BillLine> out;
  out.reserve(lines.size());
  for (const auto& l : lines) out.push_back({l.description, l.price, l.gst_rate_bp});
  return out;
}

}  // namespace

// Needs an open transaction from the caller. On an error it returns at once and leaves the rows
// and counters written so far to be dropped with the uncommitted transaction.
Result<Uuid, StoreError> write_new_order(DatabaseGuard& g, const CreateOrderRequest& r) {
  const CreateOrder& in = r.input;
  const WriterIdentity& w = r.writer;
  // Called for its error alone; the patient's record isn't used.
  DV_TRY(patients::load_patient(g, in.patient_id));
  DV_TRY(check_referrer(g, in.referrer_id));
  const auto lines = DV_TRY(read_items(g, in.items));
  DV_TRY(check_tests(lines));

  // Part of the counter names, so order and sample numbers each run in their own series per day.
  const std::string day = day_counter_key(r.date);
  const std::uint32_t order_seq = DV_TRY(storage::next_counter(g, "order:" + day));
  const Uuid order_id = DV_TRY(insert_order(g, w, format_day_number(r.date, order_seq), in.patient_id,
                                            in.referrer_id, r.now, trim(in.notes), trim(in.department)));

  // Tubes come first, because each order test written below refers to its tube by id. Tests of
  // type "Blood", " Blood " and "" give two tubes, "Blood" and "Sample".
  std::map<std::string, Uuid> samples;  // sample key -> tube
  for (const auto& line : lines) {
    for (const auto& t : line.tests) {
      std::string key = sample_key(t.sample_type);
      // Checked before the counter is advanced, so a shared tube doesn't use up a second sample
      // number.
      if (samples.contains(key)) continue;
      const std::uint32_t seq = DV_TRY(storage::next_counter(g, "sample:" + day));
      samples.emplace(key, DV_TRY(insert_sample(g, w, order_id, format_day_number(r.date, seq), key)));
    }
  }

  std::int64_t test_position = 0;
  // Runs on through the whole order and doesn't restart with each test: tests with 3 and 2
  // parameters get 0 to 2 and 3 to 4. load_order_results sorts by it.
  std::int64_t result_position = 0;
  std::int64_t tests_written = 0;
  for (const auto& line : lines) {
    const Uuid line_id = DV_TRY(insert_order_line(g, w, order_id, line));
    for (const auto& t : line.tests) {
      // The lookup can't fail, since the loop above added a tube for each of these tests under the
      // same sample_key.
      const Uuid ot_id = DV_TRY(
          insert_order_test(g, w, order_id, line_id, t.id, samples.at(sample_key(t.sample_type)), test_position++));
      ++tests_written;
      for (const auto& p : t.parameters) {
        DV_TRY(storage::insert_row(g, Table::results, w, new_uuid_v7(),
                                   {{"order_id", order_id},
                                    {"order_test_id", ot_id},
                                    {"parameter_id", p.id},
                                    {"position", result_position++},
                                    {"unit", p.unit}}));
      }
    }
  }

  // May refuse the discount, which is why it matters that the rows above are not committed yet.
  const billing::BillTotals bill = DV_TRY(billing::compute_bill(build_bill_lines(lines), in.discount));
  const std::string fy = billing::financial_year_code(r.date);
  // The invoice series is counted per financial year, unlike the daily order and sample numbers.
  const std::uint32_t invoice_seq = DV_TRY(storage::next_counter(g, "invoice:" + fy));
  std::string reason;
  // A reason sent without a discount is ignored: it isn't checked, and both the invoice and the
  // audit entry get an empty one.
  if (in.discount > 0) {
    reason = std::string(trim(in.discount_reason));
    if (char_count(reason) > kMaxDiscountReasonChars) {
      return std::unexpected(invalid("Discount reason: 200 characters at most"));
    }
  }
  const Uuid invoice_id = DV_TRY(billing::insert_invoice(
      g, w, billing::format_invoice_no(r.invoice_prefix, fy, invoice_seq), order_id, fy, r.now, bill, reason));

  // No payment, or an amount of zero or less, books the order without a payment row.
  if (in.payment && in.payment->amount > 0) {
    // The invoice is brand new, so nothing has been paid and the whole total is due. A total of
    // 500 gives {500, 0, 0, 500}.
    const billing::Balance balance{bill.grand_total, 0, 0, bill.grand_total};
    DV_TRY(billing::check_payment_amount(in.payment->amount, balance));
    DV_TRY(billing::insert_payment(g, w, invoice_id, "payment", in.payment->amount, in.payment->mode,
                                   trim(in.payment->reference), "", r.now));
  }

  // Holds the values as booked: the count of order tests written, where a package counts once for
  // each of its tests, and the total from the computed bill.
  json::Object detail;
  detail.emplace_back("tests", tests_written);
  detail.emplace_back("total", bill.grand_total);
  detail.emplace_back("discount", in.discount);
  detail.emplace_back("discount_reason", reason);
  // Written in the same transaction as the order, so neither is committed without the other.
  DV_TRY(storage::append_audit(g, w.user_id, "orders.create", storage::AuditEntity{Table::orders, order_id},
                               json::Value(std::move(detail))));
  return order_id;
}

Result<Uuid, StoreError> run_create_order(DatabaseGuard& g, const CreateOrderRequest& request) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  // An error returns before the commit below, and the id is handed out after the commit has
  // succeeded.
  const Uuid id = DV_TRY(write_new_order(g, request));
  DV_TRY(tx.commit());
  return id;
}

Result<OrderDetail> create_order(app::AppCore& app, std::string_view token, CreateOrder input) {
  // Checked before the input is looked at, so a caller without the permission gets no hint about
  // what is wrong with it.
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::orders_write));
  return create_order(app, actor, std::move(input));
}

// For callers that have already checked the permission. The simple input checks come first, so a
// bad request costs neither a settings read nor the lock.
Result<OrderDetail> create_order(app::AppCore& app, const auth::Actor& actor, CreateOrder input) {
  if (input.items.empty()) return std::unexpected(ApiError::validation(kAddAtLeastOneTest()));
  input.department = std::string(trim(input.department));
  if (char_count(input.department) > kMaxDepartmentChars) {
    return std::unexpected(ApiError::validation("Department / ward: up to 60 characters"));
  }
  const settings::LabSettings settings = DV_TRY(app::load_settings(app));
  // Read once, so that the order's time, its date, the day counters and the invoice's financial
  // year come from the same moment, even around midnight.
  const std::int64_t now = app.clock.now_ms();
  // Takes over input, which must not be used after this line.
  CreateOrderRequest request{std::move(input), local_date_of_ms(now), actor.writer, now, settings.invoice_prefix};
  Uuid order_id;
  {
    // The block keeps the lock just as long as the booking runs. It ends before load_order_detail,
    // which is given app and not the guard.
    auto g = DV_TRY(storage::lock_database(app.db));
    order_id = DV_TRY(run_create_order(g, request));
  }
  return load_order_detail(app, order_id);
}

}  // namespace dv::orders
