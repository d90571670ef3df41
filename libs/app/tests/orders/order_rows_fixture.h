/*
 * Writes rows one at a time into a service state and hands back the new ids, which later calls
 * take as references. That fixes the order of calls: tests, patients and referrers first, then
 * orders, then their invoices and tubes, then payments. Columns that a helper has no argument for
 * get fixed values, so a test spells out just what it is about.
 */
#pragma once
// A service state with orders written straight through the store's row
// writers, so the board and the lists can be read against any shape of
// order (cancelled tests, outsourced ones, critical results, invoices,
// payments, tubes) without the booking rules in the way.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"
#include "services_fixture.h"

namespace dv::orders::testing {

using storage::Table;

// A day in milliseconds, 24 * 60 * 60 * 1000. kT0 below is 18:30 UTC on 9 March, which is midnight
// at an offset of +05:30.
inline constexpr std::int64_t kDay = 86'400'000;
// The lab's midnight starting 2024-03-10.
inline constexpr std::int64_t kT0 = 1'710'009'000'000;

struct OrderSpec {
  std::string order_no;
  Uuid patient;
  std::int64_t ordered_at = 0;
  std::string status = "queue";
  std::optional<Uuid> referrer;
  std::optional<std::int64_t> testing_started_at;
  std::optional<std::int64_t> delivered_at;
  std::optional<std::string> handover_note;
};

struct TestSpec {
  Uuid test;
  bool cancelled = false;
  bool outsourced = false;
  std::optional<std::string> flag;  // one result row with this flag
};

class OrderRowsState : public app::testing::ServiceState {
 public:
  // Adds one numeric parameter along with the test and remembers the pair, because a result row
  // names a parameter and add_order looks it up there.
  Uuid add_test(std::string code, std::string name, std::int64_t tat_minutes) {
    Uuid id = new_uuid_v7();
    write(Table::tests, id, {{"code", code}, {"name", name}, {"price", 10000}, {"tat_minutes", tat_minutes}});
    Uuid param = new_uuid_v7();
    write(Table::test_parameters, param,
          {{"test_id", id}, {"position", 1}, {"name", name}, {"result_kind", "numeric"}});
    parameter_of_.emplace_back(id, param);
    return id;
  }

  Uuid add_patient(std::string no, std::string name, std::string phone = "", std::string whatsapp = "",
                   std::int64_t age_days = 10950) {
    Uuid id = new_uuid_v7();
    write(Table::patients, id,
          {{"patient_no", no}, {"name", name}, {"sex", "female"}, {"age_days", age_days},
           {"age_recorded_on", "2024-03-10"}, {"phone", phone}, {"whatsapp", whatsapp}});
    return id;
  }

  Uuid add_referrer(std::string name) {
    Uuid id = new_uuid_v7();
    write(Table::referrers, id, {{"name", name}});
    return id;
  }

  // Puts one order line under all the tests, with the order's own id as its ref_id, so the line
  // says nothing of what was booked. A cancelled test gets the order's time as cancelled_at. A
  // flag adds a result even when the test is cancelled, which lets the list tests prove that such
  // results are ignored.
  Uuid add_order(const OrderSpec& o, const std::vector<TestSpec>& tests = {}) {
    Uuid id = new_uuid_v7();
    write(Table::orders, id,
          {{"order_no", o.order_no}, {"patient_id", o.patient}, {"referrer_id", o.referrer},
           {"ordered_at", o.ordered_at}, {"status", o.status}, {"testing_started_at", o.testing_started_at},
           {"delivered_at", o.delivered_at}, {"handover_note", o.handover_note}});
    Uuid line = new_uuid_v7();
    write(Table::order_lines, line,
          {{"order_id", id}, {"kind", "test"}, {"ref_id", id}, {"description", "line"}, {"price", 0}});
    std::int64_t position = 0;
    for (const auto& t : tests) {
      Uuid ot = new_uuid_v7();
      write(Table::order_tests, ot,
            {{"order_id", id}, {"line_id", line}, {"test_id", t.test}, {"position", ++position},
             {"cancelled_at", t.cancelled ? std::optional<std::int64_t>(o.ordered_at) : std::nullopt},
             {"outsourced_to", t.outsourced ? std::optional<std::string>("Outside Lab") : std::nullopt}});
      if (t.flag) {
        write(Table::results, new_uuid_v7(),
              {{"order_id", id}, {"order_test_id", ot}, {"parameter_id", parameter(t.test)}, {"position", position},
               {"flag", *t.flag}});
      }
    }
    return id;
  }

  // With no discount and no tax, subtotal, taxable and grand total are the same amount. The number
  // is built from the new id, so two invoices do not clash.
  Uuid add_invoice(const Uuid& order, std::int64_t grand_total) {
    Uuid id = new_uuid_v7();
    write(Table::invoices, id,
          {{"invoice_no", "INV/" + id.to_string()}, {"order_id", order}, {"fy", "2324"}, {"issued_at", 0},
           {"subtotal", grand_total}, {"discount", 0}, {"taxable", grand_total}, {"gst", 0},
           {"grand_total", grand_total}, {"lines", "[]"}});
    return id;
  }

  void add_payment(const Uuid& invoice, std::string kind, std::int64_t amount) {
    write(Table::payments, new_uuid_v7(),
          {{"invoice_id", invoice}, {"kind", kind}, {"amount", amount}, {"mode", "cash"}, {"at", 0}});
  }

  Uuid add_sample(const Uuid& order, std::string sample_no) {
    Uuid id = new_uuid_v7();
    write(Table::samples, id,
          {{"sample_no", sample_no}, {"order_id", order}, {"sample_type", "Blood"}, {"status", "pending"}});
    return id;
  }

  // ASSERT_TRUE returns from the function it stands in, so that function has to return void. After
  // a failed insert the add methods still return their id, with no row behind it, and the test
  // goes on with the failure recorded.
  void write(Table table, const Uuid& id, const storage::Columns& columns) {
    auto g = lock();
    auto r = storage::insert_row(g, table, app->identity, id, columns);
    ASSERT_TRUE(r) << table.name() << ": " << display(r.error());
  }

 private:
  // A test that was not added through add_test of this same object gives a default Uuid.
  Uuid parameter(const Uuid& test) const {
    for (const auto& [t, p] : parameter_of_) {
      if (t == test) return p;
    }
    return {};
  }
  std::vector<std::pair<Uuid, Uuid>> parameter_of_;
};

}  // namespace dv::orders::testing
