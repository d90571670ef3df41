#pragma once
// Tests sent to an outside lab: marking them sent, bringing one back
// in-house, and the list of tests out or received. Outsourcing touches
// neither the bill, the order's status nor its version.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/app/orders/order_detail.h"
#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"

namespace dv::orders {

// One row of the outsourced list.
struct OutsourcedTest {
  std::string order_test_id;
  std::string order_id;
  std::string order_no;
  std::string patient_name;
  std::string test_name;
  std::string lab;
  std::optional<std::int64_t> sent_at;
  std::optional<std::int64_t> received_at;
};
// Read by the names the list queries give their columns.
constexpr auto declare_record(record::Of<OutsourcedTest>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<OutsourcedTest>(
      "OutsourcedTest", text("order_test_id", &OutsourcedTest::order_test_id),
      text("order_id", &OutsourcedTest::order_id), text("order_no", &OutsourcedTest::order_no),
      text("patient_name", &OutsourcedTest::patient_name), text("test_name", &OutsourcedTest::test_name),
      text("lab", &OutsourcedTest::lab), field<Optional<TimeMs>>("sent_at", &OutsourcedTest::sent_at),
      field<Optional<TimeMs>>("received_at", &OutsourcedTest::received_at));
}
using record::write_json;

// The two list queries (no parameters); tests check their plans.
inline constexpr std::string_view kPendingSql =
    "SELECT ot.id AS order_test_id, ot.order_id AS order_id, o.order_no AS order_no, p.name AS patient_name, "
    "t.name AS test_name, ot.outsourced_to AS lab, ot.outsourced_at AS sent_at, ot.external_received_at AS received_at "
    "FROM order_tests ot JOIN orders o ON o.id = ot.order_id JOIN patients p ON p.id = o.patient_id "
    "JOIN tests t ON t.id = ot.test_id "
    "WHERE ot.deleted_at IS NULL AND ot.cancelled_at IS NULL AND ot.outsourced_to IS NOT NULL "
    "AND o.status <> 'cancelled' AND ot.external_received_at IS NULL "
    "ORDER BY ot.outsourced_at DESC LIMIT 500";
inline constexpr std::string_view kReceivedSql =
    "SELECT ot.id AS order_test_id, ot.order_id AS order_id, o.order_no AS order_no, p.name AS patient_name, "
    "t.name AS test_name, ot.outsourced_to AS lab, ot.outsourced_at AS sent_at, ot.external_received_at AS received_at "
    "FROM order_tests ot JOIN orders o ON o.id = ot.order_id JOIN patients p ON p.id = o.patient_id "
    "JOIN tests t ON t.id = ot.test_id "
    "WHERE ot.deleted_at IS NULL AND ot.cancelled_at IS NULL AND ot.outsourced_to IS NOT NULL "
    "AND o.status <> 'cancelled' AND ot.external_received_at IS NOT NULL "
    "ORDER BY ot.outsourced_at DESC LIMIT 500";

// Marks each listed live test of the order sent to `lab` (trimmed, 1 to 80
// bytes) now, clearing a received time; all or none.
Result<void> outsource_tests(app::AppCore& app, std::string_view token, const Uuid& order_id,
                             const std::vector<Uuid>& order_test_ids, std::string_view lab);

// Brings the order's test back in-house (reason of 5+ characters). Its
// received time and results stay.
Result<void> revert_outsource(app::AppCore& app, std::string_view token, const Uuid& order_id,
                              const Uuid& order_test_id, std::string_view reason);

// The outsourced live tests of orders not cancelled, still out or already
// received, newest sent first, at most 500.
Result<std::vector<OutsourcedTest>> outsourced(app::AppCore& app, std::string_view token, bool received);

// The commands' bodies, behind the check their rows state (orders_write for
// the moves, patients_read for the list): the move as above, then the
// order's detail as it now stands.
Result<OrderDetail> outsource_tests(app::AppCore& app, const auth::Actor& actor, Uuid order_id,
                                    std::vector<Uuid> order_test_ids, std::string lab);
Result<OrderDetail> revert_outsource(app::AppCore& app, const auth::Actor& actor, Uuid order_id, Uuid order_test_id,
                                     std::string reason);
Result<std::vector<OutsourcedTest>> outsourced(app::AppCore& app, const auth::Actor& actor, bool received);

}  // namespace dv::orders
