/*
 * Writes the outcome of sign-in and unlock attempts. Each function changes its rows and appends
 * its audit entry in one transaction, so neither is kept without the other.
 */
#include "dv/app/auth/sign_in.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/transaction.h"

namespace dv::auth {
namespace {

json::Value empty_detail() { return json::Value(json::Object{}); }

}  // namespace

Result<void, StoreError> record_failed_login(storage::DatabaseGuard& g, const Uuid& user_id, std::int64_t now_ms) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  {
    // Both CASEs see the row as it was before the update. With a maximum of 5, a row at 4 failures
    // goes back to 0 and is locked until now_ms + kLoginLockMs; a row at 2 goes to 3. Below the
    // maximum, a lock still running is kept and an expired one becomes NULL.
    auto st = DV_TRY(
        g.conn().prepare("UPDATE users SET "
                         "failed_attempts = CASE WHEN failed_attempts + 1 >= ?1 THEN 0 ELSE failed_attempts + 1 END, "
                         "locked_until = CASE WHEN failed_attempts + 1 >= ?1 THEN ?2 + ?3 "
                         "WHEN locked_until > ?2 THEN locked_until END "
                         "WHERE id = ?4"));
    DV_TRY(st.bind_all(kMaxLoginAttempts, now_ms, kLoginLockMs, user_id));
    DV_TRY(st.run());
  }
  DV_TRY(storage::append_audit(g, user_id, "auth.login_failed", storage::AuditEntity{storage::Table::users, user_id},
                               empty_detail()));
  DV_TRY(tx.commit());
  return {};
}

Result<bool, StoreError> record_login(storage::DatabaseGuard& g, const Uuid& user_id, std::int64_t now_ms) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  {
    // The WHERE clause refuses the login while a lock is running, even if the caller checked
    // earlier.
    auto st =
        DV_TRY(g.conn().prepare("UPDATE users SET failed_attempts = 0, locked_until = NULL "
                                "WHERE id = ?1 AND (locked_until IS NULL OR locked_until <= ?2)"));
    DV_TRY(st.bind_all(user_id, now_ms));
    DV_TRY(st.run());
  }
  // Read the count before append_audit runs, as it belongs to the latest write. Zero means a
  // running lock or no such user.
  if (g.conn().changes() == 0) return false;  // rolled back at scope exit
  DV_TRY(storage::append_audit(g, user_id, "auth.login", storage::AuditEntity{storage::Table::users, user_id},
                               empty_detail()));
  DV_TRY(tx.commit());
  return true;
}

Result<void, StoreError> record_failed_unlock(storage::DatabaseGuard& g, const Uuid& user_id) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  // The users row stays untouched, since count_failed_unlock keeps this count on the session
  // entry.
  DV_TRY(storage::append_audit(g, user_id, "auth.unlock_failed", std::nullopt, empty_detail()));
  DV_TRY(tx.commit());
  return {};
}

}  // namespace dv::auth
