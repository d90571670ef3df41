#include "message_memory.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace dv::analyzers {

ContentDigest content_digest(std::string_view content) {
  ContentDigest d{};
  unsigned int n = 0;
  // SHA-256 over memory fails only when it cannot allocate.
  if (EVP_Digest(content.data(), content.size(), d.data(), &n, EVP_sha256(), nullptr) != 1 || n != d.size()) {
    std::abort();
  }
  return d;
}

Result<MessageSeen, StoreError> look_up_message(storage::DatabaseGuard& g, const Uuid& analyzer_id,
                                               const ContentDigest& digest, std::string_view control_id,
                                               std::int64_t received_at) {
  const std::int64_t since = received_at - kMessageMemoryMs;
  MessageSeen seen;
  {
    auto st = DV_TRY(g.conn().prepare_cached(
        "SELECT 1 FROM analyzer_messages WHERE analyzer_id = ?1 AND content_sha256 = ?2 AND received_at >= ?3"));
    DV_TRY(st.bind_all(analyzer_id, db::Blob{digest}, since));
    seen.stored_before = DV_TRY(st.step());
  }
  if (seen.stored_before || control_id.empty()) return seen;
  auto st = DV_TRY(g.conn().prepare_cached(
      "SELECT 1 FROM analyzer_messages WHERE analyzer_id = ?1 AND control_id = ?2 AND received_at >= ?3 LIMIT 1"));
  DV_TRY(st.bind_all(analyzer_id, control_id, since));
  seen.control_id_reused = DV_TRY(st.step());
  return seen;
}

Result<void, StoreError> remember_message(storage::DatabaseGuard& g, const Uuid& analyzer_id,
                                          const ContentDigest& digest, std::string_view control_id,
                                          std::int64_t received_at) {
  {
    auto st = DV_TRY(g.conn().prepare_cached("DELETE FROM analyzer_messages WHERE received_at < ?1"));
    DV_TRY(st.bind(1, received_at - kMessageMemoryMs));
    DV_TRY(st.run());
  }
  auto st = DV_TRY(g.conn().prepare_cached(
      "INSERT INTO analyzer_messages (analyzer_id, content_sha256, control_id, received_at) VALUES (?1, ?2, ?3, ?4)"));
  DV_TRY(st.bind_all(analyzer_id, db::Blob{digest}, control_id, received_at));
  DV_TRY(st.run());
  return {};
}

}  // namespace dv::analyzers
