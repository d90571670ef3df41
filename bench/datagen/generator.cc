/*
 * Builds a lab database of invented patients and orders from a preset and a seed. generate opens
 * and migrates the file, stores the first-run records and a second user, then lets Generator::run
 * write the catalogue and, day by day, patients, orders and what became of them. Random choices
 * here come from one SeededRandom, so adding, dropping or moving a draw changes the data after it
 * for the same seed. Time comes from a ManualClock that is set ahead of the writes it dates.
 * business_digest reduces the order history to one hash, and write_plain_copy exports a database
 * to a second file.
 */
#include "generator.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <future>
#include <optional>
#include <set>
#include <vector>

#include "data_folder.h"
#include "dv/app/auth/actor.h"
#include "dv/app/auth/password_hash.h"
#include "dv/app/auth/user_store.h"
#include "dv/app/backup/backup_keys.h"
#include "dv/app/order_records/payments.h"
#include "dv/app/catalog/catalog_load.h"
#include "dv/app/catalog/catalog_save.h"
#include "dv/app/orders/create_order.h"
#include "dv/app/patients/patient_commands.h"
#include "dv/app/orders/sample_collection.h"
#include "dv/app/patients/referrer_store.h"
#include "dv/app/settings_store/load_settings.h"
#include "dv/app/setup/first_run.h"
#include "dv/domain/billing/bill.h"
#include "dv/domain/catalog/test_rules.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/bulk_write.h"
#include "dv/storage/database.h"
#include "dv/storage/device_identity.h"
#include "dv/storage/migrations.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"
#include "seeded_random.h"

namespace dv::datagen {
namespace {

using storage::DatabaseGuard;
using storage::Table;

// Simulated days are fixed 24-hour steps from preset.first_day_ms, and hours of the day are plain
// offsets into them. That start therefore has to be local midnight, in a zone without clock
// changes.
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kHourMs = 3'600'000;
// Lab days written to one transaction (see run()).
constexpr int kDaysPerTransaction = 10;
// The run's page cache: the indexes a year of bookings keeps touching.
constexpr std::int64_t kRunPageCacheKiB = 2048 * 1024;

// Carries over the message alone, so a failed input check can leave through the same StoreError
// result as a failed write.
StoreError from_api(const ApiError& e) { return StoreError(DomainError::invalid(e.message)); }

Result<DatabaseGuard, StoreError> lock(storage::Database& db) {
  auto g = storage::lock_database(db);
  if (!g) return std::unexpected(StoreError::sqlite(g.error().message));
  return std::move(*g);
}

// Kept in memory after the save so that draw_items can build bill lines without reading the
// catalogue again. The values must equal what was saved, or the bill worked out in book would
// differ from the catalogue.
struct GenTest {
  Uuid id;
  std::string name;
  std::int64_t price = 0;
  std::uint32_t gst = 0;
};

// The members let draw_items mark a package's tests as taken, so none of them is also ordered
// singly.
struct GenPackage {
  Uuid id;
  std::string name;
  std::int64_t price = 0;
  std::uint32_t gst = 0;
  std::vector<std::size_t> members;  // indices into the tests
};

// Picked by an index drawn below the list's size, so lengthening or shortening a list changes the
// names an existing seed gives.
const std::array<const char*, 12> kFirst{"Asha",  "Ravi",  "Meena", "Arjun", "Kavya", "Suresh",
                                         "Lakshmi", "Vikram", "Divya", "Imran", "Neha", "Gopal"};
const std::array<const char*, 10> kLast{"Verma", "Iyer",  "Khan",   "Reddy", "Nair",
                                        "Das",   "Patil", "Sharma", "Gill",  "Rao"};
constexpr const char* kOutsideLab = "Metro Reference Lab";
// The position matters: catalogue draws an index with the weights 6, 3, 2, 1, 1, so Serum is
// expected 6 times in 13 and Citrate once. A new entry needs a weight of its own there.
const std::array<const char*, 5> kSampleTypes{"Serum", "EDTA blood", "Urine", "Plasma", "Citrate"};

std::string person_name(SeededRandom& rnd) {
  return std::string(kFirst[rnd.below(kFirst.size())]) + " " + kLast[rnd.below(kLast.size())];
}

// Built as text so that leading zeros survive. Callers put "9" in front of nine digits to get a
// ten-digit phone number.
std::string digits(SeededRandom& rnd, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>('0' + rnd.below(10));
  return out;
}

storage::AuditEntity order_entity(const Uuid& id) { return {Table::orders, id}; }

// Holds the state of one run. The preset, clock, hooks and database are references and must
// outlive it. catalogue fills tests, packages and referrers, register_patient fills patient_ids,
// and book draws from all four. actor and pathologist must be set before run, since rows and audit
// entries are written in the actor's name.
struct Generator {
  const Preset& preset;
  SeededRandom rnd;
  ManualClock& clock;
  const Hooks& hooks;
  storage::Database& db;
  auth::Actor actor;
  auth::Actor pathologist;
  std::vector<GenTest> tests;
  std::vector<GenPackage> packages;
  std::vector<Uuid> referrers;
  std::vector<Uuid> patient_ids;
  Summary summary;

  // Tests come first because packages are made from their ids and prices. Each input passes its
  // check before the matching save_checked call, and a failed check ends the run. Everything goes
  // into one transaction, committed after the last referrer.
  Result<void, StoreError> catalogue(DatabaseGuard& g) {
    auto tx = DV_TRY(storage::Transaction::begin(g));
    // Paired with gst_rates by position. Rates are in hundredths of a percent, so 1800 is 18 %,
    // and that rate is expected for 2 tests in 9.
    const std::vector<unsigned> gst_weights{5, 1, 1, 2};  // 0 %, 5 %, 12 %, 18 %
    const std::array<std::uint32_t, 4> gst_rates{0, 500, 1200, 1800};
    for (int i = 0; i < preset.tests; ++i) {
      catalog::TestSave save;
      char code[16];
      std::snprintf(code, sizeof code, "T%03d", i + 1);
      save.test.code = code;
      save.test.name = "Test " + std::to_string(i + 1);
      save.test.category = "Section " + std::to_string(i % 6 + 1);
      save.test.sample_type = kSampleTypes[rnd.weighted({6, 3, 2, 1, 1})];
      save.test.price = rnd.between(10, 200) * 1000;
      save.test.gst_rate_bp = gst_rates[rnd.weighted(gst_weights)];
      save.test.tat_minutes = static_cast<std::uint32_t>(rnd.between(1, 48) * 30);
      for (int p = 0; p < preset.parameters_per_test; ++p) {
        catalog::ParameterInput param;
        param.name = "P" + std::to_string(p + 1);
        param.unit = "u";
        param.result_kind = catalog::NumericKind{1};
        // Two delta-checked rows a test; every third test ends in a formula.
        if (p < 2) param.delta_pct = 25.0;
        // The p >= 2 condition keeps the formula off P1 and P2, the values it reads. With 8
        // parameters a test, P8 of Test 1, Test 4, Test 7 and so on is calculated; with only 2, no
        // test gets a formula.
        if (i % 3 == 0 && p == preset.parameters_per_test - 1 && p >= 2) param.formula = "{P1} + {P2}";
        catalog::RefRange band;
        band.low = 10.0;
        band.high = 20.0;
        param.ranges.push_back(band);
        save.parameters.push_back(std::move(param));
      }
      if (auto ok = catalog::validate_test_input(save); !ok) return std::unexpected(from_api(ok.error()));
      const Uuid id = DV_TRY(catalog::save_checked_test(g, actor.writer, save));
      tests.push_back({id, save.test.name, save.test.price, save.test.gst_rate_bp});
    }
    for (int i = 0; i < preset.packages; ++i) {
      GenPackage pkg;
      std::set<std::size_t> members;
      // The set drops repeated draws, so the loop runs until enough distinct tests are in. Capping
      // the size at tests.size() is what ends it for a tiny catalogue: with 3 tests and a size of
      // 5 it stops at 3.
      const auto size = static_cast<std::size_t>(rnd.between(2, 5));
      while (members.size() < std::min(size, tests.size())) members.insert(rnd.below(tests.size()));
      pkg.members.assign(members.begin(), members.end());
      catalog::PackageInput input;
      input.code = "PKG" + std::to_string(i + 1);
      input.name = "Package " + std::to_string(i + 1);
      std::int64_t sum = 0;
      for (auto m : pkg.members) {
        sum += tests[m].price;
        input.test_ids.push_back(tests[m].id);
      }
      // A package costs 80 % of its tests, rounded down to a multiple of 100: tests of 45,000 and
      // 38,000 give 83,000, then 66,400. Test prices are multiples of 1,000, so the rounding
      // changes nothing unless that does.
      input.price = sum * 8 / 10 / 100 * 100;
      input.gst_rate_bp = 500;
      if (auto ok = catalog::check_package_input(input); !ok) return std::unexpected(from_api(ok.error()));
      pkg.id = DV_TRY(catalog::save_checked_package(g, actor.writer, std::nullopt, input));
      pkg.name = input.name;
      pkg.price = input.price;
      pkg.gst = input.gst_rate_bp;
      packages.push_back(std::move(pkg));
    }
    for (int i = 0; i < preset.referrers; ++i) {
      const bool active = rnd.chance(950);
      // The phone is drawn before the name, as this lab has always been drawn.
      std::string phone = "9" + digits(rnd, 9);
      std::string name = "Dr " + person_name(rnd);
      const Uuid id = DV_TRY(
          patients::write_referrer(g, actor.writer, std::nullopt, {std::move(name), std::move(phone), active}));
      if (active) referrers.push_back(id);  // the desk offers only these
    }
    DV_TRY(tx.commit());
    return {};
  }

  // The rows registration at the desk writes, in the day's transaction.
  Result<void, StoreError> register_patient(DatabaseGuard& g) {
    patients::PatientInput input;
    input.name = person_name(rnd);
    input.sex = rnd.chance(500) ? Sex::Female : Sex::Male;
    input.age = patients::AgeInput{static_cast<std::uint32_t>(rnd.between(1, 90)), 0, 0};
    input.phone = "9" + digits(rnd, 9);
    // The input is checked against the local date of the simulated clock, so the clock must
    // already stand on the registration day. run sets it to 07:00 before registering anyone.
    auto checked = patients::check_patient_input(input, local_date_of_ms(clock.now_ms()));
    if (!checked) return std::unexpected(from_api(checked.error()));
    patient_ids.push_back(DV_TRY(patients::write_patient_rows(g, actor, std::nullopt, *checked)));
    // Also the counter that run compares with preset.patients to stop registering.
    ++summary.patients;
    return {};
  }

  // About five tests: sometimes a package, then single tests not yet on the order.
  std::vector<orders::OrderItem> draw_items(std::vector<billing::BillLine>& lines) {
    // items and lines grow together, one entry each per package or single test, so the bill
    // computed from lines matches the order written from items. The tests list must not be empty.
    std::vector<orders::OrderItem> items;
    std::set<std::size_t> taken;
    const auto wanted = static_cast<std::size_t>(rnd.between(1, 9));
    // chance works in parts per thousand, so about one order in four starts with a package. Its
    // members count towards wanted: a package of 5 with wanted at 3 leaves no room for single
    // tests.
    if (!packages.empty() && rnd.chance(250)) {
      const GenPackage& p = packages[rnd.below(packages.size())];
      items.push_back({"package", p.id});
      lines.push_back({p.name, p.price, p.gst});
      taken.insert(p.members.begin(), p.members.end());
    }
    // A test already taken costs an attempt and is drawn again. The limit of 40 ends the loop when
    // wanted can't be reached, as with 5 tests and wanted at 9. The first draw into an empty set
    // always succeeds, so an order has at least one item.
    for (int attempts = 0; taken.size() < wanted && attempts < 40; ++attempts) {
      const std::size_t t = rnd.below(tests.size());
      if (!taken.insert(t).second) continue;
      items.push_back({"test", tests[t].id});
      lines.push_back({tests[t].name, tests[t].price, tests[t].gst});
    }
    return items;
  }

  // Writes one order at time at and then plays out its later life through move_on. The clock is
  // set back here, because the order before may have pushed it hours or days ahead. patient_ids
  // must not be empty.
  Result<void, StoreError> book(DatabaseGuard& g, std::int64_t at, bool today, const std::string& prefix) {
    clock.set(at);
    std::vector<billing::BillLine> lines;
    orders::CreateOrderRequest req;
    // Regulars are the patients registered first: the opening stretch of patient_ids, up to
    // preset.regulars. Early in the run there may be fewer. The other branch draws from the whole
    // list, so it can pick a regular too.
    const std::size_t regulars = std::min(patient_ids.size(), static_cast<std::size_t>(preset.regulars));
    req.input.patient_id = regulars > 0 && rnd.chance(preset.regular_per_mille)
                               ? patient_ids[rnd.below(regulars)]
                               : patient_ids[rnd.below(patient_ids.size())];
    if (!referrers.empty() && rnd.chance(600)) req.input.referrer_id = referrers[rnd.below(referrers.size())];
    req.input.items = draw_items(lines);
    // The discount is a percentage of the subtotal, so the bill is computed once without it to
    // learn that subtotal and again below with it. A subtotal of 120,000 and a draw of 10 give a
    // discount of 12,000.
    const auto plain = DV_TRY(billing::compute_bill(lines, 0));
    if (rnd.chance(100)) {
      req.input.discount = plain.subtotal * rnd.between(5, 20) / 100;
      req.input.discount_reason = "Senior citizen";
    }
    const auto bill = DV_TRY(billing::compute_bill(lines, req.input.discount));
    const std::size_t pay = rnd.weighted({80, 12, 8});  // in full, half, nothing yet
    // A bill of zero gets no payment, whatever was drawn. Half is rounded down, so 94,501 is paid
    // as 47,250 and leaves 47,251 due. The mode is a drawn index cast to PaymentMode, which ties
    // the four weights to the order of that enum; the weight of 0 keeps the last one out.
    if (pay < 2 && bill.grand_total > 0) {
      req.input.payment = billing::PaymentInput{pay == 0 ? bill.grand_total : bill.grand_total / 2,
                                                static_cast<billing::PaymentMode>(rnd.weighted({5, 4, 1, 0})), ""};
    }
    req.date = local_date_of_ms(at);
    req.writer = actor.writer;
    req.now = at;
    req.invoice_prefix = prefix;
    const Uuid id = DV_TRY(orders::write_new_order(g, req));
    ++summary.orders;
    // move_on needs the amount paid as a plain number, so an order without a payment passes 0. It
    // later takes total minus paid as the amount due.
    return move_on(g, id, at, today, bill.grand_total, req.input.payment ? req.input.payment->amount : 0);
  }

  Result<void, StoreError> update_order(DatabaseGuard& g, const Uuid& id, const storage::Columns& cols) {
    return storage::update_row(g, Table::orders, actor.writer, id, std::nullopt, cols);
  }

  Result<void, StoreError> audit(DatabaseGuard& g, std::string_view action, const Uuid& order_id, json::Value detail) {
    return storage::append_audit(g, actor.user_id, action, order_entity(order_id), std::move(detail));
  }

  // The order's tubes: collected when testing starts, or (a few, on orders
  // then cancelled) rejected.
  Result<void, StoreError> handle_samples(DatabaseGuard& g, const Uuid& order_id, std::int64_t at, bool reject) {
    // The tubes are read into vectors and the statement's scope is closed before any row changes,
    // so samples isn't updated while a query on it is still open. types runs parallel to tubes. An
    // order without tubes passes through with nothing written, even when reject is set.
    std::vector<std::pair<Uuid, std::int64_t>> tubes;
    std::vector<std::string> types;
    {
      auto st = DV_TRY(g.conn().prepare_cached(
          "SELECT id, version, sample_type FROM samples WHERE order_id = ?1 AND deleted_at IS NULL ORDER BY sample_no"));
      DV_TRY(st.bind(1, order_id));
      while (DV_TRY(st.step())) {
        tubes.emplace_back(DV_TRY(db::get_uuid(st, 0)), DV_TRY(st.get_int(1)));
        types.push_back(DV_TRY(st.get_text(2)));
      }
    }
    for (std::size_t i = 0; i < tubes.size(); ++i) {
      const auto& [id, version] = tubes[i];
      json::Value detail(json::Object{});
      if (reject) {
        const std::string reason = "Haemolysed sample";
        DV_TRY(orders::update_sample_collection(g, actor, id, version, "rejected", std::nullopt, reason));
        detail.set("reason", reason);
        detail.set("type", types[i]);
        DV_TRY(storage::append_audit(g, actor.user_id, "samples.reject", storage::AuditEntity{Table::samples, id}, std::move(detail)));
        return {};  // the first tube is enough to turn the patient away
      }
      DV_TRY(orders::update_sample_collection(g, actor, id, version, "collected", at, std::nullopt));
      detail.set("after_results", false);
      detail.set("type", types[i]);
      DV_TRY(storage::append_audit(g, actor.user_id, "samples.collect", storage::AuditEntity{Table::samples, id}, std::move(detail)));
    }
    return {};
  }

  // Moves the clock to the refund's own time first, so callers must pass a time that is not before
  // the order's earlier steps. The invoice row itself is left alone; the refund is a payment row
  // of its own kind.
  Result<void, StoreError> refund(DatabaseGuard& g, const Uuid& order_id, const Uuid& invoice_id, std::int64_t amount,
                                  billing::PaymentMode mode, const std::string& reason, std::int64_t at) {
    clock.set(at);
    DV_TRY(billing::insert_payment(g, actor.writer, invoice_id, "refund", amount, mode, "", reason, at));
    json::Value detail(json::Object{});
    detail.set("amount", amount);
    detail.set("reason", reason);
    return audit(g, "billing.refund", order_id, std::move(detail));
  }

  // What happens to the order after booking: today's stay in queue or
  // testing; earlier ones are cancelled (a few, some after a rejected tube)
  // or completed and mostly handed over, with dues paid later, refunds,
  // cancelled package members and outsourced tests among them. Each step
  // leaves the audit entry its command writes.
  Result<void, StoreError> move_on(DatabaseGuard& g, const Uuid& id, std::int64_t at, bool today,
                                   std::int64_t total, std::int64_t paid) {
    // Half an hour after booking. An order booked at 10:00 starts testing at 10:30; if it is
    // cancelled instead, that happens at 10:15 and any money goes back at 11:00.
    const std::int64_t started = at + kHourMs / 2;
    if (today) {
      if (rnd.chance(500)) {
        clock.set(started);
        DV_TRY(handle_samples(g, id, started, false));
        DV_TRY(update_order(g, id, {{"status", "testing"}, {"testing_started_at", started}}));
        DV_TRY(audit(g, "orders.start_testing", id, json::Object{{"from", json::Value("queue")}, {"to", json::Value("testing")}}));
      }
      return {};
    }
    const Uuid invoice_id = DV_TRY(invoice_of(g, id));
    // About 2 % of past orders end here, before testing starts, and half of those have a tube
    // rejected first. The whole amount paid is returned, and an order with nothing paid gets no
    // refund row.
    if (rnd.chance(20)) {
      clock.set(at + kHourMs / 4);
      const bool rejected = rnd.chance(500);
      if (rejected) DV_TRY(handle_samples(g, id, at, true));
      const std::string reason = rejected ? "Sample rejected, patient left" : "Patient left without sample";
      DV_TRY(update_order(g, id, {{"status", "cancelled"}, {"cancel_reason", reason}}));
      DV_TRY(audit(g, "orders.cancel", id, json::Object{{"from", json::Value("queue")}, {"to", json::Value("cancelled")}}));
      if (paid > 0) DV_TRY(refund(g, id, invoice_id, paid, billing::PaymentMode::cash, "Order cancelled", at + kHourMs));
      return {};
    }
    clock.set(started);
    DV_TRY(handle_samples(g, id, started, false));
    DV_TRY(update_order(g, id, {{"status", "testing"}, {"testing_started_at", started}}));
    DV_TRY(audit(g, "orders.start_testing", id, json::Object{{"from", json::Value("queue")}, {"to", json::Value("testing")}}));
    // This runs before outsourcing, whose query skips cancelled tests, so the test just cancelled
    // can't be the one sent out. The two draws are separate, and one order can have both.
    if (rnd.chance(30)) DV_TRY(cancel_package_member(g, id, started));
    if (rnd.chance(30)) {
      auto st = DV_TRY(g.conn().prepare_cached(
          "SELECT id FROM order_tests WHERE order_id = ?1 AND cancelled_at IS NULL ORDER BY position LIMIT 1"));
      DV_TRY(st.bind(1, id));
      if (DV_TRY(st.step())) {
        const Uuid ot = DV_TRY(db::get_uuid(st, 0));
        // Ends the read of order_tests before the same table is updated. The id was copied out
        // above, so it stays valid.
        st.reset();
        clock.set(started + kHourMs / 2);
        DV_TRY(storage::update_row(g, Table::order_tests, actor.writer, ot, std::nullopt,
                                   {{"outsourced_to", kOutsideLab}, {"outsourced_at", started + kHourMs / 2}}));
        DV_TRY(audit(g, "orders.outsource", id,
                     json::Object{{"lab", json::Value(kOutsideLab)}, {"tests", json::Value(std::int64_t{1})}}));
      }
    }
    const std::int64_t completed = started + rnd.between(1, 8) * kHourMs;
    clock.set(completed);
    // The hook takes over completion and receives the clock, which it may move on. Without a hook
    // the order is marked completed directly, with no results written here.
    if (hooks.complete) {
      DV_TRY(hooks.complete(g, Staff{actor, pathologist, clock}, id, completed));
    } else {
      DV_TRY(update_order(g, id, {{"status", "completed"}, {"completed_at", completed}, {"tested_by", actor.user_id}}));
    }
    if (rnd.chance(900)) {
      // Counted from the later of the clock and the completion time, so the handover can't come
      // before work the hook dated after completed.
      const std::int64_t delivered = std::max(clock.now_ms(), completed) + rnd.between(1, 30) * kHourMs;
      clock.set(delivered);
      const std::int64_t due = total - paid;
      json::Value detail(json::Object{});
      // An order paid in full skips both branches without using up a draw. Where something is due,
      // about 70 % pay it at handover; the rest leave with the debt and a note, on the order and
      // in the audit detail alike.
      if (due > 0 && rnd.chance(700)) {
        DV_TRY(billing::insert_payment(g, actor.writer, invoice_id, "payment", due, billing::PaymentMode::cash, "",
                                       "", delivered));
        DV_TRY(update_order(g, id, {{"delivered_at", delivered}}));
      } else if (due > 0) {
        const std::string note = "Will pay on next visit";
        DV_TRY(update_order(g, id, {{"delivered_at", delivered}, {"handover_due", due}, {"handover_note", note}}));
        detail.set("due", due);
        detail.set("reason", note);
      } else {
        DV_TRY(update_order(g, id, {{"delivered_at", delivered}}));
      }
      DV_TRY(audit(g, "orders.delivered", id, std::move(detail)));
    }
    // Roughly 1 % of the orders with a payment get a tenth of it back: 94,400 gives 9,440, and the
    // minimum of 1 avoids a refund of zero for amounts under 10. An order not handed over is
    // refunded at least an hour after completion; after a handover the clock may already be later.
    if (paid > 0 && rnd.chance(10)) {
      DV_TRY(refund(g, id, invoice_id, std::max<std::int64_t>(1, paid / 10), billing::PaymentMode::upi,
                    "Charged twice by mistake", std::max(clock.now_ms(), completed + kHourMs)));
    }
    return {};
  }

  // Reads back the invoice that write_new_order made, inside the same open transaction. If there
  // is none, the error ends the whole run.
  Result<Uuid, StoreError> invoice_of(DatabaseGuard& g, const Uuid& order_id) {
    auto st = DV_TRY(g.conn().prepare_cached("SELECT id FROM invoices WHERE order_id = ?1 AND deleted_at IS NULL"));
    DV_TRY(st.bind(1, order_id));
    if (!DV_TRY(st.step())) return std::unexpected(StoreError::not_found("invoice"));
    return DV_TRY(db::get_uuid(st, 0));
  }

  // The last member of a package line: the bill stays as it was.
  Result<void, StoreError> cancel_package_member(DatabaseGuard& g, const Uuid& order_id, std::int64_t at) {
    auto st = DV_TRY(g.conn().prepare_cached(
        "SELECT ot.id FROM order_tests ot JOIN order_lines l ON l.id = ot.line_id "
        "WHERE ot.order_id = ?1 AND l.kind = 'package' ORDER BY ot.position DESC LIMIT 1"));
    DV_TRY(st.bind(1, order_id));
    // An order without a package line is left unchanged and counts as success, so move_on can call
    // this for any order.
    if (!DV_TRY(st.step())) return {};
    const Uuid ot = DV_TRY(db::get_uuid(st, 0));
    // Closes the query on order_tests before the row it found is updated.
    st.reset();
    const std::string reason = "Sample insufficient";
    DV_TRY(storage::update_row(g, Table::order_tests, actor.writer, ot, std::nullopt,
                               {{"cancelled_at", at + kHourMs / 4},
                                {"cancelled_by", actor.user_id},
                                {"cancel_reason", reason}}));
    json::Value detail(json::Object{});
    detail.set("reason", reason);
    return audit(g, "orders.cancel_test", order_id, std::move(detail));
  }

  // Setup first, then one pass per day, then the totals. The catalogue is dated the day before the
  // first booking, so tests and prices exist before any order uses them.
  Result<void, StoreError> run() {
    // The generator is the only user of the database: one hold for the whole
    // run, and one page cache that stays warm from day to day.
    auto g = DV_TRY(lock(db));
    // Both settings are changed before the first transaction, as SQLite does not allow it inside
    // one. Without a journal there is nothing to roll back to, so a run that stops with an error
    // leaves a file to discard, not one to resume.
    DV_TRY(g.conn().exec("PRAGMA synchronous = OFF"));
    DV_TRY(g.conn().exec("PRAGMA journal_mode = OFF"));
    // The cache size is 2048 * 1024 KiB, which is 2 GiB, so the machine needs that much memory to
    // spare.
    storage::BulkWrite bulk(g.conn(), "main", kRunPageCacheKiB);
    clock.set(preset.first_day_ms - kDayMs);
    DV_TRY(catalogue(g));
    // Nobody edits the catalogue from here on: bookings and result entry
    // read each test and parameter once.
    catalog::CatalogueMemo memo;
    // Widened to 64 bits before multiplying. It is the expected number of orders, since a day's
    // real count varies, and it sets the registration odds below.
    const std::int64_t total_orders = static_cast<std::int64_t>(preset.days) * preset.orders_per_day;
    std::optional<storage::Transaction> tx;
    for (int day = 0; day < preset.days; ++day) {
      const std::int64_t day_start = preset.first_day_ms + day * kDayMs;
      const bool today = day == preset.days - 1;
      // Between 80 % and 120 % of the usual load: 300 orders a day gives a range from 240 to 360.
      // For very small presets n can be 0; then neither loop runs and the division by n is never
      // reached.
      const auto n = static_cast<int>(rnd.between(preset.orders_per_day * 8 / 10, preset.orders_per_day * 12 / 10));
      // New patients register before their visit, then the day's bookings
      // and all that follows them. A transaction holds several days: the
      // index pages a day touches are mostly the ones the next day touches
      // again, and each is then encrypted and written once, not daily.
      if (!tx) tx.emplace(DV_TRY(storage::Transaction::begin(g)));
      clock.set(day_start + 7 * kHourMs);
      for (int i = 0; i < n; ++i) {
        // Each booking slot registers someone with odds of patients to total orders, which spreads
        // registrations over the run: 500,000 in 547,800 is about 274 on a day of 300. With nobody
        // on file yet one is always needed, because book must have a patient to pick. The check
        // below stops at preset.patients, which must be at least 1.
        const bool need = patient_ids.empty() ||
                          rnd.below(static_cast<std::uint64_t>(total_orders)) < static_cast<std::uint64_t>(preset.patients);
        if (need && summary.patients < preset.patients) DV_TRY(register_patient(g));
      }
      for (int i = 0; i < n; ++i) {
        // Spreads bookings evenly from 08:00 over 12 hours. With n at 300 the step is 144,000 ms,
        // or 2.4 minutes, and the last order falls at 19:57:36. The division rounds down, so no
        // booking reaches 20:00.
        DV_TRY(book(g, day_start + 8 * kHourMs + i * (12 * kHourMs / n), today, "QM"));
      }
      // Commits after every tenth day and after the last one, so a shorter final batch isn't left
      // open: 25 days commit after days 10, 20 and 25. Resetting tx makes the next day begin a new
      // transaction.
      if ((day + 1) % kDaysPerTransaction == 0 || day + 1 == preset.days) {
        DV_TRY(tx->commit());
        tx.reset();
      }
      if (hooks.day_done) hooks.day_done(day, summary.orders);
    }
    // Placed after the last commit, since the journal mode can't change inside a transaction.
    DV_TRY(g.conn().exec("PRAGMA journal_mode = WAL"));
    // count(*) without grouping always returns one row, so the value is read without checking
    // whether step found one.
    auto count = [&](const char* sql) -> Result<std::int64_t, StoreError> {
      auto st = DV_TRY(g.conn().prepare(sql));
      DV_TRY(st.step());
      return DV_TRY(st.get_int(0));
    };
    summary.order_tests = DV_TRY(count("SELECT count(*) FROM order_tests"));
    summary.results = DV_TRY(count("SELECT count(*) FROM results"));
    summary.digest = DV_TRY(business_digest(g));
    return {};
  }
};

// The user id goes into both the actor and its writer identity. The two must agree, or rows and
// audit entries would name different users for one action.
auth::Actor actor_of(const storage::WriterIdentity& system, const Uuid& user, auth::Role role) {
  auth::Actor a;
  a.writer = system;
  a.writer.user_id = user;
  a.user_id = user;
  a.role = role;
  return a;
}

// Finds the owner that store_setup has just written; a missing user comes back as an error, not as
// an empty id.
Result<Uuid, StoreError> user_id_of(DatabaseGuard& g, std::string_view username) {
  auto st = DV_TRY(g.conn().prepare("SELECT id FROM users WHERE username = ?1"));
  DV_TRY(st.bind(1, username));
  if (!DV_TRY(st.step())) return std::unexpected(StoreError::not_found("user"));
  return DV_TRY(db::get_uuid(st, 0));
}

}  // namespace

Preset small_preset() { return Preset{}; }

// 1,826 days are five years including one leap day (4 * 365 + 366), and 300 orders a day make
// 547,800 in all. The first day is midnight at UTC+5:30.
Preset full_preset() {
  Preset p;
  p.days = 1826;
  p.orders_per_day = 300;
  p.patients = 500'000;
  p.referrers = 1'500;
  p.tests = 300;
  p.parameters_per_test = 8;
  p.packages = 30;
  p.regulars = 500;
  p.first_day_ms = 1'640'975'400'000;  // 1 January 2022 at the lab
  return p;
}

// Cuts a preset down to fewer days while keeping the load per day and the catalogue as they are. A
// count of days that is zero, negative or not below the preset's own returns it unchanged.
Preset shortened(Preset p, int days) {
  if (days <= 0 || days >= p.days) return p;
  // Scales in 64 bits, rounds down and never goes below 1: 500,000 patients cut from 1,826 to 365
  // days become 99,945. The lambda sees p by reference, so p.days must be replaced only after both
  // calls, or it would divide by the new length.
  auto scale = [&](int n) { return std::max(1, static_cast<int>(static_cast<std::int64_t>(n) * days / p.days)); };
  p.patients = scale(p.patients);
  p.regulars = scale(p.regulars);
  p.days = days;
  return p;
}

// Order matters: migrations before any lock, the device identity before the first-run records, and
// both users before run. If an early step fails, the futures from std::async wait for their
// hashing to finish as they are destroyed, so the return can be delayed.
Result<Summary, StoreError> generate(const std::filesystem::path& db_file, std::span<const std::uint8_t, 32> key,
                                     const Preset& preset, std::uint64_t seed, ManualClock& clock,
                                     const Hooks& hooks) {
  // The two slow hashes of the first run (the owner's password, the backup
  // keys' password) need nothing from the database: they run beside the
  // migrations.
  auto hashing = std::async(std::launch::async, [] { return auth::hash_password(kPassword); });
  auto keying = std::async(std::launch::async, [] { return backup::create_backup_keys(kBackupPassword, crypto::kBackupKdf); });
  clock.set(preset.first_day_ms - kDayMs);
  auto conn = DV_TRY(storage::open_database(db_file, key));
  DV_TRY(storage::run_migrations(conn, db_file.parent_path(), db_file, key, clock));
  storage::Database db(std::move(conn), clock);
  storage::WriterIdentity system;
  {
    // Held only for this block, as are the guards further down: run takes its own lock and keeps
    // it to the end.
    auto g = DV_TRY(lock(db));
    auto device = storage::ensure_device_identity(g);
    if (!device) return std::unexpected(StoreError::sqlite(device.error().message));
    system = storage::WriterIdentity::of(*device);
  }
  // Filled by position, so a field added to Generator has to be added here at the same place. The
  // actors are still blank and are set once both users exist.
  Generator gen{preset, SeededRandom(seed), clock, hooks, db, {}, {}, {}, {}, {}, {}, {}};
  {
    // As the program's first run: the owner, the settings and the backup
    // keys; then a pathologist who verifies.
    auto hash = hashing.get();
    if (!hash) return std::unexpected(StoreError::sqlite("the password could not be hashed"));
    auto keys = keying.get();
    if (!keys) return std::unexpected(StoreError::sqlite("backup keys could not be made"));
    settings::LabSettings lab = settings::default_lab_settings();
    lab.lab_name = "Datagen Diagnostics";
    // One hash serves both accounts, so the owner and the pathologist share a password and the
    // slow hashing is done once.
    const setup::SetupRecords records{system, std::string(kUser), "Lab Admin", *hash, lab, keys->keys};
    auto g = DV_TRY(lock(db));
    DV_TRY(setup::store_setup(g, records));
    const Uuid owner = DV_TRY(user_id_of(g, kUser));
    auto tx = DV_TRY(storage::Transaction::begin(g));
    auth::NewUser doctor{"pathologist", "Dr Meena Iyer", auth::Role::pathologist, {}, *hash, false, "MD Pathology",
                         "KMC 40213", false};
    const Uuid doctor_id = DV_TRY(auth::insert_user(g, system, doctor));
    DV_TRY(tx.commit());
    gen.actor = actor_of(system, owner, auth::Role::admin);
    gen.pathologist = actor_of(system, doctor_id, auth::Role::pathologist);
  }
  DV_TRY(gen.run());
  return gen.summary;
}

// Turns each order, with its patient number, samples, results, reports, bill and payments, into
// one text line and hashes the lines in order_no order with SHA-256. Row ids are not part of the
// text, and a report snapshot counts only by its length. IFNULL is needed because in SQL a single
// NULL makes the whole joined string NULL. An order without an invoice is left out by the join.
Result<std::string, StoreError> business_digest(DatabaseGuard& g) {
  auto st = DV_TRY(g.conn().prepare(
      "SELECT o.order_no || '|' || o.status || '|' || o.ordered_at || '|' || IFNULL(o.completed_at, '') || '|' || "
      "IFNULL(o.delivered_at, '') || '|' || IFNULL(o.handover_due, '') || '|' || p.patient_no || '|' || "
      "IFNULL(o.verified_at, '') || '|' || o.report_version || '|' || "
      "IFNULL((SELECT group_concat(s.sample_no || ':' || s.status || ':' || IFNULL(s.collected_at, ''), ',' ORDER BY s.sample_no) "
      "FROM samples s WHERE s.order_id = o.id), '') || '|' || "
      "IFNULL((SELECT group_concat(r.position || ':' || r.value || ':' || r.flag || ':' || r.source || ':' || "
      "r.delta_alert, ',' ORDER BY r.position) FROM results r WHERE r.order_id = o.id), '') || '|' || "
      "IFNULL((SELECT group_concat(v.report_no || ':' || IFNULL(v.reason, '') || ':' || length(v.snapshot), ',' ORDER BY v.report_no) "
      "FROM report_versions v WHERE v.order_id = o.id), '') || '|' || "
      "i.invoice_no || '|' || i.subtotal || '|' || i.discount || '|' || i.gst || '|' || i.grand_total || '|' || "
      "(SELECT group_concat(t.code || ':' || ot.position || ':' || IFNULL(ot.cancelled_at, '') || ':' || "
      "IFNULL(ot.outsourced_to, ''), ',') FROM order_tests ot JOIN tests t ON t.id = ot.test_id "
      "WHERE ot.order_id = o.id) || '|' || "
      "IFNULL((SELECT group_concat(y.kind || ':' || y.amount || ':' || y.mode || ':' || y.at, ',') "
      "FROM payments y WHERE y.invoice_id = i.id), '') "
      "FROM orders o JOIN patients p ON p.id = o.patient_id JOIN invoices i ON i.order_id = o.id "
      "ORDER BY o.order_no"));
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  while (true) {
    // The error is handled by hand here, since returning through DV_TRY would skip freeing the
    // digest context.
    auto more = st.step();
    if (!more) {
      EVP_MD_CTX_free(ctx);
      return std::unexpected(StoreError(more.error()));
    }
    if (!*more) break;
    // The newline marks where an order ends, so text moving from one line to the next still
    // changes the hash.
    const std::string line = st.column_text(0) + "\n";
    EVP_DigestUpdate(ctx, line.data(), line.size());
  }
  unsigned char md[32];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Two characters a byte, high half first: 0xa7 becomes "a7", and the 32 bytes give 64
  // characters.
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// Any file at target is deleted first, so the export creates its tables in an empty database and
// doesn't collide with old ones. A missing file is fine, but a removal that fails throws instead
// of returning a StoreError. Call it outside a transaction, where SQLite would refuse the
// synchronous setting.
Result<void, StoreError> write_plain_copy(DatabaseGuard& g, const std::filesystem::path& target) {
  std::filesystem::remove(target);
  DV_TRY(g.conn().exec("ATTACH DATABASE " + db::quote_literal(target.string()) + " AS plain KEY ''"));
  // A new file that is thrown away when the copy fails: no journal, no
  // syncs, and a cache for the indexes built at the end of the copy.
  auto exported = g.conn().exec("PRAGMA plain.journal_mode = OFF");
  // Each step runs only if the ones before it worked, so exported ends up holding the first
  // failure. The negative cache size is in KiB: 262,144 KiB is 256 MiB.
  if (exported) exported = g.conn().exec("PRAGMA plain.synchronous = OFF");
  if (exported) exported = g.conn().exec("PRAGMA plain.cache_size = -262144");
  if (exported) exported = g.conn().exec("SELECT sqlcipher_export('plain')");
  // Runs even after a failed copy, so that the connection isn't left with plain attached and a
  // later call can use the name again. The copy's error is returned ahead of one from detaching,
  // and a partial file stays at target.
  auto detached = g.conn().exec("DETACH DATABASE plain");
  DV_TRY(exported);
  DV_TRY(detached);
  return {};
}

}  // namespace dv::datagen
