// dv_soak: kills the headless program at random moments while several
// clients write to it, and after each kill checks that nothing answered was
// lost, nothing refused was kept, nothing was left half-written, and that a
// staged restore was applied whole or not at all. See soak_options.h for
// its options; it prints its counts and exits 1 when a check failed.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>

#include "bridge_client.h"
#include "crash_checks.h"
#include "data_folder.h"
#include "dv/core/json/value.h"
#include "instrument.h"
#include "lab_copy.h"
#include "ledger.h"
#include "program_process.h"
#include "soak_options.h"
#include "write_mix.h"
#include "loopback_link.h"

namespace {

namespace fs = std::filesystem;
using namespace dv;
using namespace dv::soak;

using Clock = std::chrono::steady_clock;

// The copies of live databases the program put aside when it applied restores.
int aside_copies(const fs::path& data_dir) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(data_dir / "pre-restore", ec))
    if (e.path().filename() == "corvane.db") ++n;
  return n;
}

class Soak {
 public:
  explicit Soak(SoakOptions o) : o_(std::move(o)), rng_(o_.seed) {
    if (o_.work.empty()) o_.work = fs::temp_directory_path() / ("dv-soak-" + std::to_string(::getpid()));
    root_ = o_.work / "lab";
    backups_ = o_.work / "backups";
  }

  int run() {
    const auto started = Clock::now();
    // Backups of an earlier run would bring its writes back in a restore.
    std::error_code ec;
    fs::remove_all(o_.work, ec);
    if (auto failed = copy_small_lab(o_.datagen, o_.cache, root_); !failed.empty()) return stop(failed);
    const datagen::DataFolder folder{root_};
    auto key = datagen::read_program_key(folder);
    if (!key) return stop("cannot read the lab's key");
    fs::create_directories(backups_, ec);
    checks_.emplace(folder.data_dir(), o_.work / "scratch", *key);
    std::string error;
    lab_ = checks_->lab_facts(error);
    if (!error.empty()) return stop(error);

    if (!start()) return stop("the program did not start: " + program_->last_line());
    for (int round = 1; round <= o_.kills; ++round) {
      if (!write_then_kill()) return stop("cannot sign in: " + token_error_);
      check_and_restart(round);
      if (!program_) return stop("the program did not start again after kill " + std::to_string(round));
      if (round % 50 == 0) progress(round, started);
    }
    program_->terminate();
    print(std::chrono::duration<double>(Clock::now() - started).count());
    if (failed_rounds_ == 0 && !o_.keep) fs::remove_all(o_.work, ec);
    return failed_rounds_ == 0 ? 0 : 1;
  }

 private:
  bool start() {
    program_ = std::make_unique<bench::ProgramProcess>(launch());
    if (!program_->await_url()) return false;
    bridge_.emplace(program_->port(), program_->key());
    return true;
  }

  bench::ProgramLaunch launch() const {
    bench::ProgramLaunch l;
    l.program = o_.program;
    l.root = root_;
    l.error_log = o_.work / "program-errors.log";
    return l;
  }

  int stop(const std::string& why) {
    std::fprintf(stderr, "dv_soak: %s (work folder %s)\n", why.c_str(), o_.work.c_str());
    return 2;
  }

  std::optional<std::string> sign_in() {
    auto answer = bridge_->call("login", json::Value(json::Object{{"username", json::Value(datagen::kUser)},
                                                                  {"password", json::Value(datagen::kPassword)}}));
    const json::Value* token = answer.ok() && answer.body ? answer.body->find("token") : nullptr;
    if (!token || !token->is_string()) {
      token_error_ = std::to_string(answer.status) + " " + answer.text;
      return std::nullopt;
    }
    return token->as_string();
  }

  // Lets the clients write for a random while, then kills the program under them.
  bool write_then_kill() {
    auto token = sign_in();
    if (!token) return false;
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < o_.threads; ++i) {
      MixSetup setup{&*bridge_, *token, &lab_, &ledger_, backups_, std::string(datagen::kBackupPassword)};
      clients.emplace_back([setup, seed = rng_(), &stop] { WriteMix(setup, seed).run(stop); });
    }
    // An instrument streams results meanwhile: what it is told is stored
    // must survive the kill.
    if (const std::string failed = start_instrument_link(*bridge_, *token, instrument_port_); failed.empty()) {
      clients.emplace_back([this, &stop] { stream_instrument(instrument_port_, ledger_, stop); });
    } else {
      std::lock_guard lock(ledger_.mu);
      ledger_.faults.push_back("the instrument's link did not start: " + failed);
    }
    // One run in five lasts longer: a staging takes a second or more to be
    // answered.
    const int run_ms = below(5) == 0 ? o_.max_run_ms + below(4 * o_.max_run_ms) : below(o_.max_run_ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(run_ms));
    // No client starts a call after this; those under way meet the kill.
    stop = true;
    program_->kill_hard();
    for (auto& c : clients) c.join();
    ++ledger_.counts.kills;
    return true;
  }

  void check_and_restart(int round) {
    std::vector<std::string> faults;
    {
      std::lock_guard lock(ledger_.mu);
      faults = std::move(ledger_.faults);
      ledger_.faults.clear();
    }
    auto after = checks_->after_kill(ledger_, backups_);
    faults.insert(faults.end(), after.faults.begin(), after.faults.end());

    const fs::path data_dir = datagen::DataFolder{root_}.data_dir();
    const bool waiting = checks_->restore_waiting();
    const int aside_before = aside_copies(data_dir);
    // A kill while the next start applies the restore: the start after it
    // must still end with one database or the other, whole.
    if (waiting && below(100) < 40) {
      bench::ProgramProcess early(launch());
      std::this_thread::sleep_for(std::chrono::milliseconds(below(200)));
      early.kill_hard();
      ++kills_at_start_;
    }
    if (!start()) {
      const std::string line = program_->last_line();
      program_.reset();
      report(round, {"the program did not start: " + line});
      return;
    }
    if (waiting) settle_restore(after, data_dir, aside_before, faults);
    // A staging cut off by the kill leaves a copy of the database behind,
    // which the start removes.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data_dir, ec)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("restore-staged.db.tmp-") || name.starts_with(".qmbak-"))
        faults.push_back("left in the data folder after a start: " + name);
    }
    report(round, faults);
  }

  void settle_restore(const CrashChecks::AfterKill& after, const fs::path& data_dir, int aside_before,
                      std::vector<std::string>& faults) {
    if (checks_->restore_waiting()) faults.push_back("the staged restore still waits after a start");
    const bool applied = aside_copies(data_dir) > aside_before;
    const auto& expected = applied ? after.staged : after.live;
    std::string error;
    std::optional<bool> same = expected ? checks_->live_matches(*expected, error) : std::nullopt;
    if (!same) {
      faults.push_back("cannot compare the database after the start: " + error);
    } else if (!*same) {
      faults.push_back(std::string(applied ? "the restore was applied in part" : "a restore not applied changed the database") +
                       ": expected " + expected->describe());
    }
    std::lock_guard lock(ledger_.mu);
    if (applied) {
      ++ledger_.counts.restores_applied;
      ledger_.now = Timeline{};  // the lab is the backup's now
    } else {
      ++ledger_.counts.restores_not_applied;
    }
  }

  void report(int round, const std::vector<std::string>& faults) {
    if (faults.empty()) {
      ++ledger_.counts.checks_passed;
      return;
    }
    ++ledger_.counts.checks_failed;
    ++failed_rounds_;
    for (const auto& f : faults) std::fprintf(stderr, "kill %d: %s\n", round, f.c_str());
  }

  // A line now and then, for long runs.
  void progress(int round, Clock::time_point started) {
    const Counts& c = ledger_.counts;
    std::printf("after %d kills, %.0f s: answered %lld refused %lld unanswered %lld, checks failed %lld, restores "
                "applied %lld not applied %lld\n",
                round, std::chrono::duration<double>(Clock::now() - started).count(), static_cast<long long>(c.answered),
                static_cast<long long>(c.refused), static_cast<long long>(c.unanswered),
                static_cast<long long>(c.checks_failed), static_cast<long long>(c.restores_applied),
                static_cast<long long>(c.restores_not_applied));
    std::fflush(stdout);
  }

  void print(double seconds) {
    const Counts& c = ledger_.counts;
    std::printf("kills %lld (and %d while a start applied a restore)\n", static_cast<long long>(c.kills), kills_at_start_);
    std::printf("writes answered %lld refused %lld unanswered %lld\n", static_cast<long long>(c.answered),
                static_cast<long long>(c.refused), static_cast<long long>(c.unanswered));
    std::printf("checks passed %lld failed %lld\n", static_cast<long long>(c.checks_passed),
                static_cast<long long>(c.checks_failed));
    std::printf("restores staged %lld applied %lld not applied %lld\n", static_cast<long long>(c.restores_staged),
                static_cast<long long>(c.restores_applied), static_cast<long long>(c.restores_not_applied));
    std::printf("%-16s %9s %9s %11s\n", "command", "answered", "refused", "unanswered");
    for (const auto& [command, n] : ledger_.by_command)
      std::printf("%-16s %9lld %9lld %11lld\n", command.c_str(), static_cast<long long>(n[0]),
                  static_cast<long long>(n[1]), static_cast<long long>(n[2]));
    std::printf("refusals:\n");
    for (const auto& [what, n] : ledger_.refusals)
      std::printf("  %6lld  %s, first: %s\n", static_cast<long long>(n), what.c_str(),
                  ledger_.first_refusal[what].c_str());
    std::printf("time %.1f s\n", seconds);
  }

  int below(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  SoakOptions o_;
  std::mt19937_64 rng_;
  fs::path root_, backups_;
  std::optional<CrashChecks> checks_;
  LabFacts lab_;
  Ledger ledger_;
  std::unique_ptr<bench::ProgramProcess> program_;
  std::optional<bench::BridgeClient> bridge_;
  std::string token_error_;
  int kills_at_start_ = 0;
  int failed_rounds_ = 0;
  std::uint16_t instrument_port_ = bench::free_loopback_port();
};

}  // namespace

int main(int argc, char** argv) {
  return Soak(parse_options(argc, argv)).run();
}
