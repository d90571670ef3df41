// dv_datagen --preset small|full --seed N --out DIR [--days N]
// Writes a lab the program opens as is (see data_folder.h for the layout):
//   XDG_DATA_HOME=DIR/data XDG_CONFIG_HOME=DIR/config dunmara-veyl --headless
// then sign in as "admin" with "datagen pass 1". Also writes DIR/plain.db
// (the same data unencrypted, for baselines of bare SQL) and prints the
// counts and the digest of the business columns. --days shortens the
// preset, with its patients and regulars in proportion (the last day is
// still "today" of the generated lab).
#include <malloc.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "command_line.h"
#include "data_folder.h"
#include "dv/storage/database.h"
#include "generator.h"
#include "results_hook.h"
#include "seeded_random.h"

int main(int argc, char** argv) {
  // Each order's reads allocate and free the same few hundred kilobytes
  // again and again: keep the freed memory rather than handing it back to
  // the system and faulting it in anew for the next order.
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  // One thread uses the one connection (the hashing threads of the first run
  // never touch the engine): no connection mutex around every call, and no
  // global count of the engine's memory behind a mutex on every allocation.
  // Both must be set before the engine starts.
  sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  std::string preset_name = "small";
  std::uint64_t seed = 1;
  int days = 0;
  std::filesystem::path out;
  dv::bench::CommandLine line("dv_datagen", "Writes a generated lab the program opens as is, and its plain.db.");
  line.value("--preset", preset_name, "small|full", "the lab's size")
      .value("--seed", seed, "N", "the generator's seed")
      .value("--out", out, "DIR", "the folder to write; required")
      .value("--days", days, "N", "fewer days than the preset's (0: all of them)")
      .read_or_exit(argc, argv);
  if (out.empty()) line.refuse("--out is required");
  if (preset_name != "small" && preset_name != "full") line.refuse("--preset is small or full");
  const dv::datagen::DataFolder folder{out};
  if (std::filesystem::exists(folder.db_file())) {
    std::fprintf(stderr, "%s already holds a lab\n", folder.data_dir().c_str());
    return 2;
  }
  std::filesystem::create_directories(folder.data_dir());
  std::array<std::uint8_t, 32> key{};
  dv::datagen::SeededRandom key_source(seed ^ 0x6b6579ULL);
  for (auto& b : key) b = static_cast<std::uint8_t>(key_source.below(256));
  if (auto stored = dv::datagen::write_program_key(folder, key); !stored) {
    std::fprintf(stderr, "could not store the key: %s\n", stored.error().text.c_str());
    return 1;
  }
  dv::ManualClock clock;
  auto preset = preset_name == "full" ? dv::datagen::full_preset() : dv::datagen::small_preset();
  if (days > 0) preset = dv::datagen::shortened(preset, days);
  auto hooks = dv::datagen::results_hooks(seed);
  // Every tenth day (and the last) on stderr: the rate of the last ten days,
  // which falls as the file grows, and the whole run's so far.
  const auto started = std::chrono::steady_clock::now();
  auto last = started;
  std::int64_t last_orders = 0;
  hooks.day_done = [&](int day, std::int64_t orders) {
    if ((day + 1) % 10 != 0 && day + 1 != preset.days) return;
    const auto now = std::chrono::steady_clock::now();
    const double span = std::chrono::duration<double>(now - last).count();
    const double all = std::chrono::duration<double>(now - started).count();
    std::fprintf(stderr, "day %d: %lld orders, %.1f orders/s over the last days, %.1f orders/s in all (%.0f s)\n",
                 day + 1, static_cast<long long>(orders), static_cast<double>(orders - last_orders) / span,
                 static_cast<double>(orders) / all, all);
    last = now;
    last_orders = orders;
  };
  auto summary = dv::datagen::generate(folder.db_file(), key, preset, seed, clock, hooks);
  if (!summary) {
    std::fprintf(stderr, "generation failed: %s\n", dv::display(summary.error()).c_str());
    return 1;
  }
  const auto plain_started = std::chrono::steady_clock::now();
  {
    auto conn = dv::storage::open_database(folder.db_file(), key);
    if (!conn) return 1;
    dv::storage::Database db(std::move(*conn), clock);
    auto g = dv::storage::lock_database(db);
    if (!g || !dv::datagen::write_plain_copy(*g, folder.plain_db())) {
      std::fprintf(stderr, "plain copy failed\n");
      return 1;
    }
  }
  std::fprintf(stderr, "plain.db: %.0f s\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - plain_started).count());
  std::printf("orders %lld\norder_tests %lld\nresults %lld\npatients %lld\ndigest %s\n",
              static_cast<long long>(summary->orders), static_cast<long long>(summary->order_tests),
              static_cast<long long>(summary->results), static_cast<long long>(summary->patients),
              summary->digest.c_str());
  return 0;
}
