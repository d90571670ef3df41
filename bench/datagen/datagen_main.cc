// dv_datagen --preset small|full --seed N --out DIR
// Writes DIR/corvane.db (encrypted with the key in DIR/database.key, hex),
// DIR/plain.db (the same data unencrypted, for baselines of bare SQL) and
// prints the counts and the digest of the business columns.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "dv/storage/database.h"
#include "generator.h"
#include "seeded_random.h"

int main(int argc, char** argv) {
  std::string preset_name = "small";
  std::uint64_t seed = 1;
  std::filesystem::path out;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--preset")) preset_name = argv[i + 1];
    if (!std::strcmp(argv[i], "--seed")) seed = std::stoull(argv[i + 1]);
    if (!std::strcmp(argv[i], "--out")) out = argv[i + 1];
  }
  if (out.empty() || (preset_name != "small" && preset_name != "full")) {
    std::fprintf(stderr, "usage: dv_datagen --preset small|full --seed N --out DIR\n");
    return 2;
  }
  std::filesystem::create_directories(out);
  std::array<std::uint8_t, 32> key{};
  dv::datagen::SeededRandom key_source(seed ^ 0x6b6579ULL);
  for (auto& b : key) b = static_cast<std::uint8_t>(key_source.below(256));
  {
    std::ofstream key_file(out / "database.key");
    for (auto b : key) key_file << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
  }
  dv::ManualClock clock;
  const auto preset = preset_name == "full" ? dv::datagen::full_preset() : dv::datagen::small_preset();
  auto summary = dv::datagen::generate(out / "corvane.db", key, preset, seed, clock);
  if (!summary) {
    std::fprintf(stderr, "generation failed: %s\n", dv::display(summary.error()).c_str());
    return 1;
  }
  {
    auto conn = dv::storage::open_database(out / "corvane.db", key);
    if (!conn) return 1;
    dv::storage::Database db(std::move(*conn), clock);
    auto g = dv::storage::lock_database(db);
    if (!g || !dv::datagen::write_plain_copy(*g, out / "plain.db")) {
      std::fprintf(stderr, "plain copy failed\n");
      return 1;
    }
  }
  std::printf("orders %lld\norder_tests %lld\nresults %lld\npatients %lld\ndigest %s\n",
              static_cast<long long>(summary->orders), static_cast<long long>(summary->order_tests),
              static_cast<long long>(summary->results), static_cast<long long>(summary->patients),
              summary->digest.c_str());
  return 0;
}
