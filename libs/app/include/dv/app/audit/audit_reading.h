#pragma once
// The audit log as people read it: a filtered, searchable page of entries,
// newest first; the staff who appear in it; and the activity of one order.
// Each entry comes with a label of the row it concerns and the order it
// belongs to, and its detail redacted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/app/app_core.h"
#include "dv/core/json/decode.h"
#include "dv/core/json/writer.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/storage/database_lock.h"

namespace dv::audit {

struct AuditEntry {
  std::int64_t seq = 0;
  std::int64_t at = 0;
  std::optional<std::string> user_name;  // none for the system
  std::string action;
  std::optional<std::string> entity;
  std::optional<std::string> entity_id;
  std::string detail;  // redacted compact JSON, sent as a string
  std::optional<std::string> entity_label;
  std::optional<std::string> order_id;

  bool operator==(const AuditEntry&) const = default;
};
void write_json(json::Writer& w, const AuditEntry& e);

struct AuditEntries {
  std::vector<AuditEntry> entries;
};
void write_json(json::Writer& w, const AuditEntries& list);

// The query of audit_search; every key may be missing.
struct AuditQuery {
  std::string q;
  std::optional<std::int64_t> from_ms;  // at or after
  std::optional<std::int64_t> to_ms;    // before
  std::optional<std::string> user_id;   // "system" for entries without a user
  std::vector<std::string> actions;     // empty: all
  std::vector<std::string> exclude_actions;
  std::optional<std::int64_t> before_seq;  // the paging cursor
  std::int64_t limit = 0;                  // 1 to 500

  bool operator==(const AuditQuery&) const = default;
};

struct AuditPage {
  std::vector<AuditEntry> rows;
  bool has_more = false;
};
void write_json(json::Writer& w, const AuditPage& page);

struct AuditPerson {
  std::string user_id;
  std::string name;
  bool former = false;  // deleted or inactive

  bool operator==(const AuditPerson&) const = default;
};
struct AuditPeople {
  std::vector<AuditPerson> people;
};
void write_json(json::Writer& w, const AuditPeople& list);

inline constexpr std::int64_t kMaxPageSize = 500;
inline constexpr std::int64_t kMaxOrderActivity = 300;

// The query's limits, in order; the first broken one is the answer.
Result<void> check_audit_query(const AuditQuery& query);

// One page on the caller's locked connection: the query's filters, the text
// matched anywhere in the user's names, the action, the label or the stored
// detail, newest first, one more row fetched to tell whether more exist.
Result<AuditPage, StoreError> search_audit(storage::DatabaseGuard& g, const AuditQuery& query);

// The entries of one order, its samples and payments, and the corrections of
// its patient, newest first, at most 300.
Result<std::vector<AuditEntry>, StoreError> load_order_activity(storage::DatabaseGuard& g, const Uuid& order_id,
                                                                const Uuid& patient_id);

// Every user ever stored: current staff first, then former, each by name
// without regard to case.
Result<std::vector<AuditPerson>, StoreError> list_audit_people(storage::DatabaseGuard& g);

// The commands, each behind audit_read.
Result<AuditPage> audit_search(app::AppCore& app, std::string_view token, const AuditQuery& query);
Result<AuditPeople> audit_people(app::AppCore& app, std::string_view token);
Result<AuditEntries> order_activity(app::AppCore& app, std::string_view token, const Uuid& order_id);

}  // namespace dv::audit

namespace dv::json {

// "struct AuditQuery": missing keys take their defaults; a repeated key, a
// null q, actions, exclude_actions or limit, or a fraction is refused.
template <>
struct Decode<audit::AuditQuery> {
  static Status read(const Value& v, audit::AuditQuery& out);
};

}  // namespace dv::json
