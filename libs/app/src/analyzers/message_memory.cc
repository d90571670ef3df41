/*
 * Recognises a message an analyzer sends again by its control ID, the digest of its content and
 * the time it arrived. The look-up only reads; remembering writes the new row and now and then
 * deletes old ones. Neither reads a clock: the window is measured back from the received_at passed
 * in, so a caller should give both the same value for one message.
 */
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
                                               std::string_view control_id, const ContentDigest& digest,
                                               std::int64_t received_at) {
  const std::int64_t since = received_at - kMessageMemoryMs;
  MessageSeen seen;
  if (control_id.empty()) {
    // Messages without a control ID share the empty one: look for this
    // content alone.
    auto st = DV_TRY(g.conn().prepare_cached(
        "SELECT 1 FROM analyzer_messages WHERE analyzer_id = ?1 AND control_id = '' AND content_sha256 = ?2 "
        "AND received_at >= ?3"));
    DV_TRY(st.bind_all(analyzer_id, db::Blob{digest}, since));
    seen.stored_before = DV_TRY(st.step());
    // control_id_reused stays false here, since other content under the empty ID is no sign of
    // reuse.
    return seen;
  }
  auto st = DV_TRY(g.conn().prepare_cached(
      "SELECT content_sha256 = ?3 FROM analyzer_messages WHERE analyzer_id = ?1 AND control_id = ?2 "
      "AND received_at >= ?4"));
  DV_TRY(st.bind_all(analyzer_id, control_id, db::Blob{digest}, since));
  // One control ID can have several rows, one for each content, so all are read and both flags may
  // end up true.
  while (DV_TRY(st.step())) {
    (st.column_int(0) != 0 ? seen.stored_before : seen.control_id_reused) = true;
  }
  return seen;
}

Result<void, StoreError> remember_message(storage::DatabaseGuard& g, const Uuid& analyzer_id,
                                          std::string_view control_id, const ContentDigest& digest,
                                          std::int64_t received_at) {
  const std::int64_t since = received_at - kMessageMemoryMs;
  bool forget = false;
  {
    auto st = DV_TRY(g.conn().prepare_cached("SELECT 1 FROM analyzer_messages WHERE received_at < ?1 LIMIT 1"));
    // Take received_at as hour 100, so since is hour 76. A row from before hour 75 sets off the
    // deletion, which then removes everything before hour 76; if the oldest is from hour 75.5,
    // nothing is deleted yet. Both statements cover the rows of all analyzers, not just this one.
    DV_TRY(st.bind(1, since - kForgetSlackMs));
    forget = DV_TRY(st.step());
  }
  if (forget) {
    auto st = DV_TRY(g.conn().prepare_cached("DELETE FROM analyzer_messages WHERE received_at < ?1"));
    DV_TRY(st.bind(1, since));
    DV_TRY(st.run());
  }
  // A row of this key past the day is still there until the next forgetting:
  // the message is remembered anew from now.
  auto st = DV_TRY(g.conn().prepare_cached(
      "INSERT INTO analyzer_messages (analyzer_id, control_id, content_sha256, received_at) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (analyzer_id, control_id, content_sha256) DO UPDATE SET received_at = excluded.received_at"));
  DV_TRY(st.bind_all(analyzer_id, control_id, db::Blob{digest}, received_at));
  DV_TRY(st.run());
  return {};
}

}  // namespace dv::analyzers
