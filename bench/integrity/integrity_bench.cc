// dv_integrity_bench --data DIR [--runs N] [--program PATH]
//
// The start's data check on a generated lab (DIR in the generator's layout;
// opened read-only, but the engine adds its -shm beside the file: use a
// copy), each step from a cold page cache (drop_caches; said when not
// permitted), N runs (1):
//   read     the whole file read once, as `cat file > /dev/null` does
//            (baseline);
//   quick    PRAGMA quick_check (the structure, every page in use);
//   engine   PRAGMA cipher_integrity_check, the engine's page check, which
//            misreads every page past 4 GiB;
//   pages    the page check of every page's HMAC on several threads.
// Before: quick + engine; after: quick + pages. With --program, also the
// built program started on DIR: seconds from sign-in until the start's data
// check ended, from a cold cache (killed afterwards, so no exit backup
// runs).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge_client.h"
#include "command_line.h"
#include "data_folder.h"
#include "dv/core/json/value.h"
#include "dv/storage/database.h"
#include "dv/storage/snapshot.h"
#include "program_log.h"
#include "program_process.h"

namespace fs = std::filesystem;
using namespace dv;
using Steady = std::chrono::steady_clock;

namespace {

struct Options {
  fs::path data;
  int runs = 1;
  fs::path program;
};

Options parse(int argc, char** argv) {
  Options o;
  bench::CommandLine line("dv_integrity_bench", "The start's data check on a generated lab, against reading the file once.");
  line.value("--data", o.data, "DIR", "the generated lab (a copy: the engine adds its -shm); required")
      .value("--runs", o.runs, "N", "runs of each step")
      .value("--program", o.program, "PATH", "also time the built program's start on DIR")
      .read_or_exit(argc, argv);
  if (o.data.empty()) line.refuse("--data is required");
  return o;
}

double seconds_since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

bool drop_caches() {
  ::sync();
  std::ofstream out("/proc/sys/vm/drop_caches");
  out << "3\n";
  out.flush();
  return out.good();
}

double read_whole(const fs::path& file) {
  const auto t = Steady::now();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buf(1 << 20);
  while (::read(fd, buf.data(), buf.size()) > 0) {
  }
  ::close(fd);
  return seconds_since(t);
}

template <class F>
double timed(const char* what, F&& f) {
  const auto t = Steady::now();
  auto r = f();
  const double s = seconds_since(t);
  if (!r) std::printf("  (%s: %s)\n", what, display(r.error().error).c_str());
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Options o = parse(argc, argv);
  const datagen::DataFolder lab{o.data};
  const auto key = datagen::read_program_key(lab).value();
  const fs::path file = lab.db_file();
  const double mb = static_cast<double>(fs::file_size(file)) / 1e6;
  std::printf("data check of %s (%.0f MB), cold cache each step\n", file.c_str(), mb);
  for (int run = 0; run < o.runs; ++run) {
    if (!drop_caches()) std::printf("  (drop_caches not permitted: the cache is warm)\n");
    const double read = read_whole(file);
    auto conn = storage::open_database_read_only(file, key).value();
    drop_caches();
    const double quick = timed("quick", [&] { return storage::check_structure(conn); });
    drop_caches();
    const double engine = timed("engine", [&] {
      auto st = conn.prepare("PRAGMA cipher_integrity_check").value();
      std::size_t rows = 0;
      while (st.step().value()) ++rows;
      if (rows > 0) std::printf("  (the engine's check answered %zu rows)\n", rows);
      return Result<void, storage::CheckFailure>{};
    });
    drop_caches();
    const double pages = timed("pages", [&] { return storage::check_pages(conn); });
    // Both halves at once, each on its own connection.
    drop_caches();
    auto other = storage::open_database_read_only(file, key).value();
    const auto both_start = Steady::now();
    std::thread beside([&] { (void)storage::check_pages(other); });
    const double quick_beside = timed("quick beside", [&] { return storage::check_structure(conn); });
    beside.join();
    const double both = seconds_since(both_start);
    std::printf("run %d: read %.1f s (%.0f MB/s) | quick_check %.1f s | engine page check %.1f s | page check %.1f s "
                "(%.0f MB/s, %.2f x the read)\n",
                run + 1, read, mb / read, quick, engine, pages, mb / pages, pages / read);
    std::printf("  before: quick + engine %.1f s (%.2f x the read); after: quick + pages %.1f s (%.2f x the read); "
                "both side by side %.1f s (quick alone in it %.1f s; %.2f x the read)\n",
                quick + engine, (quick + engine) / read, quick + pages, (quick + pages) / read, both, quick_beside,
                both / read);
  }
  if (!o.program.empty()) {
    if (!drop_caches()) std::printf("  (drop_caches not permitted: the cache is warm)\n");
    fs::create_directories(o.data / "home");
    bench::ProgramProcess p({.program = o.program, .root = o.data, .input = std::nullopt, .error_log = o.data / "stderr.txt"});
    if (!p.await_started(600'000)) return 2;
    const bench::BridgeClient client(p.port(), p.key(), 600);
    auto login = client.call("login", json::Value(json::Object{{"username", json::Value(datagen::kUser)},
                                                                {"password", json::Value(datagen::kPassword)}}));
    if (!login.ok()) {
      std::fprintf(stderr, "login: %s\n", login.text.c_str());
      return 2;
    }
    const double ms = bench::await_data_check(bench::program_log(o.data));
    std::printf("program %s: the start's data check ended %.1f s after sign-in\n", o.program.c_str(), ms / 1000.0);
    p.kill_hard();
  }
  return 0;
}
