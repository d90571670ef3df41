#include "dv/app/analyzers/link_registry.h"

#include <chrono>
#include <cstdio>

#include "dv/app/analyzers/analyzer_store.h"
#include "dv/core/json/value.h"
#include "dv/platform/app_log.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/transaction.h"

namespace dv::analyzers {
namespace {

// Sample numbers come from the instrument: a control character must not
// break or forge a log line.
std::string escaped(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// How long a batch whose reply is held may wait for the database: well
// within the instruments' reply timer (ASTM's is 15 s), so that a busy store
// answers with a negative reply the instrument acts on, never with silence.
constexpr auto kHeldReplyWait = std::chrono::seconds(5);

std::string samples_of(const std::vector<InstrumentResult>& results) {
  std::string samples;
  for (const auto& r : results) {
    if (samples.find("\"" + escaped(r.sample_no) + "\"") != std::string::npos) continue;
    if (!samples.empty()) samples += ", ";
    samples += "\"" + escaped(r.sample_no) + "\"";
  }
  return samples;
}

std::string unstored_batch_line(const Uuid& id, const LinkEvent& event, std::string_view error) {
  const std::string what =
      event.reply_held ? " results refused, the instrument to send them again" : " results not stored";
  return "analyzer " + id.to_string() + ": " + std::to_string(event.results.size()) + what + " (samples " +
         samples_of(event.results) + "): " + std::string(error);
}

// A message known again, or a control ID that came again with other
// content: worth a line, since either says the instrument sent something
// twice.
void note_message(const LinkSink& sink, const LinkEvent& event, const IngestAnswer& answer) {
  const std::string head = "analyzer " + sink.analyzer_id.to_string() + ": message \"" +
                           escaped(event.message.control_id) + "\" (samples " + samples_of(event.results) + ")";
  if (answer.resent) {
    platform::append_log_line(sink.log_path, head + " sent again; it was stored before, answered as stored");
  } else if (answer.control_id_reused) {
    platform::append_log_line(sink.log_path,
                              head + " has the control ID of another message of the last 24 hours; stored as new");
  }
}

// Stores the batch; true once it is committed, or when its message was
// stored before.
bool store_results(const LinkSink& sink, const LinkEvent& event) {
  const std::shared_ptr<app::AppCore> app = sink.app.lock();
  if (!app) return false;
  const storage::LockHoldTag tag("analyzer results");
  const Result<IngestAnswer> stored = [&]() -> Result<IngestAnswer> {
    if (event.reply_held) {
      return app->ingest_queue.store_message(app->db, app->identity, sink.analyzer_id, event.results, event.message,
                                             app->clock.now_ms(), std::chrono::steady_clock::now() + kHeldReplyWait);
    }
    // No reply waits for these (an ASTM transfer ended by EOT): they may
    // wait for the database as long as any command.
    const std::uint64_t n = DV_TRY(app->ingest_queue.store(app->db, app->identity, sink.analyzer_id, event.results,
                                                           std::chrono::steady_clock::now() + std::chrono::hours(1)));
    return IngestAnswer{.stored = n};
  }();
  if (stored) {
    note_message(sink, event, *stored);
    return true;
  }
  platform::append_log_line(sink.log_path, unstored_batch_line(sink.analyzer_id, event, stored.error().message));
  if (auto status = sink.status->lock()) (*status)->last_warning = stored.error().message;
  return false;
}

// Destroying a displaced or unregistered handle stops and joins its worker:
// call this with no registry lock held.
void release(std::optional<RegisteredLink> link) { link.reset(); }

}  // namespace

bool on_link_event(const LinkSink& sink, const LinkEvent& event) {
  const std::int64_t now = [&] {
    const auto app = sink.app.lock();
    return app ? app->clock.now_ms() : dv::now_ms();
  }();
  {
    auto status = sink.status->lock();
    if (!status) return false;
    (*status)->last_event_at = now;
    switch (event.kind) {
      case LinkEvent::Kind::Results:
        (*status)->received += event.results.size();
        break;
      case LinkEvent::Kind::Warning:
        (*status)->last_warning = event.text;
        return true;
      case LinkEvent::Kind::Connected:
        (*status)->peer = event.text;
        return true;
      case LinkEvent::Kind::Disconnected:
        (*status)->peer.reset();
        return true;
    }
  }  // the status lock is released before ingest takes the database lock
  return store_results(sink, event);
}

Result<std::vector<Uuid>> running_link_ids(GuardedRegistry& registry) {
  auto g = DV_TRY(registry.lock());
  std::vector<Uuid> ids;
  for (const auto& [id, link] : *g) ids.push_back(id);
  return ids;
}

Result<void> stop_link(GuardedRegistry& registry, const Uuid& id) {
  std::optional<RegisteredLink> removed;
  {
    auto g = DV_TRY(registry.lock());
    if (auto node = g->extract(id)) removed = std::move(node.mapped());
  }
  release(std::move(removed));
  return {};
}

Result<std::vector<LinkStatus>> link_statuses(GuardedRegistry& registry) {
  auto g = DV_TRY(registry.lock());
  std::vector<LinkStatus> out;
  for (const auto& [id, link] : *g) {
    auto status = link.status->lock();
    if (!status) continue;
    LinkStatus copy = **status;
    copy.running = link.handle.running();
    out.push_back(std::move(copy));
  }
  return out;
}

Result<void> start_registered_link(GuardedRegistry& registry, app::AppCore& app, std::weak_ptr<app::AppCore> weak,
                                   const std::filesystem::path& log_path, const storage::WriterIdentity& user,
                                   const Uuid& id) {
  DV_TRY(stop_link(registry, id));
  AnalyzerRow analyzer;
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    analyzer = DV_TRY(get_analyzer(g, id));
  }
  auto [profile, transport] = DV_TRY(parse_analyzer_config(analyzer.profile, analyzer.transport));
  auto status = std::make_shared<app::Guarded<LinkStatus>>("link status lock poisoned", LinkStatus{.id = id});
  LinkSink sink{status, std::move(weak), id, log_path};
  LinkHandle handle = DV_TRY(start_link(
      transport, std::move(profile), [sink = std::move(sink)](const LinkEvent& e) { return on_link_event(sink, e); }));
  RegisteredLink fresh{std::move(handle), status};
  std::optional<RegisteredLink> displaced;
  {
    // On a poisoned lock `fresh` is released unregistered, its worker
    // stopped and joined, as the function returns: no lock is held then.
    auto g = DV_TRY(registry.lock());
    // An overlapping start of the same analyzer may have registered first:
    // ours replaces it, and the older link is stopped below.
    if (auto node = g->extract(id)) displaced = std::move(node.mapped());
    g->emplace(id, std::move(fresh));
  }
  release(std::move(displaced));
  auto g = DV_TRY(storage::lock_database(app.db));
  auto tx = DV_TRY(storage::Transaction::begin(g));
  DV_TRY(storage::append_audit(g, user.user_id, "analyzers.start", storage::AuditEntity{storage::Table::analyzers, id},
                               json::Value(json::Object{})));
  DV_TRY(tx.commit());
  return {};
}

}  // namespace dv::analyzers
