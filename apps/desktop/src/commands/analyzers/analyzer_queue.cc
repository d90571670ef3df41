// analyzer_queue, accept_queued and reject_queued: staff's side of the queue.
#include "dv/app/auth/session_check.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/analyzer_commands.h"

namespace dv::desktop {
namespace {

// Turns the caller's id and version pairs into the queue's own key type. Order and repeats are
// kept, and an empty list gives an empty list, so any handling of duplicates is left to the queue
// functions.
std::vector<analyzers::QueuedKey> queued_keys(const std::vector<IdVersion>& ids) {
  std::vector<analyzers::QueuedKey> keys;
  for (const auto& p : ids) keys.push_back({p.id, p.version});
  return keys;
}

}  // namespace

Result<JsonText> analyzer_queue(AppState& app, std::string token, bool include_unmatched) {
  // The check comes before the read, so a caller without results_enter gets the error and no queue
  // rows. The actor it yields is dropped, because listing records no writer.
  DV_TRY(auth::require_permission(app, token, auth::Permission::results_enter));
  // A failed read returns its error from the inner DV_TRY, so json_array only ever sees a complete
  // list.
  return json_array(DV_TRY(analyzers::list_queue(app.db, include_unmatched)));
}

// The permission is checked even for an empty list, and a refusal returns before the queue is
// touched.
Result<std::uint64_t> accept_queued(AppState& app, std::string token, std::vector<IdVersion> ids) {
  // The actor is kept here, unlike in analyzer_queue, because its writer identity goes along with
  // the change.
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::results_enter));
  // The clock is read once for the whole call, so all the entries in one request are handed over
  // with the same time. It is the state's own clock, which lets a caller that built the state with
  // another clock control the time.
  return analyzers::run_accept_queued(app.db, actor.writer, queued_keys(ids), app.clock.now_ms());
}

// Follows the same steps as accept_queued, with the same permission, keys, writer and time, and
// differs only in the queue function it ends in. A change to the checks in one most likely belongs
// in the other.
Result<std::uint64_t> reject_queued(AppState& app, std::string token, std::vector<IdVersion> ids) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::results_enter));
  // The version travels with each id: a pair with version 3 reaches the queue as a key with
  // version 3, not as the id alone.
  return analyzers::run_reject_queued(app.db, actor.writer, queued_keys(ids), app.clock.now_ms());
}

}  // namespace dv::desktop
