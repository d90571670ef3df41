#include "dv/app/auth/user_store.h"

#include "dv/domain/auth/role_list.h"
#include "dv/storage/row_writer.h"

namespace dv::auth {
namespace {

constexpr int kSqliteBlob = 4;  // SQLITE_BLOB

// The one select list of every user read. The last sign-in is the newest
// "auth.login" entry of the audit log that names the user's row; it is found
// through the log's entity index, newest first, so it costs the same however
// long the log grows.
constexpr std::string_view kUserColumns =
    "id, username, display_name, role, active, must_change_pw, qualification, registration_no, "
    "signature_png IS NOT NULL, version, password_hash, failed_attempts, locked_until, is_owner, "
    "(SELECT a.at FROM audit_log a INDEXED BY audit_entity "
    "WHERE a.entity = 'users' AND a.entity_id = users.id AND a.user_id = users.id AND a.action = 'auth.login' "
    "ORDER BY a.seq DESC LIMIT 1), "
    "extra_roles";

std::string select_users(std::string_view tail) {
  std::string sql = "SELECT ";
  sql.append(kUserColumns).append(" FROM users ").append(tail);
  return sql;
}

// A stored role text that does not read is a column conversion failure.
StoreError conversion_failure(int index, const DomainError& e) {
  return StoreError::sqlite("Conversion error from type Text at index: " + std::to_string(index) + ", " + display(e));
}

Result<User, StoreError> map_user_row(const db::Statement& row) {
  auto role_text = DV_TRY(row.get_text(3));
  auto role = parse_role(role_text);
  if (!role) return std::unexpected(conversion_failure(3, role.error()));
  auto extra_text = DV_TRY(row.get_text(15));
  auto extra = parse_extra_roles(extra_text);
  if (!extra) return std::unexpected(conversion_failure(15, extra.error()));

  User u;
  u.role = *role;
  u.extra_roles = std::move(*extra);
  u.id = DV_TRY(db::get_uuid(row, 0));
  u.username = DV_TRY(row.get_text(1));
  u.display_name = DV_TRY(row.get_text(2));
  u.active = DV_TRY(row.get_int(4)) != 0;
  u.must_change_pw = DV_TRY(row.get_int(5)) != 0;
  u.qualification = DV_TRY(row.get_text(6));
  u.registration_no = DV_TRY(row.get_text(7));
  u.has_signature = DV_TRY(row.get_int(8)) != 0;
  u.version = DV_TRY(row.get_int(9));
  u.is_owner = DV_TRY(row.get_int(13)) != 0;
  u.last_login_at = DV_TRY(row.get_opt_int(14));
  u.password_hash = DV_TRY(row.get_text(10));
  u.failed_attempts = DV_TRY(row.get_int(11));
  u.locked_until = DV_TRY(row.get_opt_int(12));
  return u;
}

Result<std::int64_t, StoreError> count(storage::DatabaseGuard& g, std::string_view sql) {
  auto st = DV_TRY(g.conn().prepare(sql));
  DV_TRY(st.step());
  return DV_TRY(st.get_int(0));
}

}  // namespace

Result<std::optional<User>, StoreError> find_user_by_username(storage::DatabaseGuard& g, std::string_view username) {
  auto st = DV_TRY(g.conn().prepare(select_users("WHERE username = ?1 AND deleted_at IS NULL")));
  DV_TRY(st.bind(1, username));
  if (!DV_TRY(st.step())) return std::optional<User>{};
  return std::optional<User>(DV_TRY(map_user_row(st)));
}

Result<User, StoreError> get_user(storage::DatabaseGuard& g, const Uuid& id) {
  auto st = DV_TRY(g.conn().prepare_cached(select_users("WHERE id = ?1 AND deleted_at IS NULL")));
  DV_TRY(st.bind(1, id));
  if (!DV_TRY(st.step())) return std::unexpected(StoreError::not_found("user"));
  return map_user_row(st);
}

Result<std::vector<User>, StoreError> load_users(storage::DatabaseGuard& g) {
  auto st = DV_TRY(g.conn().prepare(select_users("WHERE deleted_at IS NULL ORDER BY display_name")));
  std::vector<User> out;
  while (DV_TRY(st.step())) out.push_back(DV_TRY(map_user_row(st)));
  return out;
}

Result<std::int64_t, StoreError> count_users(storage::DatabaseGuard& g) {
  return count(g, "SELECT count(*) FROM users WHERE deleted_at IS NULL");
}

Result<std::int64_t, StoreError> count_active_admins(storage::DatabaseGuard& g) {
  return count(g, "SELECT count(*) FROM users WHERE deleted_at IS NULL AND active = 1 AND role = 'admin'");
}

Result<std::map<Uuid, std::string>, StoreError> load_user_names(storage::DatabaseGuard& g) {
  auto st = DV_TRY(g.conn().prepare_cached("SELECT id, display_name FROM users"));
  std::map<Uuid, std::string> out;
  while (DV_TRY(st.step())) {
    Uuid id = DV_TRY(db::get_uuid(st, 0));
    out[id] = DV_TRY(st.get_text(1));
  }
  return out;
}

Result<Uuid, StoreError> insert_user(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                     const NewUser& user) {
  const Uuid id = new_uuid_v7();
  DV_TRY(storage::insert_row(g, storage::Table::users, writer, id,
                             {
                                 {"username", user.username},
                                 {"display_name", user.display_name},
                                 {"role", role_name(user.role)},
                                 {"extra_roles", join_extra_roles(user.extra_roles)},
                                 {"password_hash", user.password_hash},
                                 {"must_change_pw", user.must_change_pw},
                                 {"qualification", user.qualification},
                                 {"registration_no", user.registration_no},
                                 {"is_owner", user.is_owner},
                             }));
  return id;
}

Result<void, StoreError> set_password_hash(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                           const Uuid& id, std::string_view password_hash, bool must_change_pw) {
  return storage::update_row(g, storage::Table::users, writer, id, std::nullopt,
                             {
                                 {"password_hash", password_hash},
                                 {"must_change_pw", must_change_pw},
                                 {"failed_attempts", 0},
                                 {"locked_until", db::Null{}},
                             });
}

Result<std::optional<Bytes>, StoreError> load_signature_png(storage::DatabaseGuard& g, const Uuid& id) {
  auto st = DV_TRY(g.conn().prepare_cached("SELECT signature_png FROM users WHERE id = ?1"));
  DV_TRY(st.bind(1, id));
  if (!DV_TRY(st.step()) || st.is_null(0)) return std::optional<Bytes>{};
  if (st.column_type(0) != kSqliteBlob) {
    return std::unexpected(StoreError::sqlite("Invalid column type at index: 0, name: signature_png"));
  }
  return std::optional<Bytes>(st.column_blob(0));
}

}  // namespace dv::auth
