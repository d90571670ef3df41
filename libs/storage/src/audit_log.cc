/*
 * Keeps the audit log as a hash chain: each entry's SHA-256 covers its own fields and the hash of
 * the entry before it, and the first entry links to a fixed genesis hash. Appending reads the
 * newest hash, computes the new entry's and inserts both. Verification walks the log in seq order
 * and recomputes every hash with the same function, so both sides must pass the same fields as the
 * same text.
 */
#include "dv/storage/audit_log.h"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "dv/core/codec.h"
#include "dv/core/json/writer.h"

namespace dv::storage {
namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

std::string audit_entry_hash(std::string_view prev_hash, std::string_view id, std::int64_t at,
                             std::string_view user_id, std::string_view action, std::string_view entity,
                             std::string_view entity_id, std::string_view detail) {
  const std::string at_text = std::to_string(at);
  // The order is part of the hash: changing it, or adding a field, makes every entry already
  // stored fail verification.
  const std::string_view fields[] = {prev_hash, id, at_text, user_id, action, entity, entity_id, detail};
  static constexpr unsigned char kNul = 0;

  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::array<std::uint8_t, 32> digest{};
  unsigned int len = 0;
  // SHA-256 over memory cannot fail short of allocation failure, which
  // would leave nothing sensible to return; abort as for any lost allocation.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) std::abort();
  for (std::string_view f : fields) {
    EVP_DigestUpdate(ctx.get(), f.data(), f.size());
    // The NUL after each field keeps the boundaries in the hash: without it, action "ab" with
    // entity "c" would hash like "a" with "bc".
    EVP_DigestUpdate(ctx.get(), &kNul, 1);
  }
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &len) != 1 || len != digest.size()) std::abort();
  return hex_encode(digest);
}

Result<void, StoreError> append_audit(DatabaseGuard& g, std::optional<Uuid> user_id, std::string_view action,
                                      std::optional<AuditEntity> entity, json::Value detail) {
  auto& conn = g.conn();
  // The newest entry by the primary key: one indexed read, however long the log.
  std::string prev_hash(kAuditGenesisHash);
  {
    // With an empty log no row comes back and the genesis hash stays. Another append between this
    // read and the insert would give two entries the same prev_hash, and verification would report
    // the later one.
    auto st = DV_TRY(conn.prepare_cached("SELECT hash FROM audit_log ORDER BY seq DESC LIMIT 1"));
    if (DV_TRY(st.step())) prev_hash = DV_TRY(st.get_text(0));
  }
  const std::string id = new_uuid_v7().to_string();
  const std::int64_t at = g.clock().now_ms();
  const std::optional<std::string> user = user_id ? std::optional(user_id->to_string()) : std::nullopt;
  const std::optional<std::string> table = entity ? std::optional(std::string(entity->table.name())) : std::nullopt;
  const std::optional<std::string> row = entity ? std::optional(entity->id.to_string()) : std::nullopt;
  const std::string detail_text = json::to_string(detail, /*sorted_keys=*/true);
  // A missing user or entity is hashed as empty text but stored as NULL; verification turns the
  // NULL back into '' to get the same bytes.
  const std::string hash = audit_entry_hash(prev_hash, id, at, user.value_or(""), action, table.value_or(""),
                                            row.value_or(""), detail_text);

  auto ins = DV_TRY(conn.prepare_cached(
      "INSERT INTO audit_log(id, at, user_id, action, entity, entity_id, detail, prev_hash, hash) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
  DV_TRY(ins.bind_all(id, at, user, action, table, row, detail_text, prev_hash, hash));
  DV_TRY(ins.run());
  return {};
}

Result<std::optional<std::int64_t>, StoreError> verify_audit_chain(DatabaseGuard& g) {
  return verify_audit_chain(g.conn());
}

// Answers the seq of the first entry that does not fit the chain, or nullopt when all fit, as for
// an empty log.
Result<std::optional<std::int64_t>, StoreError> verify_audit_chain(db::Connection& conn) {
  auto st = DV_TRY(conn.prepare_cached(
      "SELECT seq, id, at, coalesce(user_id, ''), action, coalesce(entity, ''), coalesce(entity_id, ''), detail, "
      "prev_hash, hash FROM audit_log ORDER BY seq"));
  std::string expected_prev(kAuditGenesisHash);
  while (DV_TRY(st.step())) {
    const std::int64_t seq = DV_TRY(st.get_int(0));
    const std::string id = DV_TRY(st.get_text(1));
    const std::int64_t at = DV_TRY(st.get_int(2));
    const std::string user = DV_TRY(st.get_text(3));
    const std::string action = DV_TRY(st.get_text(4));
    const std::string entity = DV_TRY(st.get_text(5));
    const std::string entity_id = DV_TRY(st.get_text(6));
    const std::string detail = DV_TRY(st.get_text(7));
    std::string stored_prev = DV_TRY(st.get_text(8));
    std::string stored_hash = DV_TRY(st.get_text(9));
    const std::string computed = audit_entry_hash(expected_prev, id, at, user, action, entity, entity_id, detail);
    // The first test catches a broken link, such as a removed entry before this one; the second
    // catches changed fields.
    if (stored_prev != expected_prev || stored_hash != computed) return std::optional<std::int64_t>(seq);
    expected_prev = std::move(stored_hash);
  }
  return std::optional<std::int64_t>{};
}

}  // namespace dv::storage
