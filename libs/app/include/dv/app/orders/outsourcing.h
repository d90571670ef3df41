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
#include "dv/core/json/writer.h"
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
void write_json(json::Writer& w, const OutsourcedTest& t);

// The two list queries (no parameters); tests check their plans.
inline constexpr std::string_view kPendingSql =
    "SELECT ot.id, ot.order_id, o.order_no, p.name, t.name, ot.outsourced_to, ot.outsourced_at, "
    "ot.external_received_at "
    "FROM order_tests ot JOIN orders o ON o.id = ot.order_id JOIN patients p ON p.id = o.patient_id "
    "JOIN tests t ON t.id = ot.test_id "
    "WHERE ot.deleted_at IS NULL AND ot.cancelled_at IS NULL AND ot.outsourced_to IS NOT NULL "
    "AND o.status <> 'cancelled' AND ot.external_received_at IS NULL "
    "ORDER BY ot.outsourced_at DESC LIMIT 500";
inline constexpr std::string_view kReceivedSql =
    "SELECT ot.id, ot.order_id, o.order_no, p.name, t.name, ot.outsourced_to, ot.outsourced_at, "
    "ot.external_received_at "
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

}  // namespace dv::orders
