// dv_load [--minutes N] [--desks N] [--data DIR] [--work DIR] [--program PATH]
//         [--stall-seconds N]
//
// The load run: a copy of a generated lab (DIR in the generator's layout,
// left untouched) opened by the built program headless; N desks (8) call a
// lab's mix over the bridge for N minutes (10) while an instrument streams
// HL7 results to a TCP analyzer link and a backup is made every two
// minutes. A call that waits over 30 s (--stall-seconds) has the program's
// stacks dumped (gdb) to WORK/stacks.
// At the end: calls, errors and p50/p95/p99 per command, every result sent
// counted in the store (none lost, none twice), the backups, the largest
// write-ahead log seen, and the database lock's longest hold with its
// command, from the program's log.
// Exits 1 when a result was lost or doubled or a call stalled.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge_client.h"
#include "call_stats.h"
#include "command_line.h"
#include "data_folder.h"
#include "desk_client.h"
#include "dv/core/time.h"
#include "hl7_stream.h"
#include "lab_setup.h"
#include "log_watch.h"
#include "program_log.h"
#include "program_process.h"
#include "result_count.h"
#include "stall_watchdog.h"
#include "loopback_link.h"

namespace fs = std::filesystem;
using namespace dv::bench;

namespace {

struct Options {
  int minutes = 10;
  int desks = 8;
  int stall_seconds = 30;
  fs::path data = "/work/data/month";
  fs::path work = fs::temp_directory_path() / "dv-load";
  fs::path program = DV_PROGRAM_PATH;
};

Options parse(int argc, char** argv) {
  Options o;
  CommandLine("dv_load", "Desks, an HL7 instrument and backups against the built program.")
      .value("--minutes", o.minutes, "N", "how long the desks call")
      .value("--desks", o.desks, "N", "desks calling at once")
      .value("--data", o.data, "DIR", "the generated lab, left untouched")
      .value("--work", o.work, "DIR", "where the lab is copied")
      .value("--program", o.program, "PATH", "the built program")
      .value("--stall-seconds", o.stall_seconds, "N", "a call waiting longer has the program's stacks dumped")
      .read_or_exit(argc, argv);
  return o;
}

// Sleeps until the time has passed or stop is set; false when stopped.
bool wait_for(std::chrono::steady_clock::duration d, const std::atomic<bool>& stop) {
  const auto until = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < until) {
    if (stop.load()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return !stop.load();
}

std::vector<std::string> log_lines_with(const fs::path& log, std::string_view what) {
  std::vector<std::string> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find(what) != std::string::npos) out.push_back(line);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const dv::datagen::DataFolder source{o.data}, lab{o.work};
  std::fprintf(stderr, "copying %s to %s\n", o.data.c_str(), o.work.c_str());
  fs::remove_all(o.work);
  if (std::string why; !dv::datagen::copy_lab(source, lab, why, /*with_plain=*/false)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
  }
  fs::create_directories(o.work / "home");

  ProgramProcess program(ProgramLaunch{.program = o.program, .root = o.work, .input = {}, .error_log = o.work / "stderr.txt"});
  if (!program.await_started(300'000)) return 2;
  // Backups of a large lab take longer than a screen's call.
  const BridgeClient client(program.port(), program.key(), 600);
  auto setup_token = sign_in(client);
  if (!setup_token) return 2;
  auto start = read_lab(client, *setup_token, o.desks);
  if (!start) return 2;
  const std::uint16_t hl7_port = free_loopback_port();
  auto analyzer = start_hl7_link(client, *setup_token, hl7_port);
  if (!analyzer) return 2;
  std::vector<std::string> tokens;
  for (int i = 0; i < o.desks; ++i) {
    auto t = sign_in(client);
    if (!t) return 2;
    tokens.push_back(*t);
  }
  std::fprintf(stderr, "lab: %zu orders, %zu patients, %zu tests, %zu tubes for the instrument\n",
               start->lists.order_ids.size(), start->lists.patient_ids.size(), start->lists.test_ids.size(),
               start->sample_nos.size());

  CallStats stats;
  LogWatch log_watch(lab.db_file());
  std::atomic<bool> stop{false};
  std::vector<SentResult> sent;
  bool stalled = false;
  {
    StallWatchdog watchdog(program.pid(), o.work / "stacks", std::chrono::seconds(o.stall_seconds));
    const LoadCalls calls{client, stats, watchdog};
    std::vector<std::thread> threads;
    for (int i = 0; i < o.desks; ++i) {
      threads.emplace_back([&, i] {
        run_desk(calls, tokens[static_cast<std::size_t>(i)], start->lists, start->desks[static_cast<std::size_t>(i)],
                 i == 0, 1000 + static_cast<std::uint64_t>(i), stop);
      });
    }
    threads.emplace_back([&] {
      // Instrument times start at the next whole second, in lab time.
      const Hl7StreamOptions h{hl7_port, start->sample_nos, dv::now_ms() / 1000 * 1000 + 1000};
      sent = stream_hl7_results(h, stop, stats, watchdog);
    });
    threads.emplace_back([&] {
      while (wait_for(std::chrono::minutes(2), stop)) calls.call("run_backup", dv::json::Value(dv::json::Object{
                                                                                 {"token", dv::json::Value(*setup_token)},
                                                                                 {"dest", dv::json::Value(nullptr)}}));
    });
    std::fprintf(stderr, "running for %d minutes\n", o.minutes);
    std::this_thread::sleep_for(std::chrono::minutes(o.minutes));
    stop = true;
    for (auto& t : threads) t.join();

    const auto dumps = watchdog.dumps();
    stalled = !dumps.empty();
    std::printf("load run: %d min, %d desks, lab %s\n\n", o.minutes, o.desks, o.data.c_str());
    stats.print(stdout);
    std::printf("\n");
    if (dumps.empty()) std::printf("watchdog: no call waited %d s\n", o.stall_seconds);
    for (const auto& [what, file] : dumps) std::printf("watchdog: %s stalled; stacks in %s\n", what.c_str(), file.c_str());
  }

  // The exit routine stops the link (its last batch stored) and logs the
  // lock's longest hold before the exit backup.
  std::fprintf(stderr, "stopping the program\n");
  const int status = program.terminate();
  const fs::path log = dv::bench::program_log(lab.root);
  const ResultCount counted = count_results(lab, *analyzer, sent);
  std::size_t acknowledged = 0;
  for (const auto& r : sent) acknowledged += r.acknowledged ? 1 : 0;
  const auto backups = stats.figures()["run_backup"];
  std::printf("program exit status: %d\n", status);
  if (!counted.error.empty()) std::printf("results: store not readable: %s\n", counted.error.c_str());
  std::printf("hl7 results: sent %llu (acknowledged %zu), found once %llu, lost %llu, twice or more %llu, "
              "rows sent by no message %llu\n",
              static_cast<unsigned long long>(counted.sent), acknowledged,
              static_cast<unsigned long long>(counted.found_once), static_cast<unsigned long long>(counted.lost),
              static_cast<unsigned long long>(counted.duplicated), static_cast<unsigned long long>(counted.unknown));
  std::printf("backups: %llu made, %llu failed\n", static_cast<unsigned long long>(backups.calls - backups.errors),
              static_cast<unsigned long long>(backups.errors));
  std::printf("largest write-ahead log seen: %.1f MB\n", static_cast<double>(log_watch.largest()) / 1e6);
  for (const auto& line : log_lines_with(log, "longest database lock hold")) std::printf("log: %s\n", line.c_str());
  for (const auto& line : log_lines_with(log, "not stored")) std::printf("log: %s\n", line.c_str());
  const bool sound =
      !stalled && counted.error.empty() && counted.lost == 0 && counted.duplicated == 0 && counted.unknown == 0;
  return sound ? 0 : 1;
}
