/*
 * Builds the state that booking tests start from. The tests and the package go through the
 * catalogue's own save operations, the patient is inserted as a bare row, and order_of and book
 * then turn a list of items into a booking under the admin's token. The constructor's steps depend
 * on each other: the user must exist before the sign-in, and the package needs the ids of its
 * tests.
 */
#pragma once
// A service state with a signed-in admin, a small catalogue (two serum tests,
// one plasma test, a package of two of them) and one registered patient.
#include <string>

#include "dv/app/catalog/catalog_save.h"
#include "dv/app/orders/create_order.h"
#include "dv/storage/row_writer.h"
#include "services_fixture.h"

namespace dv::orders::testing {

using app::testing::ServiceState;

// 31 March 2026, 19:00 UTC: already 1 April at the lab (+05:30), the first
// day of the financial year 2627.
inline constexpr std::int64_t kAprilFirstLocal = 1'774'983'600'000;

struct OrdersState : ServiceState {
  std::string token;
  Uuid glucose, cholesterol, triglycerides, lipid_panel, patient;

  OrdersState() {
    clock.set(kAprilFirstLocal);
    add_user("admin", auth::Role::admin);
    token = sign_in("admin");
    glucose = add_test("Glucose", "Serum", 10000, 1800, {"mg/dL"});
    // Differs from glucose's sample type by the blanks alone, and triglycerides below gives none
    // at all.
    cholesterol = add_test("Cholesterol", " Serum ", 8000, 500, {"mg/dL", "mmol/L"});
    triglycerides = add_test("Triglycerides", "", 7000, 500, {"mg/dL"});
    // Priced at 20000 where its two tests add up to 15000, so a total shows which of the two was
    // charged.
    lipid_panel = add_package("Lipid panel", 20000, 500, {cholesterol, triglycerides});
    patient = add_patient("Asha Verma");
  }

  // Makes one numeric parameter for each unit, numbered from 1: cholesterol gets Cholesterol 1 in
  // mg/dL and Cholesterol 2 in mmol/L, both with the range 70 to 110. EXPECT is used because
  // ASSERT cannot stand in a function that returns a value; a failed save is recorded and gives a
  // default id.
  Uuid add_test(std::string name, std::string sample_type, std::int64_t price, std::uint32_t gst,
                std::vector<std::string> units, std::uint32_t tat = 60) {
    catalog::TestSave save;
    save.test.name = name;
    save.test.category = "Biochemistry";
    save.test.sample_type = std::move(sample_type);
    save.test.price = price;
    save.test.gst_rate_bp = gst;
    save.test.tat_minutes = tat;
    for (std::size_t i = 0; i < units.size(); ++i) {
      catalog::ParameterInput p;
      p.name = name + " " + std::to_string(i + 1);
      p.unit = units[i];
      p.result_kind = catalog::NumericKind{1};
      catalog::RefRange band;
      band.low = 70.0;
      band.high = 110.0;
      p.ranges.push_back(band);
      save.parameters.push_back(std::move(p));
    }
    auto id = catalog::run_save_test(app->db, app->identity, std::move(save));
    EXPECT_TRUE(id) << (id ? "" : id.error().message);
    return id.value_or(Uuid{});
  }

  Uuid add_package(std::string name, std::int64_t price, std::uint32_t gst, std::vector<Uuid> tests) {
    catalog::PackageInput p;
    p.name = std::move(name);
    p.price = price;
    p.gst_rate_bp = gst;
    p.test_ids = std::move(tests);
    auto id = catalog::run_save_package(app->db, app->identity, std::nullopt, std::move(p));
    EXPECT_TRUE(id) << (id ? "" : id.error().message);
    return id.value_or(Uuid{});
  }

  Uuid add_patient(std::string name) {
    auto g = lock();
    const Uuid id = new_uuid_v7();
    // The patient number takes the tail of the id: a version 7 id begins with the time, so ids
    // made close together differ mainly towards the end.
    storage::insert_row(g, storage::Table::patients, app->identity, id,
                        {{"patient_no", "P" + id.to_string().substr(30)},
                         {"name", std::move(name)},
                         {"sex", "female"},
                         {"age_days", 10950},
                         {"age_recorded_on", "2026-03-22"},
                         {"phone", "9876543210"}})
        .value();
    return id;
  }

  CreateOrder order_of(std::vector<OrderItem> items, std::int64_t discount = 0) {
    CreateOrder in;
    in.patient_id = patient;
    in.items = std::move(items);
    in.discount = discount;
    return in;
  }

  Result<OrderDetail> book(CreateOrder in) { return create_order(*app, token, std::move(in)); }
};

inline OrderItem test_item(const Uuid& id) { return {"test", id}; }
inline OrderItem package_item(const Uuid& id) { return {"package", id}; }

}  // namespace dv::orders::testing
