/*
 * Entry points that forward analyzer work from the app core to functions which take only what they
 * need: the database, the actor's writer identity, the app identity or the current time. Listing
 * the analyzers is the one case that takes the database lock here, since its reader expects a
 * guard rather than the database.
 */
#include "dv/app/analyzers/analyzer_commands.h"

#include "dv/app/analyzers/simulator.h"
#include "dv/platform/serial_ports.h"

namespace dv::analyzers {

Result<std::vector<AnalyzerRow>> list_analyzers(app::AppCore& app, const auth::Actor&) {
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(list_analyzer_rows(g));
}

Result<Uuid> save_analyzer(app::AppCore& app, const auth::Actor& actor, std::optional<AnalyzerKey> id,
                           AnalyzerInput input) {
  return run_save_analyzer(app.db, actor.writer, id, input);
}

Result<std::vector<std::string>> serial_ports(app::AppCore&, const auth::Actor&) {
  return platform::list_serial_ports();
}

Result<std::vector<QueueRow>> analyzer_queue(app::AppCore& app, const auth::Actor&, bool include_unmatched) {
  return list_queue(app.db, include_unmatched);
}

Result<std::uint64_t> accept_queued(app::AppCore& app, const auth::Actor& actor, std::vector<QueuedKey> ids) {
  // The clock is read once per call, so every row accepted in one batch carries the same time.
  return run_accept_queued(app.db, actor.writer, ids, app.clock.now_ms());
}

Result<std::uint64_t> reject_queued(app::AppCore& app, const auth::Actor& actor, std::vector<QueuedKey> ids) {
  return run_reject_queued(app.db, actor.writer, ids, app.clock.now_ms());
}

Result<std::uint64_t> simulate_analyzer(app::AppCore& app, const auth::Actor&, Uuid id, std::string_view sample_no) {
  return run_simulate_analyzer(app.db, app.identity, id, sample_no, app.clock.now_ms());
}

}  // namespace dv::analyzers
