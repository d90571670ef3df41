// Bookings and the order page on a lab written by dv_datagen (see
// generated_lab.h), each call through the program's own service on the
// encrypted file and on its unencrypted copy:
//   - create_order_15: a booking of 15 tests with the first payment;
//   - order_detail_15: the order page of such an order (its view audited);
//   - collect_uncollect: a tube collected, then put back, in turn;
//   - outsourced_out / outsourced_received: the outsourced-tests lists;
//   - search_patients_<cache>/<query>: the patient search as a user types,
//     with SQLite's default page cache (2 MB) and with 64 MB, to show what
//     decryption costs when pages must be read again.
#include <map>
#include <optional>

#include "dv/app/orders/create_order.h"
#include "dv/app/orders/order_detail.h"
#include "dv/app/orders/outsourcing.h"
#include "dv/app/orders/sample_collection.h"
#include "dv/app/patients/patient_commands.h"
#include "dv/storage/database_lock.h"
#include "lab_timing.h"

namespace {

using namespace dv;
using namespace dv::bench;

std::vector<Uuid> ids(LabCopy& c, const std::string& sql) {
  auto g = storage::lock_database(c.app->db).value();
  auto st = g.conn().prepare(sql).value();
  std::vector<Uuid> out;
  while (st.step().value()) out.push_back(db::get_uuid(st, 0).value());
  return out;
}

// The lab's most frequent patient and 15 active tests.
orders::CreateOrder fifteen_tests(LabCopy& c) {
  orders::CreateOrder in;
  in.patient_id = ids(c, "SELECT patient_id FROM orders GROUP BY patient_id ORDER BY count(*) DESC LIMIT 1").at(0);
  for (const Uuid& t : ids(c, "SELECT id FROM tests WHERE active = 1 AND deleted_at IS NULL ORDER BY code LIMIT 15")) {
    in.items.push_back({"test", t});
  }
  return in;
}

// One 15-test order per copy, booked on first use.
orders::OrderDetail& booked(LabCopy& c) {
  static std::map<LabCopy*, orders::OrderDetail> orders;
  auto it = orders.find(&c);
  if (it == orders.end()) {
    it = orders.emplace(&c, orders::create_order(*c.app, c.owner, fifteen_tests(c)).value()).first;
  }
  return it->second;
}

std::int64_t sample_version(LabCopy& c, const Uuid& id) {
  auto g = storage::lock_database(c.app->db).value();
  auto st = g.conn().prepare("SELECT version FROM samples WHERE id = ?1").value();
  st.bind(1, id).value();
  st.step().value();
  return st.column_int(0);
}

const bool registered = [] {
  register_lab_pair("create_order_15", 40, [](LabCopy& c, std::size_t) {
    static std::map<LabCopy*, orders::CreateOrder> inputs;
    if (!inputs.contains(&c)) inputs[&c] = fifteen_tests(c);
    return orders::create_order(*c.app, c.owner, inputs[&c]).has_value();
  });
  register_lab_pair("order_detail_15", 60, [](LabCopy& c, std::size_t) {
    return orders::view_order_detail(*c.app, c.owner, booked(c).order.id).has_value();
  });
  register_lab_pair("collect_uncollect", 60, [](LabCopy& c, std::size_t i) {
    const Uuid tube = booked(c).samples.at(0).id;
    const std::int64_t version = sample_version(c, tube);
    if (i % 2 == 0) return orders::collect_sample(*c.app, c.owner, tube, version, std::nullopt).has_value();
    return orders::uncollect_sample(*c.app, c.owner, tube, version, "Wrong tube").has_value();
  });
  register_lab_pair("outsourced_out", 30,
                    [](LabCopy& c, std::size_t) { return orders::outsourced(*c.app, c.owner, false).has_value(); });
  register_lab_pair("outsourced_received", 30,
                    [](LabCopy& c, std::size_t) { return orders::outsourced(*c.app, c.owner, true).has_value(); });
  for (int kib : {2000, 65536}) {
    for (std::string q : {"", "Rao", "xyz", "9876"}) {
      const std::string name = "search_patients_" + std::string(kib == 2000 ? "cache2MB" : "cache64MB") + "/q=" +
                               (q.empty() ? std::string("blank") : q);
      register_lab_pair(
          name, 15, [q](LabCopy& c, std::size_t) { return patients::search_patients(*c.app, c.owner, q).has_value(); },
          [kib](LabCopy&, std::size_t i) {
            if (i == 0) GeneratedLab::get().set_cache_kib(kib);
            return true;
          });
    }
  }
  return true;
}();

}  // namespace
