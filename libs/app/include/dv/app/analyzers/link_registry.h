#pragma once
// The running analyzers: one registry entry per running link (its handle and
// its status), the sink every link worker calls, and start, stop and status.
//
// Locks: the registry, then one link's status; a status lock is released
// before ingest takes the database lock; the registry lock is never held with
// the database lock nor while a worker is joined.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dv/analyzers/link.h"
#include "dv/app/app_core.h"
#include "dv/app/guarded.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"

namespace dv::analyzers {

struct LinkStatus {
  std::optional<Uuid> id;
  bool running = true;
  std::optional<std::string> peer;
  std::uint64_t received = 0;
  std::optional<std::string> last_warning;
  std::optional<std::int64_t> last_event_at;
};

// A running count, sent as a JSON integer.
struct Count {
  using Value = std::uint64_t;
  static void write(json::Writer& w, Value v) { w.uinteger(v); }
  static json::Status read(const json::Value& j, Value& out) { return json::Decode<std::uint64_t>::read(j, out); }
  static std::string ts(record::TsSink&) { return "number"; }
};

constexpr auto declare_record(record::Of<LinkStatus>) {
  using namespace record::fields;
  using record::codec::Optional;
  return record::table<LinkStatus>("LinkStatus", field<Optional<record::codec::Id>>("id", &LinkStatus::id),
                                   boolean("running", &LinkStatus::running),
                                   field<Optional<record::codec::Text>>("peer", &LinkStatus::peer),
                                   field<Count>("received", &LinkStatus::received),
                                   field<Optional<record::codec::Text>>("last_warning", &LinkStatus::last_warning),
                                   field<Optional<record::codec::TimeMs>>("last_event_at", &LinkStatus::last_event_at));
}

using record::write_json;

using SharedLinkStatus = std::shared_ptr<app::Guarded<LinkStatus>>;

struct RegisteredLink {
  LinkHandle handle;
  SharedLinkStatus status;
};

using AnalyzerRegistry = std::map<Uuid, RegisteredLink>;
using GuardedRegistry = app::Guarded<AnalyzerRegistry>;
inline constexpr std::string_view kRegistryPoisoned = "analyzer lock poisoned";

// What a link's sink captures. The state is held weakly so that a running
// link never keeps it alive; results arriving once it is gone are dropped.
struct LinkSink {
  SharedLinkStatus status;
  std::weak_ptr<app::AppCore> app;
  Uuid analyzer_id;
  std::filesystem::path log_path;  // where a lost batch is written down
};

// Runs on the link's worker. Results are counted, then stored through the
// state's ingest queue with no status lock held; answers whether they are
// committed (other events answer true). A failed ingest becomes the last
// warning and one log line naming the analyzer, the count, whether the
// instrument was refused or the results are lost, the sample numbers and the
// error. A batch whose reply is held waits at most a few seconds for the
// database and is refused when it is busy longer; its message, when the
// analyzer's results were stored from it within 24 hours, stores nothing and
// is answered true (the instrument sent it again, its reply lost), with a
// log line, as is one whose control ID came before with other content.
bool on_link_event(const LinkSink& sink, const LinkEvent& event);

// The ids of the registered links, for the exit routine.
Result<std::vector<Uuid>> running_link_ids(GuardedRegistry& registry);

// Removes the entry under the registry lock, then stops and joins its worker
// outside it. An id without an entry is no error.
Result<void> stop_link(GuardedRegistry& registry, const Uuid& id);

// A copy of every entry's status; `running` is false for a worker that has
// ended by itself. Entries with a poisoned status lock are left out.
Result<std::vector<LinkStatus>> link_statuses(GuardedRegistry& registry);

// Stops a running link of the id, reads the saved analyzer, opens its port or
// listener and registers it, then audits "analyzers.start" by the user. A
// link displaced by an overlapping start, or one opened when the registry
// lock fails, is stopped and joined outside the registry lock.
Result<void> start_registered_link(GuardedRegistry& registry, app::AppCore& app, std::weak_ptr<app::AppCore> weak,
                                   const std::filesystem::path& log_path, const storage::WriterIdentity& user,
                                   const Uuid& id);

}  // namespace dv::analyzers
