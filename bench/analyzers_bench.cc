// The analyzers' hot paths against the same statements on an unencrypted copy
// of the same data:
//   - ingest: one 20-result batch of an open order's sample (one transaction
//     under the database lock, which is the whole call);
//   - queue: the 500 newest waiting rows at 2 000 and at 300 000 waiting
//     rows, beside a large number of handled rows; a rewrite that joins only
//     the 500 rows it picks first; and the same read through
//     the proposed (status, created_at) index with one UNION ALL branch per
//     status, built on a copy here only, to size the proposal;
//   - ingest_one: one one-result batch, with and without that index, for
//     its cost per insert;
//   - ingest_held: one one-result message whose reply is held, through the
//     ingest queue, with its message looked up and remembered and without;
//   - accept: 50 pending rows accepted in one call;
//   - status: the link statuses of four running links (no database);
//   - HL7 loopback: one-result messages over TCP to a running link that
//     stores each batch, reporting results per second and the ACK latency.
// The lab data comes from the seeded generator (bench/datagen), at a size that
// fits a benchmark run; the handled queue rows are written straight into the
// table (no change journal or audit entries).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dv/analyzers/hl7_receiver.h"
#include "dv/app/analyzers/analyzer_queue.h"
#include "dv/app/analyzers/analyzer_store.h"
#include "dv/app/analyzers/ingest.h"
#include "dv/app/analyzers/link_registry.h"
#include "dv/app/ingest_queue.h"
#include "dv/app/order_records/result_rows.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"
#include "generator.h"
#include "loopback_link.h"

namespace {

using namespace dv;
using namespace dv::storage;
using analyzers::InstrumentResult;

const WriterIdentity kSystem = WriterIdentity::of({"org", "branch", "device"});
const WriterIdentity kUser = WriterIdentity::of({"org", "branch", "device"}, new_uuid_v7());
constexpr std::int64_t kHandledRows = 1'000'000;

// A v7-shaped id from a time and a counter, so that ids rise with time.
std::string row_id(std::int64_t at, std::uint64_t n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08llx-%04llx-7000-9000-%012llx", static_cast<unsigned long long>(at >> 16),
                static_cast<unsigned long long>(at & 0xffff), static_cast<unsigned long long>(n));
  return buf;
}

struct Sample {
  std::string sample_no;
  std::vector<std::string> codes;  // parameter names of its order's rows
};

struct Lab {
  std::filesystem::path dir;
  std::unique_ptr<Database> db;
  Uuid analyzer;
  std::vector<Sample> open_samples;
  std::uint64_t next_row = 0;

  ~Lab() {
    db.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

// The generated lab, encrypted, and its plain copy made with sqlcipher_export.
struct LabFiles {
  std::filesystem::path dir;
  LabFiles() {
    dir = std::filesystem::temp_directory_path() / ("dv-analyzers-bench-" + new_uuid_v7().to_string());
    std::filesystem::create_directories(dir / "ours");
    std::filesystem::create_directories(dir / "baseline");
    datagen::Preset preset = datagen::small_preset();
    preset.days = 30;
    preset.orders_per_day = 300;
    preset.patients = 5'000;
    preset.tests = 60;
    preset.parameters_per_test = 5;
    ManualClock clock;
    datagen::generate(dir / "ours" / "corvane.db", bench::kBenchKey, preset, 7, clock).value();
    auto conn = open_database(dir / "ours" / "corvane.db", bench::kBenchKey).value();
    const std::string plain = (dir / "baseline" / "corvane.db").string();
    conn.exec("ATTACH DATABASE '" + plain + "' AS plain KEY ''").value();
    conn.exec("SELECT sqlcipher_export('plain')").value();
    conn.exec("DETACH DATABASE plain").value();
  }
  ~LabFiles() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

LabFiles& lab_files() {
  static LabFiles files;
  return files;
}

void fill_queue(Lab& lab, std::int64_t handled, std::int64_t waiting) {
  auto g = lock_database(*lab.db).value();
  auto tx = Transaction::begin(g).value();
  auto st = g.conn()
                .prepare("INSERT INTO analyzer_results (id, org_id, branch_id, device_id, created_at, updated_at, "
                         "version, analyzer_id, sample_no, analyzer_code, value, unit, status, handled_at) "
                         "VALUES (?1, 'org', 'branch', 'device', ?2, ?2, 1, ?3, ?4, 'QC1', '7.8', 'g/dL', ?5, ?6)")
                .value();
  const std::int64_t start = 1'600'000'000'000;
  const std::int64_t total = handled + waiting;
  for (std::int64_t i = 0; i < total; ++i) {
    // Waiting rows are spread over the whole span, as instrument QC samples
    // that are never rejected pile up.
    const bool waits = waiting > 0 && i % (total / waiting) == 0 && waiting-- > 0;
    const std::int64_t at = start + i * 1000;
    st.reset();
    st.bind(1, row_id(at, lab.next_row++)).value();
    st.bind(2, at).value();
    st.bind(3, lab.analyzer).value();
    st.bind(4, "QC-" + std::to_string(i % 97)).value();
    st.bind(5, waits ? (i % 2 ? "unmatched" : "pending") : (i % 3 ? "accepted" : "rejected")).value();
    if (waits) {
      st.bind(6, db::Null{}).value();
    } else {
      st.bind(6, at + 60'000).value();
    }
    st.step().value();
  }
  tx.commit().value();
}

std::unique_ptr<Lab> open_lab(bool encrypted) {
  auto lab = std::make_unique<Lab>();
  lab->dir = lab_files().dir / (encrypted ? "ours-copy" : "baseline-copy");
  std::filesystem::remove_all(lab->dir);
  std::filesystem::create_directories(lab->dir);
  const auto from = lab_files().dir / (encrypted ? "ours" : "baseline") / "corvane.db";
  std::filesystem::copy_file(from, lab->dir / "corvane.db");
  db::Connection conn;
  if (encrypted) {
    conn = open_database(lab->dir / "corvane.db", bench::kBenchKey).value();
  } else {
    conn = db::Connection::open((lab->dir / "corvane.db").string()).value();
    conn.exec("PRAGMA journal_mode = 'WAL'; PRAGMA synchronous = 'FULL'; PRAGMA foreign_keys = 'ON'; "
              "PRAGMA secure_delete = 'ON';")
        .value();
  }
  lab->db = std::make_unique<Database>(std::move(conn));
  auto g = lock_database(*lab->db).value();
  {
    auto tx = Transaction::begin(g).value();
    lab->analyzer = new_uuid_v7();
    insert_row(g, Table::analyzers, kUser, lab->analyzer,
               {{"name", "Bench"}, {"profile", "{}"}, {"transport", R"({"kind":"tcp_listen","bind":"127.0.0.1","port":0,"allowed_peers":[]})"},
                {"active", true}})
        .value();
    tx.commit().value();
  }
  auto st = g.conn()
                .prepare("SELECT s.sample_no, s.order_id FROM samples s JOIN orders o ON o.id = s.order_id "
                         "WHERE s.deleted_at IS NULL AND o.status IN ('queue','testing') ORDER BY s.sample_no")
                .value();
  std::vector<std::pair<std::string, Uuid>> found;
  while (st.step().value()) found.emplace_back(st.get_text(0).value(), db::get_uuid(st, 1).value());
  st.reset();
  for (const auto& [sample_no, order_id] : found) {
    Sample s{sample_no, {}};
    const auto rows = results::load_order_results(g, order_id).value();
    for (const auto& r : rows) {
      if (!r.formula) s.codes.push_back(r.name);
    }
    if (!s.codes.empty()) lab->open_samples.push_back(std::move(s));
  }
  return lab;
}

std::vector<InstrumentResult> batch_of(const Lab& lab, std::size_t i, std::size_t n) {
  std::vector<InstrumentResult> batch;
  const Sample& s = lab.open_samples[i % lab.open_samples.size()];
  for (std::size_t k = 0; k < n; ++k) {
    batch.push_back({s.sample_no, s.codes[k % s.codes.size()], "7.8", "g/dL", "N", analyzers::LocalDateTime{2025, 1, 2, 10, 0, 0}});
  }
  return batch;
}

template <class Setup, class Call>
void timed_with_setup(benchmark::State& state, Setup setup, Call call) {
  std::vector<double> us;
  std::size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto input = setup(i);
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    if (!call(input)) {
      state.SkipWithError("the call failed");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    ++i;
  }
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p95_us"] = at(0.95);
  state.counters["p99_us"] = at(0.99);
}

void ingest(benchmark::State& state, bool encrypted) {
  auto lab = open_lab(encrypted);
  bench::timed(state, [&](std::size_t i) {
    return analyzers::ingest_results(*lab->db, kSystem, lab->analyzer, batch_of(*lab, i, 20)).has_value();
  });
}

// The proposed read: one branch per status on (status, created_at), each
// already in order, merged and cut at 500.
constexpr std::string_view kProposedQueue =
    "SELECT * FROM (SELECT id, created_at FROM (SELECT id, created_at FROM analyzer_results INDEXED BY "
    "bench_status_created WHERE status = 'pending' AND deleted_at IS NULL ORDER BY created_at DESC LIMIT 500) "
    "UNION ALL SELECT id, created_at FROM (SELECT id, created_at FROM analyzer_results INDEXED BY "
    "bench_status_created WHERE status = 'unmatched' AND deleted_at IS NULL ORDER BY created_at DESC LIMIT 500)) "
    "ORDER BY created_at DESC LIMIT 500";

// A rewrite tried without a new index: the newest waiting rows picked first
// by the status index, and only those joined. It measured slower than the
// read as it is (the joins are not what costs), so the program keeps that.
constexpr std::string_view kPickFirstQueue =
    "SELECT q.id, q.version, q.analyzer_id, a.name, q.sample_no, q.analyzer_code, q.parameter_id, "
    "CASE WHEN p.id IS NULL THEN NULL ELSE t.name || ' · ' || p.name END, q.result_id, r.order_id, q.value, "
    "q.unit, q.instrument_flags, q.measured_at, q.created_at, q.status "
    "FROM (SELECT rowid AS rid, created_at FROM analyzer_results WHERE deleted_at IS NULL AND status IN "
    "('pending','unmatched') ORDER BY created_at DESC LIMIT 500) w JOIN analyzer_results q ON q.rowid = w.rid "
    "JOIN analyzers a ON a.id = q.analyzer_id "
    "LEFT JOIN test_parameters p ON p.id = q.parameter_id LEFT JOIN tests t ON t.id = p.test_id "
    "LEFT JOIN results r ON r.id = q.result_id ORDER BY w.created_at DESC";

enum class QueueRead { current, pick_first, proposed };

void queue(benchmark::State& state, bool encrypted, std::int64_t waiting, QueueRead read) {
  auto lab = open_lab(encrypted);
  fill_queue(*lab, kHandledRows, waiting);
  if (read == QueueRead::proposed) {
    auto g = lock_database(*lab->db).value();
    g.conn().exec("CREATE INDEX bench_status_created ON analyzer_results (status, created_at)").value();
  }
  bench::timed(state, [&](std::size_t) {
    if (read == QueueRead::current) return analyzers::list_queue(*lab->db, true).has_value();
    // The ids in order, then the full rows by primary key, as the screen needs.
    auto g = lock_database(*lab->db).value();
    auto st = g.conn().prepare_cached(read == QueueRead::proposed ? kProposedQueue : kPickFirstQueue).value();
    std::size_t n = 0;
    while (st.step().value()) ++n;
    return n == 500;
  });
  state.counters["waiting"] = static_cast<double>(waiting);
}

// One one-result batch stored, with and without the proposed queue index:
// what the index costs each insert.
void ingest_one(benchmark::State& state, bool with_index) {
  auto lab = open_lab(true);
  if (with_index) {
    auto g = lock_database(*lab->db).value();
    g.conn().exec("CREATE INDEX bench_status_created ON analyzer_results (status, created_at)").value();
  }
  bench::timed(state, [&](std::size_t i) {
    return analyzers::ingest_results(*lab->db, kSystem, lab->analyzer, batch_of(*lab, i, 1)).has_value();
  });
}

// One one-result message whose reply is held, stored through the ingest
// queue as a link stores it: looked up among the messages of the last day and
// remembered with its results (ours), against the same batch stored without
// its message (baseline). The analyzer already has a busy day's messages
// remembered (5 000). What knowing a message sent again costs each message.
void ingest_held(benchmark::State& state, bool remembered) {
  auto lab = open_lab(true);
  constexpr std::int64_t kNow = 1'735'800'000'000;
  if (remembered) {
    auto g = lock_database(*lab->db).value();
    auto tx = Transaction::begin(g).value();
    auto st = g.conn()
                  .prepare("INSERT INTO analyzer_messages (analyzer_id, control_id, content_sha256, received_at) "
                           "VALUES (?1, ?2, randomblob(32), ?3)")
                  .value();
    for (int i = 0; i < 5000; ++i) {
      st.reset();
      st.bind_all(lab->analyzer, "day-" + std::to_string(i), kNow - 86'000'000 + i * 17'000).value();
      st.step().value();
    }
    tx.commit().value();
  }
  analyzers::IngestQueue queue;
  const auto deadline = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(30); };
  bench::timed(state, [&](std::size_t i) {
    const auto batch = batch_of(*lab, i, 1);
    if (!remembered) return queue.store(*lab->db, kSystem, lab->analyzer, batch, deadline()).has_value();
    const std::string id = std::to_string(i);
    const analyzers::ReceivedMessage message{"MSH|^~\\&|ANALYZER|LAB1|||20250102100000||ORU^R01|" + id +
                                                 "|P|2.3.1\rOBR|1||" + batch[0].sample_no + "\rOBX|1|NM|" +
                                                 batch[0].code + "||7.8|g/dL||N|||F|||20250102100000\r",
                                             id};
    auto stored = queue.store_message(*lab->db, kSystem, lab->analyzer, batch, message,
                                      kNow + static_cast<std::int64_t>(i) * 1000, deadline());
    return stored && stored->stored == 1;
  });
}

void accept(benchmark::State& state, bool encrypted) {
  auto lab = open_lab(encrypted);
  timed_with_setup(
      state,
      [&](std::size_t i) {
        std::vector<analyzers::QueuedKey> keys;
        for (std::size_t b = 0; b < 50; b += 10) {
          analyzers::ingest_results(*lab->db, kSystem, lab->analyzer, batch_of(*lab, i * 5 + b / 10, 10)).value();
        }
        const auto waiting = analyzers::list_queue(*lab->db, false).value();
        for (const auto& r : waiting) {
          if (keys.size() < 50) keys.push_back({r.id, r.version});
        }
        return keys;
      },
      [&](const std::vector<analyzers::QueuedKey>& keys) {
        return analyzers::run_accept_queued(*lab->db, kUser, keys, 1'735'800'000'000).has_value();
      });
}

void status(benchmark::State& state) {
  analyzers::GuardedRegistry registry{std::string(analyzers::kRegistryPoisoned)};
  for (int i = 0; i < 4; ++i) {
    auto handle = analyzers::start_link(analyzers::TcpListen{"127.0.0.1", 0, {}}, {},
                                        [](const analyzers::LinkEvent&) { return true; });
    if (!handle) {
      state.SkipWithError(handle.error().message.c_str());
      return;
    }
    auto status = std::make_shared<app::Guarded<analyzers::LinkStatus>>("status", analyzers::LinkStatus{.id = new_uuid_v7()});
    (*registry.lock())->emplace(new_uuid_v7(), analyzers::RegisteredLink{std::move(*handle), status});
  }
  bench::timed(state, [&](std::size_t) { return analyzers::link_statuses(registry).value().size() == 4; });
}

void hl7_loopback(benchmark::State& state, bool encrypted) {
  auto lab = open_lab(encrypted);
  analyzers::VendorProfile profile;
  profile.protocol = analyzers::AnalyzerProtocol::hl7;
  const std::uint16_t port = bench::free_loopback_port();
  Database& db = *lab->db;
  const Uuid analyzer = lab->analyzer;
  auto link =
      analyzers::start_link(analyzers::TcpListen{"127.0.0.1", port, {}}, profile, [&](const analyzers::LinkEvent& e) {
        if (e.kind != analyzers::LinkEvent::Kind::Results) return true;
        return analyzers::ingest_results(db, kSystem, analyzer, e.results).has_value();
      });
  if (!link) {
    state.SkipWithError(link.error().message.c_str());
    return;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    state.SkipWithError("connect failed");
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  std::size_t sent = 0;
  bench::timed(state, [&](std::size_t i) {
    const Sample& s = lab->open_samples[i % lab->open_samples.size()];
    const std::string message = analyzers::mllp_wrap("MSH|^~\\&|ANALYZER|LAB1|||20250102100000||ORU^R01|" +
                                                     std::to_string(i) + "|P|2.3.1\rOBR|1||" + s.sample_no +
                                                     "\rOBX|1|NM|" + s.codes[0] + "||98|mg/dL||N|||F|||20250102100000\r");
    if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) return false;
    std::string ack;
    char buf[512];
    while (ack.find("\x1c\r") == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      ack.append(buf, static_cast<std::size_t>(n));
    }
    ++sent;
    return ack.find("MSA|AA|") != std::string::npos;
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  state.counters["results_per_s"] = static_cast<double>(sent) / seconds;
  ::close(fd);
}

BENCHMARK_CAPTURE(ingest, ours, true)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_CAPTURE(ingest, baseline, false)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_CAPTURE(queue, ours_2000, true, 2'000, QueueRead::current)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_CAPTURE(queue, baseline_2000, false, 2'000, QueueRead::current)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_CAPTURE(queue, pick_first_ours_2000, true, 2'000, QueueRead::pick_first)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_CAPTURE(queue, ours_300000, true, 300'000, QueueRead::current)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(queue, baseline_300000, false, 300'000, QueueRead::current)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(queue, proposed_ours_2000, true, 2'000, QueueRead::proposed)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_CAPTURE(queue, proposed_ours_300000, true, 300'000, QueueRead::proposed)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_CAPTURE(ingest_one, ours, false)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK_CAPTURE(ingest_one, with_proposed_index, true)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK_CAPTURE(ingest_held, ours, true)->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK_CAPTURE(ingest_held, baseline, false)->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK_CAPTURE(accept, ours, true)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(accept, baseline, false)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(status)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK_CAPTURE(hl7_loopback, ours, true)->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK_CAPTURE(hl7_loopback, baseline, false)->Unit(benchmark::kMillisecond)->Iterations(1000);

}  // namespace
