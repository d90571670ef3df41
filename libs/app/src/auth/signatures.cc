/*
 * Sets, removes and reads a user's signature picture. The two setters differ only in where the
 * bytes come from, a file or base64 text; both then go through set_signature, which checks the
 * picture and stores it with an audit entry. An absent path or text means that the stored picture
 * is removed. Users may handle their own signature, and admins anyone's.
 */
#include "dv/app/auth/signatures.h"

#include "dv/app/auth/session_check.h"
#include "dv/app/auth/user_store.h"
#include "dv/domain/auth/signature_image.h"
#include "dv/platform/file_read.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"

namespace dv::auth {
namespace {

// The session, then the own-or-admin rule.
Result<Actor> authorize(app::AppCore& app, std::string_view token, const Uuid& user_id) {
  Actor actor = DV_TRY(current_session(app, token));
  if (actor.user_id != user_id && !is_admin(actor)) {
    return std::unexpected(ApiError::forbidden(std::string(kForbiddenMessage)));
  }
  return actor;
}

Result<void, StoreError> store_signature(storage::DatabaseGuard& g, const Actor& actor, const Uuid& user_id,
                                         const std::optional<Bytes>& picture) {
  auto tx = DV_TRY(storage::Transaction::begin(g));
  storage::SqlValue value = picture ? storage::SqlValue(*picture) : storage::SqlValue(db::Null{});
  // An absent picture is written as NULL, which load_signature_png later gives back as empty. The
  // nullopt means that no row version is passed.
  DV_TRY(storage::update_row(g, storage::Table::users, actor.writer, user_id, std::nullopt,
                             {{"signature_png", std::move(value)}}));
  // The detail is empty, so the log tells who changed whose signature but does not hold the
  // picture.
  DV_TRY(storage::append_audit(g, actor.user_id, "users.signature",
                               storage::AuditEntity{storage::Table::users, user_id}, json::Value(json::Object{})));
  DV_TRY(tx.commit());
  return {};
}

// The size and PNG check (skipped when removing), then the write.
Result<void> set_signature(app::AppCore& app, const Actor& actor, const Uuid& user_id,
                           const std::optional<Bytes>& picture) {
  // Checked before the database is locked, so a rejected picture costs no lock and no transaction.
  if (picture) DV_TRY(check_signature_png(*picture));
  auto g = DV_TRY(storage::lock_database(app.db));
  DV_TRY(store_signature(g, actor, user_id, picture));
  return {};
}

}  // namespace

Result<void> set_signature_file(app::AppCore& app, std::string_view token, const Uuid& user_id,
                                const std::optional<std::string>& path) {
  // Must come before the read: a caller without the right must not make the app open a path.
  const Actor actor = DV_TRY(authorize(app, token, user_id));
  std::optional<Bytes> picture;
  if (path) {
    picture = DV_TRY(platform::read_file_bytes(
        *path, platform::ReadLimit{kMaxSignatureBytes, "Signature must be a PNG under 300 KB"}));
  }
  return set_signature(app, actor, user_id, picture);
}

Result<void> set_signature_b64(app::AppCore& app, std::string_view token, const Uuid& user_id,
                               const std::optional<std::string>& png_b64) {
  std::optional<Bytes> picture;
  // Decoding comes first here, so malformed text is reported before any session error.
  if (png_b64) picture = DV_TRY(decode_signature_b64(*png_b64));
  const Actor actor = DV_TRY(authorize(app, token, user_id));
  return set_signature(app, actor, user_id, picture);
}

Result<std::optional<std::string>> signature_png(app::AppCore& app, std::string_view token, const Uuid& user_id) {
  // Only the check matters here; the returned Actor is not needed.
  DV_TRY(authorize(app, token, user_id));
  std::optional<Bytes> picture;
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    picture = DV_TRY(load_signature_png(g, user_id));
  }
  // Empty covers both a user without a picture and an id with no row.
  if (!picture) return std::optional<std::string>{};
  return std::optional<std::string>(base64_encode(*picture));
}

}  // namespace dv::auth
