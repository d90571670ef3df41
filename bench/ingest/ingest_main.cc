// dv_ingest_bench [--data DIR] [--work DIR] [--program PATH] [--messages N]
//
// Instruments at full speed against the built program: a copy of a generated
// lab (DIR, default /work/data/month, left untouched) opened headless, four
// HL7 analyzer links and one ASTM link listening on loopback, and instrument
// clients that send result messages one at a time, each waiting for the
// acknowledgment that the program gives once the results are committed.
// Runs: HL7 one link with one-result and with 20-result messages, HL7 four
// links at once with one-result and 20-result messages, ASTM one link. Each
// prints messages/s, results/s and the acknowledgment's p50/p95/p99, and the
// p50 as a ratio to the baseline measured first in the same run: one
// synchronous commit of one row to a plain SQLite database (WAL, synchronous
// FULL) in the same folder, the floor under any stored-then-acknowledged
// message. Afterwards every acknowledged result is counted in the store.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bridge_client.h"
#include "command_line.h"
#include "data_folder.h"
#include "dv/storage/database.h"
#include "instrument_clients.h"
#include "program_process.h"
#include "loopback_link.h"

namespace fs = std::filesystem;
using namespace dv;
using namespace dv::bench;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  fs::path data = "/work/data/month";
  fs::path work = fs::temp_directory_path() / "dv-ingest-bench";
  fs::path program = DV_PROGRAM_PATH;
  int messages = 2000;
};

Options parse(int argc, char** argv) {
  Options o;
  CommandLine("dv_ingest_bench", "Analyzer links at full speed against the built program.")
      .value("--data", o.data, "DIR", "the generated lab, left untouched")
      .value("--work", o.work, "DIR", "where the lab is copied")
      .value("--program", o.program, "PATH", "the built program")
      .value("--messages", o.messages, "N", "messages of each run")
      .read_or_exit(argc, argv);
  return o;
}

struct Percentiles {
  double p50 = 0, p95 = 0, p99 = 0;
};

Percentiles percentiles(std::vector<double> ms) {
  if (ms.empty()) return {};
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  return {at(0.50), at(0.95), at(0.99)};
}

// Samples of open orders with their parameters' codes, or names where they
// have none (ingest matches either; calculated ones left out), read from the
// copy before the program opens it.
std::vector<BenchSample> open_samples(const datagen::DataFolder& lab, std::string& error) {
  std::vector<BenchSample> out;
  auto key = datagen::read_program_key(lab);
  if (!key) return error = "no key", out;
  auto conn = storage::open_database(lab.db_file(), *key);
  if (!conn) return error = display(conn.error()), out;
  auto st = conn->prepare(
      "SELECT s.sample_no, coalesce(p.code, p.name) FROM samples s JOIN orders o ON o.id = s.order_id "
      "JOIN results r ON r.order_id = o.id AND r.deleted_at IS NULL "
      "JOIN test_parameters p ON p.id = r.parameter_id "
      "WHERE s.deleted_at IS NULL AND o.status IN ('queue','testing') AND p.formula IS NULL "
      "ORDER BY s.sample_no, r.position LIMIT 20000");
  if (!st) return error = st.error().message, out;
  for (;;) {
    auto more = st->step();
    if (!more) return error = more.error().message, out;
    if (!*more) break;
    const std::string sample = st->column_text(0);
    if (out.empty() || out.back().sample_no != sample) out.push_back({sample, {}});
    out.back().codes.push_back(st->column_text(1));
  }
  if (out.empty()) error = "the lab has no open orders";
  return out;
}

// One synchronous commit of one row, plain SQLite, in the work folder.
Percentiles baseline_commit(const fs::path& dir) {
  auto conn = db::Connection::open((dir / "baseline-commit.db").string()).value();
  conn.exec("PRAGMA journal_mode = 'WAL'; PRAGMA synchronous = 'FULL'; CREATE TABLE t (x TEXT)").value();
  std::vector<double> ms;
  for (int i = 0; i < 500; ++i) {
    const auto t = Clock::now();
    conn.exec("BEGIN; INSERT INTO t VALUES ('" + std::to_string(i) + "'); COMMIT").value();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  return percentiles(ms);
}

struct Link {
  std::string id;
  std::uint16_t port;
};

std::optional<Link> start_link(const BridgeClient& client, const std::string& token, const std::string& name,
                               const std::string& protocol) {
  const std::uint16_t port = free_loopback_port();
  const std::string transport =
      R"({"kind":"tcp_listen","bind":"127.0.0.1","port":)" + std::to_string(port) + R"(,"allowed_peers":[]})";
  auto saved = client.call(
      "save_analyzer",
      json::Value(json::Object{
          {"token", json::Value(token)},
          {"id", json::Value(nullptr)},
          {"input", json::Value(json::Object{{"name", json::Value(name)},
                                             {"profile", json::Value(R"({"protocol":")" + protocol + R"("})")},
                                             {"transport", json::Value(transport)},
                                             {"active", json::Value(true)}})}}));
  if (!saved.ok() || !saved.body) {
    std::fprintf(stderr, "save_analyzer: %s\n", saved.text.c_str());
    return std::nullopt;
  }
  const std::string id = saved.body->as_string();
  auto started =
      client.call("start_analyzer", json::Value(json::Object{{"token", json::Value(token)}, {"id", json::Value(id)}}));
  if (!started.ok()) {
    std::fprintf(stderr, "start_analyzer: %s\n", started.text.c_str());
    return std::nullopt;
  }
  return Link{id, port};
}

struct Totals {
  std::uint64_t acknowledged_results = 0;
};

// Runs one client per port at once and prints the figures.
bool report(const char* name, int results, const std::vector<InstrumentRun>& runs, double seconds,
            const Percentiles& base, Totals& totals) {
  std::vector<double> all;
  std::uint64_t refused = 0;
  for (const auto& r : runs) {
    if (!r.failure.empty()) {
      std::printf("%s: %s\n", name, r.failure.c_str());
      return false;
    }
    all.insert(all.end(), r.ack_ms.begin(), r.ack_ms.end());
    refused += r.refused;
  }
  const Percentiles p = percentiles(all);
  totals.acknowledged_results += all.size() * static_cast<std::uint64_t>(results);
  std::printf(
      "%-34s %6zu msgs %8.0f msgs/s %9.0f results/s  ACK p50 %6.2f p95 %6.2f p99 %6.2f ms  refused %llu  "
      "p50/baseline %.2f\n",
      name, all.size(), static_cast<double>(all.size()) / seconds, static_cast<double>(all.size()) * results / seconds,
      p.p50, p.p95, p.p99, static_cast<unsigned long long>(refused), base.p50 > 0 ? p.p50 / base.p50 : 0.0);
  std::fflush(stdout);
  return true;
}

template <class Send>
bool run(const char* name, int results, int links, const Percentiles& base, Totals& totals, Send send) {
  std::vector<std::future<InstrumentRun>> clients;
  const auto started = Clock::now();
  for (int i = 0; i < links; ++i) clients.push_back(std::async(std::launch::async, send, i));
  std::vector<InstrumentRun> runs;
  for (auto& c : clients) runs.push_back(c.get());
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return report(name, results, runs, seconds, base, totals);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const datagen::DataFolder source{o.data}, lab{o.work};
  std::fprintf(stderr, "copying %s to %s\n", o.data.c_str(), o.work.c_str());
  fs::remove_all(o.work);
  if (std::string why; !datagen::copy_lab(source, lab, why, /*with_plain=*/false)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
  }
  fs::create_directories(o.work / "home");
  std::string error;
  const std::vector<BenchSample> samples = open_samples(lab, error);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }

  const Percentiles base = baseline_commit(o.work);
  std::printf(
      "baseline: one synchronous commit of one row (plain SQLite, WAL, synchronous FULL, same disk): "
      "p50 %.2f p95 %.2f p99 %.2f ms\n",
      base.p50, base.p95, base.p99);

  ProgramProcess program(ProgramLaunch{.program = o.program, .root = o.work, .input = {}, .error_log = o.work / "stderr.txt"});
  if (!program.await_started(300'000)) return 2;
  const BridgeClient client(program.port(), program.key(), 600);
  auto login = client.call("login", json::Value(json::Object{{"username", json::Value(datagen::kUser)},
                                                             {"password", json::Value(datagen::kPassword)}}));
  if (!login.ok() || !login.body) {
    std::fprintf(stderr, "login: %s\n", login.text.c_str());
    return 2;
  }
  const std::string token = login.body->find("token")->as_string();
  std::vector<Link> hl7;
  for (int i = 0; i < 4; ++i) {
    auto l = start_link(client, token, "Bench HL7 " + std::to_string(i + 1), "hl7");
    if (!l) return 2;
    hl7.push_back(*l);
  }
  auto astm = start_link(client, token, "Bench ASTM", "astm");
  if (!astm) return 2;
  std::printf("lab %s: %zu open samples; %d messages per run and link\n", o.data.c_str(), samples.size(), o.messages);

  Totals totals;
  const int n = o.messages;
  const int n20 = std::max(1, n / 4);
  int next_id = 1;
  const auto hl7_run = [&](const char* name, int results, int links, int messages) {
    const int first = next_id;
    next_id += links * messages;
    return run(name, results, links, base, totals, [&, first](int i) {
      // Each link its own stretch of the samples, so that links do not all
      // read the same orders.
      std::vector<BenchSample> mine(samples.begin() + static_cast<std::ptrdiff_t>(i * samples.size() / links),
                                    samples.begin() + static_cast<std::ptrdiff_t>((i + 1) * samples.size() / links));
      return send_hl7(hl7[static_cast<std::size_t>(i)].port, mine, messages, results, first + i * messages);
    });
  };
  bool ok = hl7_run("hl7 1 link, 1 result/message", 1, 1, n) && hl7_run("hl7 1 link, 20 results/message", 20, 1, n20) &&
            hl7_run("hl7 4 links, 1 result/message", 1, 4, n) &&
            hl7_run("hl7 4 links, 20 results/message", 20, 4, n20) &&
            run("astm 1 link, 1 result/message", 1, 1, base, totals,
                [&](int) { return send_astm(astm->port, samples, n, 1, next_id); }) &&
            run("astm 1 link, 20 results/message", 20, 1, base, totals,
                [&](int) { return send_astm(astm->port, samples, n20, 20, next_id + n); });

  // Stopping the program stops the links; then every acknowledged result
  // must be in the store.
  program.terminate();
  auto key = datagen::read_program_key(lab);
  auto conn = storage::open_database(lab.db_file(), *key);
  std::uint64_t stored = 0;
  if (conn) {
    auto st = conn->prepare(
        "SELECT count(*) FROM analyzer_results q JOIN analyzers a ON a.id = q.analyzer_id WHERE a.name LIKE 'Bench %'");
    if (st && st->step().value_or(false)) stored = static_cast<std::uint64_t>(st->column_int(0));
  }
  std::printf("results acknowledged %llu, stored %llu\n", static_cast<unsigned long long>(totals.acknowledged_results),
              static_cast<unsigned long long>(stored));
  if (stored < totals.acknowledged_results) ok = false;
  return ok ? 0 : 1;
}
