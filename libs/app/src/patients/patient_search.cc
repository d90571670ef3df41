#include "dv/app/auth/session_check.h"
#include "dv/app/patients/patient_commands.h"
#include "dv/core/unicode.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/transaction.h"

namespace dv::patients {
namespace {

constexpr std::int64_t kSearchLimit = 50;
// Up to this many candidates are read and sorted by themselves; beyond it the
// matches are dense enough that walking patients newest first finds the 50
// soonest.
constexpr std::int64_t kFewCandidates = 2000;

// The query as a LIKE pattern piece whose "\", "%" and "_" match only
// themselves (with ESCAPE '\').
std::string escape_like(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The least text above every text that begins with `prefix` (byte order).
std::string after_prefix(std::string_view prefix) {
  std::string out(prefix);
  while (!out.empty() && static_cast<unsigned char>(out.back()) == 0xFF) out.pop_back();
  if (out.empty()) return std::string(1, static_cast<char>(0xFF));
  out.back() = static_cast<char>(static_cast<unsigned char>(out.back()) + 1);
  return out;
}

Result<std::vector<Patient>, StoreError> newest_matching(storage::DatabaseGuard& g, std::string_view t,
                                                         const std::string& escaped) {
  auto st = DV_TRY(g.conn().prepare_cached(patient_search_sql().newest));
  DV_TRY(st.bind_all(t, escaped + "%", "%" + escaped + "%", kSearchLimit));
  return DV_TRY(storage::read_rows<Patient>(st));
}

}  // namespace

const PatientSearchSql& patient_search_sql() {
  static const PatientSearchSql sql{
      .newest = "SELECT " + storage::select_list<Patient>() +
                " FROM patients WHERE deleted_at IS NULL AND (?1 = '' OR patient_no = upper(?1) "
                "OR phone LIKE ?2 ESCAPE '\\' OR name LIKE ?3 ESCAPE '\\') ORDER BY created_at DESC LIMIT ?4",
      .candidates =
          "SELECT rowid FROM patients WHERE patient_no = upper(?1) "
          "UNION ALL SELECT rowid FROM patients WHERE phone >= ?1 AND phone < ?2 AND phone LIKE ?3 ESCAPE '\\' "
          "UNION ALL SELECT rowid FROM patients INDEXED BY patients_name WHERE name LIKE ?4 ESCAPE '\\' LIMIT ?5",
      .chosen = "SELECT " + storage::select_list<Patient>() +
                " FROM patients WHERE rowid IN (SELECT value FROM json_each(?1)) AND deleted_at IS NULL "
                "ORDER BY created_at DESC LIMIT ?2",
  };
  return sql;
}

Result<std::vector<Patient>, StoreError> find_patients(storage::DatabaseGuard& g, std::string_view query) {
  const std::string_view t = trim(query);
  const std::string escaped = escape_like(t);
  if (t.empty()) return newest_matching(g, t, escaped);

  // The rows that can match, each from a narrow read: the number through its
  // unique index, phones by their range in the phone index (stored phones are
  // digits only, so a phone beginning with t lies between t and the text just
  // above every text beginning with t), names by a pass over the name index
  // rather than the whole table.
  auto candidates = DV_TRY(g.conn().prepare_cached(patient_search_sql().candidates));
  DV_TRY(candidates.bind_all(t, after_prefix(t), escaped + "%", "%" + escaped + "%", kFewCandidates + 1));
  json::Array rowids;
  while (DV_TRY(candidates.step())) rowids.emplace_back(candidates.column_int(0));
  if (static_cast<std::int64_t>(rowids.size()) > kFewCandidates) return newest_matching(g, t, escaped);

  auto st = DV_TRY(g.conn().prepare_cached(patient_search_sql().chosen));
  DV_TRY(st.bind_all(json::to_string(json::Value(std::move(rowids))), kSearchLimit));
  return DV_TRY(storage::read_rows<Patient>(st));
}

Result<std::vector<Patient>> search_patients(app::AppCore& app, std::string_view token, std::string_view q) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::patients_read));
  return search_patients(app, actor, std::string(q));
}

Result<std::vector<Patient>> search_patients(app::AppCore& app, const auth::Actor& actor, std::string q) {
  std::vector<Patient> found;
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    found = DV_TRY(find_patients(g, q));
  }
  if (!trim(q).empty()) {
    // Only how many were found: the query itself may name a patient.
    auto g = DV_TRY(storage::lock_database(app.db));
    auto tx = DV_TRY(storage::Transaction::begin(g));
    DV_TRY(storage::append_audit(g, actor.user_id, "patients.search", std::nullopt,
                                 json::Value(json::Object{{"hits", static_cast<std::int64_t>(found.size())}})));
    DV_TRY(tx.commit());
  }
  return found;
}

}  // namespace dv::patients
