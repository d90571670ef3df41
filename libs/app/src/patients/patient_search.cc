#include "dv/app/auth/session_check.h"
#include "dv/app/patients/patient_commands.h"
#include "dv/core/unicode.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/transaction.h"

namespace dv::patients {
namespace {

constexpr std::int64_t kSearchLimit = 50;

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

}  // namespace

Result<std::vector<Patient>, StoreError> find_patients(storage::DatabaseGuard& g, std::string_view query) {
  static const std::string sql = "SELECT " + std::string(kPatientColumns) +
                                 " FROM patients WHERE deleted_at IS NULL AND (?1 = '' OR patient_no = upper(?1) "
                                 "OR phone LIKE ?2 ESCAPE '\\' OR name LIKE ?3 ESCAPE '\\') "
                                 "ORDER BY created_at DESC LIMIT ?4";
  const std::string_view t = trim(query);
  const std::string escaped = escape_like(t);
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind_all(t, escaped + "%", "%" + escaped + "%", kSearchLimit));
  std::vector<Patient> out;
  while (DV_TRY(st.step())) out.push_back(DV_TRY(map_patient_row(st)));
  return out;
}

Result<std::vector<Patient>> search_patients(app::AppCore& app, std::string_view token, std::string_view q) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::patients_read));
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
