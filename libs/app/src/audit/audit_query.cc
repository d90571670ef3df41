/*
 * Refuses audit filters that are out of bounds before search_audit builds SQL from them, and reads
 * such a filter from JSON. The checks run in order and the first that fails gives the message.
 */
#include "dv/app/audit/audit_reading.h"
#include "dv/core/unicode.h"

namespace dv::audit {
namespace {

constexpr std::size_t kMaxSearchChars = 100;
constexpr std::size_t kMaxActionNames = 300;
constexpr std::size_t kMaxNameBytes = 64;

bool bad_names(const std::vector<std::string>& names) {
  // The limit holds for each list on its own: every name is bound as one SQL value, so two full
  // lists bind 600.
  if (names.size() > kMaxActionNames) return true;
  for (const auto& n : names) {
    if (n.empty() || n.size() > kMaxNameBytes) return true;
  }
  return false;
}

}  // namespace

Result<void> check_audit_query(const AuditQuery& q) {
  if (q.limit < 1 || q.limit > kMaxPageSize) return std::unexpected(ApiError::validation("Page size must be 1-500"));
  // Equal bounds pass but match nothing, since search_audit takes entries from from_ms up to, but
  // not including, to_ms.
  if (q.from_ms && q.to_ms && *q.from_ms > *q.to_ms) {
    return std::unexpected(ApiError::validation("The start date is after the end date"));
  }
  if (char_count(q.q) > kMaxSearchChars) return std::unexpected(ApiError::validation("Search text is too long"));
  if (bad_names(q.actions) || bad_names(q.exclude_actions)) {
    return std::unexpected(ApiError::validation("Unknown activity filter"));
  }
  if (q.user_id && (q.user_id->empty() || q.user_id->size() > kMaxNameBytes)) {
    return std::unexpected(ApiError::validation("Unknown staff member"));
  }
  return {};
}

}  // namespace dv::audit

namespace dv::json {

Status Decode<audit::AuditQuery>::read(const Value& v, audit::AuditQuery& out) {
  out = audit::AuditQuery{};
  return record::read_json(v, out);
}

}  // namespace dv::json
