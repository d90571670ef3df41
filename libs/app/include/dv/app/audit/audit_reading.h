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
#include "dv/app/auth/actor.h"
#include "dv/core/json/decode.h"
#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/storage/database_lock.h"

namespace dv::audit {

// A label of the row an entry concerns, looked up whether or not that row is
// removed.
inline constexpr std::string_view kEntityLabelSql =
    "CASE a.entity "
    "WHEN 'orders' THEN (SELECT o.order_no FROM orders o WHERE o.id = a.entity_id) "
    "WHEN 'patients' THEN (SELECT p.patient_no FROM patients p WHERE p.id = a.entity_id) "
    "WHEN 'users' THEN (SELECT lu.display_name FROM users lu WHERE lu.id = a.entity_id) "
    "WHEN 'tests' THEN (SELECT t.code || ' · ' || t.name FROM tests t WHERE t.id = a.entity_id) "
    "WHEN 'packages' THEN (SELECT k.code || ' · ' || k.name FROM packages k WHERE k.id = a.entity_id) "
    "WHEN 'referrers' THEN (SELECT r.name FROM referrers r WHERE r.id = a.entity_id) "
    "WHEN 'analyzers' THEN (SELECT z.name FROM analyzers z WHERE z.id = a.entity_id) "
    "WHEN 'qc_materials' THEN (SELECT m.name FROM qc_materials m WHERE m.id = a.entity_id) "
    "WHEN 'qc_runs' THEN (SELECT m.name FROM qc_runs q JOIN qc_materials m ON m.id = q.material_id "
    "WHERE q.id = a.entity_id) "
    "WHEN 'samples' THEN (SELECT s.sample_no FROM samples s WHERE s.id = a.entity_id) "
    "WHEN 'payments' THEN (SELECT o.order_no FROM payments y JOIN invoices i ON i.id = y.invoice_id "
    "JOIN orders o ON o.id = i.order_id WHERE y.id = a.entity_id) "
    "END";

// The order an entry belongs to: its own, its sample's or its payment's.
inline constexpr std::string_view kEntryOrderSql =
    "CASE a.entity "
    "WHEN 'orders' THEN a.entity_id "
    "WHEN 'samples' THEN (SELECT s.order_id FROM samples s WHERE s.id = a.entity_id) "
    "WHEN 'payments' THEN (SELECT i.order_id FROM payments y JOIN invoices i ON i.id = y.invoice_id "
    "WHERE y.id = a.entity_id) "
    "END";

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

// An entry's stored detail, shown redacted (redact_detail) as its text.
struct RedactedDetail {
  using Value = std::string;
  static constexpr record::Stored stored = record::Stored::Text;
  static void write(json::Writer& w, const Value& v) { w.string(v); }
  static json::Status read(const json::Value& j, Value& out) { return json::read(j, out); }
  static record::Converted<Value> from_stored(const std::string& raw);
  static const Value& to_stored(const Value& v) { return v; }
  static std::string ts(record::TsSink&) { return "string"; }
};

// Read from audit_log (alias a) joined to its user (u); the label and the
// order are looked up by the entry's table (audit_reading.cc).
constexpr auto declare_record(record::Of<AuditEntry>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<AuditEntry>(
      "AuditEntry", integer("seq", &AuditEntry::seq), time_ms("at", &AuditEntry::at),
      field<Optional<Text>>("user_name", &AuditEntry::user_name).selected_as("u.display_name"),
      text("action", &AuditEntry::action), field<Optional<Text>>("entity", &AuditEntry::entity),
      field<Optional<Text>>("entity_id", &AuditEntry::entity_id),
      field<RedactedDetail>("detail", &AuditEntry::detail),
      field<Optional<Text>>("entity_label", &AuditEntry::entity_label).selected_as(kEntityLabelSql),
      field<Optional<Text>>("order_id", &AuditEntry::order_id).selected_as(kEntryOrderSql));
}
using record::write_json;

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

// Every key may be missing; the array form carries the optional ones.
constexpr auto declare_record(record::Of<AuditQuery>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<AuditQuery>(
             "AuditQuery", text("q", &AuditQuery::q).or_default(),
             field<Optional<TimeMs>>("from_ms", &AuditQuery::from_ms).optional(),
             field<Optional<TimeMs>>("to_ms", &AuditQuery::to_ms).optional(),
             field<Optional<Text>>("user_id", &AuditQuery::user_id).optional(),
             field<List<Text>>("actions", &AuditQuery::actions).or_default(),
             field<List<Text>>("exclude_actions", &AuditQuery::exclude_actions).or_default(),
             field<Optional<Integer>>("before_seq", &AuditQuery::before_seq).optional(),
             integer("limit", &AuditQuery::limit).or_default())
      .accepting_array();
}

struct AuditPage {
  std::vector<AuditEntry> rows;
  bool has_more = false;
};

constexpr auto declare_record(record::Of<AuditPage>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<AuditPage>("AuditPage", field<List<Record<AuditEntry>>>("rows", &AuditPage::rows),
                                  boolean("has_more", &AuditPage::has_more));
}

struct AuditPerson {
  std::string user_id;
  std::string name;
  bool former = false;  // deleted or inactive

  bool operator==(const AuditPerson&) const = default;
};

// Read from users.
constexpr auto declare_record(record::Of<AuditPerson>) {
  using namespace record::fields;
  return record::table<AuditPerson>(
      "AuditPerson", text("user_id", &AuditPerson::user_id).stored_as("id"),
      text("name", &AuditPerson::name).stored_as("display_name"),
      boolean("former", &AuditPerson::former).selected_as("(deleted_at IS NOT NULL OR active = 0)"));
}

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

// The commands in the shape the command table runs them: the table checks
// the session and audit_read before a body runs.
Result<AuditPage> audit_search(app::AppCore& app, const auth::Actor& actor, AuditQuery query);
Result<std::vector<AuditPerson>> audit_people(app::AppCore& app, const auth::Actor& actor);

// The same behind audit_read, for callers that hold a token.
Result<AuditPage> audit_search(app::AppCore& app, std::string_view token, const AuditQuery& query);
Result<AuditPeople> audit_people(app::AppCore& app, std::string_view token);
Result<AuditEntries> order_activity(app::AppCore& app, std::string_view token, const Uuid& order_id);
// The order_activity command's body, behind audit_read in its row: the
// order's entries (NotFound when there is no such order).
Result<std::vector<AuditEntry>> order_activity(app::AppCore& app, const auth::Actor& actor, Uuid order_id);

}  // namespace dv::audit

namespace dv::json {

// "struct AuditQuery": missing keys take their defaults, whatever the value
// read into held before; a repeated key, a null q, actions, exclude_actions
// or limit, or a fraction is refused.
template <>
struct Decode<audit::AuditQuery> {
  static Status read(const Value& v, audit::AuditQuery& out);
};

}  // namespace dv::json
