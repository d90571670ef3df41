/*
 * Drives result entry through the service calls, for test fixtures that derive from it. A test
 * books an order, builds a sheet from the returned detail, saves it, and builds the next sheet
 * from the detail that the save returned, because the order version travels in it. Failures in
 * booking or loading are reported here, while a save's outcome goes back unchecked so that tests
 * can examine refusals.
 */
#pragma once
// A service state with the starter catalogue, an admin, a pathologist and a
// technician signed in, and a man of 40 years; helpers book an order of
// catalogue tests and build result sheets by parameter name.
#include <map>
#include <string>

#include "dv/app/catalog/starter_catalog.h"
#include "dv/app/orders/create_order.h"
#include "dv/app/results/save_results.h"
#include "dv/storage/row_writer.h"
#include "services_fixture.h"

namespace dv::results::testing {

using app::testing::ServiceState;

struct ResultsState : ServiceState {
  // These hold the session tokens returned by sign_in, not user names.
  std::string admin, pathologist, technician;
  Uuid patient;

  ResultsState() {
    add_user("admin", auth::Role::admin);
    add_user("path", auth::Role::pathologist);
    add_user("tech", auth::Role::technician);
    admin = sign_in("admin");
    pathologist = sign_in("path");
    technician = sign_in("tech");
    EXPECT_TRUE(catalog::run_seed_catalog(app->db, app->identity));
    patient = add_patient("Ravi Kumar", "male", 40 * 365);
  }

  Uuid add_patient(std::string name, std::string sex, std::int64_t age_days) {
    auto g = lock();
    const Uuid id = new_uuid_v7();
    // The patient number takes the last six of the id's 36 characters. The leading ones encode the
    // time, so they could be equal for patients added close together.
    storage::insert_row(g, storage::Table::patients, app->identity, id,
                        {{"patient_no", "P" + id.to_string().substr(30)},
                         {"name", std::move(name)},
                         {"sex", std::move(sex)},
                         {"age_days", age_days},
                         {"age_recorded_on", local_date_of_ms(clock.now_ms()).to_string()},
                         {"phone", ""}})
        .value();
    return id;
  }

  Uuid test_id(const std::string& code) {
    return Uuid::parse(one("SELECT id FROM tests WHERE code = '" + code + "'").value()).value();
  }

  // The admin places the order whichever role the test goes on to use; without a given patient it
  // is for the default one.
  orders::OrderDetail book(std::vector<std::string> codes, std::optional<Uuid> who = std::nullopt) {
    orders::CreateOrder in;
    in.patient_id = who.value_or(patient);
    for (const auto& c : codes) in.items.push_back({"test", test_id(c)});
    auto d = orders::create_order(*app, admin, std::move(in));
    EXPECT_TRUE(d) << (d ? "" : d.error().message);
    return *d;
  }

  orders::OrderDetail detail(const Uuid& order_id) {
    auto d = orders::load_order_detail(*app, order_id);
    EXPECT_TRUE(d) << (d ? "" : d.error().message);
    return *d;
  }

  // The first row of that name wins. The reference points into the given detail, which must
  // outlive it.
  static const ResultRow& row(const orders::OrderDetail& d, std::string_view name) {
    for (const auto& t : d.tests) {
      for (const auto& r : t.results) {
        if (r.name == name) return r;
      }
    }
    ADD_FAILURE() << "no row " << name;
    static const ResultRow none;
    return none;
  }

  // A sheet of the order as the detail shows it: the given values by
  // parameter name, nothing else.
  static SaveResults sheet(const orders::OrderDetail& d, std::map<std::string, std::string> values,
                           bool submit = false) {
    SaveResults s;
    s.order_id = d.order.id;
    s.version = d.order.version;
    s.technician_note = d.order.technician_note;
    s.submit = submit;
    // A name left out sends no entry and leaves its row alone, whereas an empty string is sent and
    // clears the value.
    for (const auto& [name, value] : values) s.entries.push_back({row(d, name).id, value});
    return s;
  }

  Result<orders::OrderDetail> save(const std::string& token, const SaveResults& s) {
    return save_results(*app, token, s);
  }

  void verification(bool on) {
    set_settings(on ? R"({"require_verification":true})" : R"({"require_verification":false})");
  }
};

}  // namespace dv::results::testing
