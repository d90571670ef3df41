#pragma once
// The analyzer commands in the shape the command table runs them: the table
// checks the session and the permission (analyzers_manage for the records,
// the serial ports and the simulator; results_enter for the queue) before a
// body runs, and hands it the acting user. The running links need the
// program's registry and stay with the program.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/analyzers/analyzer_config.h"
#include "dv/app/analyzers/analyzer_queue.h"
#include "dv/app/analyzers/analyzer_store.h"
#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"

namespace dv::analyzers {

// Every live analyzer (list_analyzer_rows).
Result<std::vector<AnalyzerRow>> list_analyzers(app::AppCore& app, const auth::Actor& actor);

// A new analyzer, or an edit of the one `id` names at the version the form
// read (run_save_analyzer); answers the analyzer's id.
Result<Uuid> save_analyzer(app::AppCore& app, const auth::Actor& actor, std::optional<AnalyzerKey> id,
                           AnalyzerInput input);

// The serial ports the machine has, for the connection form.
Result<std::vector<std::string>> serial_ports(app::AppCore& app, const auth::Actor& actor);

// The waiting rows (list_queue).
Result<std::vector<QueueRow>> analyzer_queue(app::AppCore& app, const auth::Actor& actor, bool include_unmatched);

// Staff's accept and reject of queued rows (run_accept_queued,
// run_reject_queued); each answers how many.
Result<std::uint64_t> accept_queued(app::AppCore& app, const auth::Actor& actor, std::vector<QueuedKey> ids);
Result<std::uint64_t> reject_queued(app::AppCore& app, const auth::Actor& actor, std::vector<QueuedKey> ids);

// One training transmission stored by the system actor
// (run_simulate_analyzer); answers how many results went into the queue.
Result<std::uint64_t> simulate_analyzer(app::AppCore& app, const auth::Actor& actor, Uuid id,
                                        std::string_view sample_no);

}  // namespace dv::analyzers
