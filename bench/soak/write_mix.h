#pragma once
// One client of the soak: sends a random mix of writing commands over the
// bridge and writes into the ledger what each was asked and answered.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bridge_client.h"
#include "dv/core/json/value.h"
#include "ledger.h"

namespace dv::soak {

// What the lab offers to book: its patients and its active tests.
struct LabFacts {
  std::vector<std::string> patients;
  std::vector<std::string> tests;
};

struct MixSetup {
  const bench::BridgeClient* bridge = nullptr;
  std::string token;
  const LabFacts* lab = nullptr;
  Ledger* ledger = nullptr;
  std::filesystem::path backup_dir;  // where run_backup writes
  std::string backup_secret;         // opens those backups
};

class WriteMix {
 public:
  WriteMix(MixSetup setup, std::uint64_t seed) : s_(std::move(setup)), rng_(seed) {}

  // Sends writes one after another until `stop` is set.
  void run(const std::atomic<bool>& stop);

 private:
  void book();
  void collect();
  void save_results();
  void release();
  void pay();
  void refund();
  void save_test();
  void backup();
  void stage_restore();

  // The answer, counted in the ledger.
  bench::BridgeAnswer send(std::string_view command, json::Object args);
  static Outcome outcome_of(const bench::BridgeAnswer& a);
  // An order of this timeline no other client works on, marked busy; its
  // current detail read over the bridge.
  std::optional<json::Value> claim();
  void unclaim(const std::string& order_id);

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return below(100) < percent; }

  MixSetup s_;
  std::mt19937_64 rng_;
};

}  // namespace dv::soak
