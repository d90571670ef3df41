/*
 * Reads and writes the users table. Reads go through record declarations that tie columns to
 * struct fields, with the select list built from the same declaration that decodes the row. The
 * functions take a held database guard and return StoreError; the two writers open no transaction,
 * so the caller decides what is committed together. Most lookups skip removed users, but
 * load_user_names and load_signature_png do not.
 */
#include "dv/app/auth/user_store.h"

#include "dv/domain/auth/role_list.h"
#include "dv/storage/record_rows.h"
#include "dv/storage/row_writer.h"

namespace dv::auth {
namespace {

// The one select list of every user read.
std::string select_users(std::string_view tail) {
  // Built from the User record, so a field added there reaches the user queries without editing
  // their SQL. The tail supplies the filter and order.
  std::string sql = "SELECT " + storage::select_list<User>() + " FROM users ";
  sql.append(tail);
  return sql;
}

// What a count query answers.
struct Tally {
  std::int64_t n = 0;
};

constexpr auto declare_record(record::Of<Tally>) {
  using namespace record::fields;
  // The count queries name their result AS n to match this field.
  return record::table<Tally>("Tally", integer("n", &Tally::n));
}

// The signature picture, kept as a BLOB and never sent as it is stored.
struct SignaturePicture {
  using Value = Bytes;
  static constexpr record::Stored stored = record::Stored::Blob;
  // The bytes pass through unchanged in both directions; base64 is applied by the caller that
  // sends the picture.
  static record::Converted<Value> from_stored(Bytes raw) { return raw; }
  static const Value& to_stored(const Value& v) { return v; }
  static std::string wrong_type_text(int i, std::string_view name) {
    return "Invalid column type at index: " + std::to_string(i) + ", name: " + std::string(name);
  }
};

struct SignatureRow {
  std::optional<Bytes> png;
};

constexpr auto declare_record(record::Of<SignatureRow>) {
  using namespace record::fields;
  // Optional because signature_png is NULL for a user without a picture.
  return record::table<SignatureRow>(
      "SignatureRow", field<record::codec::Optional<SignaturePicture>>("signature_png", &SignatureRow::png));
}

Result<std::int64_t, StoreError> count(storage::DatabaseGuard& g, std::string_view sql) {
  auto st = DV_TRY(g.conn().prepare(sql));
  auto tally = DV_TRY(storage::read_row<Tally>(st));
  // A query that yields no row counts as zero instead of an error.
  return tally ? tally->n : 0;
}

// A user's display name, removed users included.
struct UserName {
  Uuid id;
  std::string display_name;
};

constexpr auto declare_record(record::Of<UserName>) {
  using namespace record::fields;
  return record::table<UserName>("UserName", id("id", &UserName::id),
                                 text("display_name", &UserName::display_name));
}

}  // namespace

Result<std::optional<User>, StoreError> find_user_by_username(storage::DatabaseGuard& g, std::string_view username) {
  // The username is compared as given, so callers pass it in the form in which it was stored.
  auto st = DV_TRY(g.conn().prepare(select_users("WHERE username = ?1 AND deleted_at IS NULL")));
  DV_TRY(st.bind(1, username));
  return DV_TRY(storage::read_row<User>(st));
}

Result<User, StoreError> get_user(storage::DatabaseGuard& g, const Uuid& id) {
  auto st = DV_TRY(g.conn().prepare_cached(select_users("WHERE id = ?1 AND deleted_at IS NULL")));
  DV_TRY(st.bind(1, id));
  auto user = DV_TRY(storage::read_row<User>(st));
  // A removed user gives the same not-found error as an unknown id, whereas find_user_by_username
  // answers with an empty optional.
  if (!user) return std::unexpected(StoreError::not_found("user"));
  return std::move(*user);
}

Result<std::vector<User>, StoreError> load_users(storage::DatabaseGuard& g) {
  auto st = DV_TRY(g.conn().prepare(select_users("WHERE deleted_at IS NULL ORDER BY display_name")));
  return DV_TRY(storage::read_rows<User>(st));
}

Result<std::int64_t, StoreError> count_users(storage::DatabaseGuard& g) {
  return count(g, "SELECT count(*) AS n FROM users WHERE deleted_at IS NULL");
}

Result<std::int64_t, StoreError> count_active_admins(storage::DatabaseGuard& g) {
  // Looks at the main role only; extra roles do not make a user count as an admin. The caller
  // compares this number with 2 before an admin goes.
  return count(g, "SELECT count(*) AS n FROM users WHERE deleted_at IS NULL AND active = 1 AND role = 'admin'");
}

Result<std::map<Uuid, std::string>, StoreError> load_user_names(storage::DatabaseGuard& g) {
  // Has no deleted_at filter, so records made by users since removed can still show a name. The
  // text is static because it is the same for every call.
  static const std::string sql = "SELECT " + storage::select_list<UserName>() + " FROM users";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  std::map<Uuid, std::string> out;
  for (auto& name : DV_TRY(storage::read_rows<UserName>(st))) out[name.id] = std::move(name.display_name);
  return out;
}

Result<Uuid, StoreError> insert_user(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                     const NewUser& user) {
  const Uuid id = new_uuid_v7();
  // Serves only to carry values to columns_of. Fields not listed below, such as failed_attempts,
  // are not passed to the insert, so setting one here has no effect until its column is listed as
  // well.
  User row;
  row.username = user.username;
  row.display_name = user.display_name;
  row.role = user.role;
  row.extra_roles = user.extra_roles;
  row.password_hash = user.password_hash;
  row.must_change_pw = user.must_change_pw;
  row.qualification = user.qualification;
  row.registration_no = user.registration_no;
  row.is_owner = user.is_owner;
  DV_TRY(storage::insert_row(
      g, storage::Table::users, writer, id,
      storage::columns_of<&User::username, &User::display_name, &User::role, &User::extra_roles,
                          &User::password_hash, &User::must_change_pw, &User::qualification,
                          &User::registration_no, &User::is_owner>(row)));
  return id;
}

Result<void, StoreError> set_password_hash(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                           const Uuid& id, std::string_view password_hash, bool must_change_pw) {
  // A new password also clears the sign-in failures and any lock-out.
  User row;
  row.password_hash = password_hash;
  row.must_change_pw = must_change_pw;
  // failed_attempts and locked_until are listed but not assigned above, so the values written are
  // the defaults of a fresh User. Changing those defaults would change what a password reset does.
  return storage::update_row(g, storage::Table::users, writer, id, std::nullopt,
                             storage::columns_of<&User::password_hash, &User::must_change_pw,
                                                 &User::failed_attempts, &User::locked_until>(row));
}

Result<std::optional<Bytes>, StoreError> load_signature_png(storage::DatabaseGuard& g, const Uuid& id) {
  auto st = DV_TRY(g.conn().prepare_cached("SELECT " + storage::select_list<SignatureRow>() + " FROM users WHERE id = ?1"));
  DV_TRY(st.bind(1, id));
  auto row = DV_TRY(storage::read_row<SignatureRow>(st));
  // No such row and a row without a picture look the same to the caller.
  if (!row) return std::optional<Bytes>{};
  return std::move(row->png);
}

}  // namespace dv::auth
