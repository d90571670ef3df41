#pragma once
// The commands of the analyzers: their records, serial ports, running links
// and the training simulator need analyzers_manage; the analyzer queue needs
// results_enter.
#include <optional>
#include <string>
#include <vector>

#include "dv/analyzers/analyzer_config.h"
#include "dv/app/analyzers/analyzer_queue.h"
#include "dv/app/analyzers/link_registry.h"
#include "dv/desktop/command.h"

namespace dv::desktop {

struct AppState;

// The records as one JSON array.
template <class T>
JsonText json_array(const std::vector<T>& items) {
  json::Writer w;
  w.begin_array();
  for (const auto& item : items) write_json(w, item);
  w.end_array();
  return JsonText{w.take()};
}

Result<JsonText> list_analyzers(AppState& app, std::string token);
// Answers the analyzer's id.
Result<std::string> save_analyzer(AppState& app, std::string token, std::optional<IdVersion> id,
                                  analyzers::AnalyzerInput input);
Result<std::vector<std::string>> serial_ports(AppState& app, std::string token);

Result<void> start_analyzer(AppState& app, std::string token, Uuid id);
// Null also when nothing of that id runs; not audited.
Result<void> stop_analyzer(AppState& app, std::string token, Uuid id);
Result<JsonText> analyzer_status(AppState& app, std::string token);

Result<JsonText> analyzer_queue(AppState& app, std::string token, bool include_unmatched);
Result<std::uint64_t> accept_queued(AppState& app, std::string token, std::vector<IdVersion> ids);
Result<std::uint64_t> reject_queued(AppState& app, std::string token, std::vector<IdVersion> ids);

Result<std::uint64_t> simulate_analyzer(AppState& app, std::string token, Uuid id, std::string sample_no);

}  // namespace dv::desktop
