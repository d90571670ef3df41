// dv_kill_resend [--messages N] [--seed S] [--min-ms MS] [--max-ms MS] [--lose-every K] [--gap-ms MS]
//                [--work DIR] [--keep] [--program PATH]
//
// Two instruments send one-result messages to analyzer links of the built
// program, one over HL7 (python3-hl7's MLLP client) and one over ASTM (an
// E1381 sender on pyserial's socket port), both in resend_instrument.py:
// each waits for its acknowledgment and sends an unanswered message again,
// unchanged, as instruments do. Meanwhile the program is killed (SIGKILL)
// after a random 0.05 to 1 s of running (--min-ms, --max-ms) and started
// again with its links, until both have every message acknowledged. Every
// K-th message (--lose-every, 10) also loses its first reply on the
// instrument's side, so that a message stored but unanswered comes again on
// every run, whatever the kills hit. An instrument waits --gap-ms (20)
// between a message acknowledged and the next, so that both keep sending
// over many kills.
//
// Afterwards it counts each message's results in the store: a message
// acknowledged must be there, and no message may be there twice. It prints,
// per protocol, the messages, sends, resends, acknowledged, stored, doubled
// and lost, with the kills and the resends the program knew again (from
// its log), and exits 1 when a message was lost, doubled or never
// acknowledged (2 when the run could not be made).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge_client.h"
#include "command_line.h"
#include "data_folder.h"
#include "dv/core/json/reader.h"
#include "dv/storage/database.h"
#include "loopback_link.h"
#include "program_log.h"
#include "program_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace dv;
using json::Object;
using json::Value;

struct Options {
  int messages = 40;
  std::uint64_t seed = 1;
  int min_ms = 50;
  int max_ms = 1000;
  int lose_every = 10;
  int gap_ms = 20;
  fs::path work;
  fs::path program = DV_PROGRAM_PATH;  // another build of the program, to compare
  bool keep = false;
};

Options parse_options(int argc, char** argv) {
  Options o;
  bench::CommandLine line("dv_kill_resend", "Instruments resend what went unanswered while the program is killed.");
  line.value("--messages", o.messages, "N", "messages each instrument sends, at least 1")
      .value("--seed", o.seed, "S", "the run's seed")
      .value("--min-ms", o.min_ms, "MS", "the shortest a program runs before it is killed, at least 1")
      .value("--max-ms", o.max_ms, "MS", "the longest, at least --min-ms")
      .value("--lose-every", o.lose_every, "K", "every K-th message also loses its first reply (0: none)")
      .value("--gap-ms", o.gap_ms, "MS", "an instrument's wait between a message acknowledged and the next")
      .value("--work", o.work, "DIR", "the run's folders (default: a fresh temporary one)")
      .flag("--keep", o.keep, "keep the work folder afterwards")
      .value("--program", o.program, "PATH", "another build of the program, to compare")
      .read_or_exit(argc, argv);
  if (o.messages < 1 || o.min_ms < 1 || o.max_ms < o.min_ms || o.lose_every < 0 || o.gap_ms < 0) {
    line.refuse("--messages and --min-ms are at least 1, --max-ms at least --min-ms, the others at least 0");
  }
  return o;
}

// An instrument: resend_instrument.py run with its output in a file.
class Instrument {
 public:
  Instrument(std::string protocol, std::string prefix, std::uint16_t port, const Options& o, const fs::path& out)
      : protocol_(std::move(protocol)), prefix_(std::move(prefix)), out_(out) {
    std::vector<std::string> args = {"/usr/bin/python3",
                                     DV_RESEND_INSTRUMENT,
                                     protocol_,
                                     std::to_string(port),
                                     std::to_string(o.messages),
                                     prefix_,
                                     std::to_string(o.lose_every),
                                     "120",
                                     std::to_string(o.gap_ms)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Instrument() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  bool started() const { return pid_ > 0 || done_; }
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      done_ = true;
    }
    return pid_ > 0;
  }
  void wait() {
    int status = 0;
    while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    done_ = true;
  }
  // What it printed: its counts and the messages acknowledged.
  std::optional<Value> report() const {
    std::stringstream text;
    text << std::ifstream(out_).rdbuf();
    auto parsed = json::parse(text.str());
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return *parsed;
  }
  const std::string& protocol() const { return protocol_; }
  const std::string& prefix() const { return prefix_; }

 private:
  std::string protocol_, prefix_;
  fs::path out_;
  pid_t pid_ = -1;
  bool done_ = false;
};

struct Link {
  std::string protocol;
  std::string id;
  std::uint16_t port;
};

class KillResend {
 public:
  explicit KillResend(Options o) : o_(std::move(o)), rng_(o_.seed) {
    if (o_.work.empty()) o_.work = fs::temp_directory_path() / ("dv-kill-resend-" + std::to_string(::getpid()));
    root_ = o_.work / "lab";
  }

  int run() {
    std::error_code ec;
    fs::remove_all(o_.work, ec);
    fs::create_directories(root_ / "home", ec);
    if (!start() || !set_up()) return stop("the program could not be set up: " + why_);
    std::vector<std::unique_ptr<Instrument>> instruments;
    for (const Link& l : links_) {
      const std::string prefix = l.protocol == "hl7" ? "KR-HL7" : "KR-ASTM";
      instruments.push_back(
          std::make_unique<Instrument>(l.protocol, prefix, l.port, o_, o_.work / (l.protocol + "-report.json")));
      if (!instruments.back()->started()) return stop("cannot start the instrument " + l.protocol);
    }
    const auto started = std::chrono::steady_clock::now();
    const auto any_running = [&] {
      bool any = false;
      for (auto& i : instruments) any = i->running() || any;
      return any;
    };
    while (any_running()) {
      // A while of running, then the kill; the start is not part of it.
      const auto until = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(std::uniform_int_distribution<int>(o_.min_ms, o_.max_ms)(rng_));
      while (std::chrono::steady_clock::now() < until && any_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (!any_running()) break;
      program_->kill_hard();
      ++kills_;
      if (!start() || !start_links()) return stop("the program did not start again: " + why_);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    program_->terminate();
    return check(instruments, seconds);
  }

 private:
  int stop(const std::string& why) {
    std::fprintf(stderr, "dv_kill_resend: %s (work folder %s)\n", why.c_str(), o_.work.c_str());
    return 2;
  }

  bool start() {
    program_.reset();
    bench::ProgramLaunch l;
    l.program = o_.program;
    l.root = root_;
    l.error_log = o_.work / "program-errors.log";
    program_ = std::make_unique<bench::ProgramProcess>(l);
    if (!program_->await_url(120000)) {
      why_ = program_->last_line();
      return false;
    }
    bridge_.emplace(program_->port(), program_->key());
    return true;
  }

  bench::BridgeAnswer call(const std::string& command, Object args, bool signed_in = true) {
    if (signed_in) args.emplace_back("token", Value(token_));
    auto answer = bridge_->call(command, Value(std::move(args)));
    if (!answer.ok()) why_ = command + ": " + std::to_string(answer.status) + " " + answer.text;
    return answer;
  }

  bool sign_in() {
    auto login = call("login", Object{{"username", Value("owner")}, {"password", Value("owner pass 1")}}, false);
    const Value* token = login.ok() && login.body ? login.body->find("token") : nullptr;
    if (!token || !token->is_string()) return false;
    token_ = token->as_string();
    return true;
  }

  // A new lab with its owner, and one analyzer of each protocol listening
  // on a loopback port.
  bool set_up() {
    auto setup = call("setup",
                      Object{{"input", Value(Object{{"lab_name", Value("Kill and resend")},
                                                    {"display_name", Value("Owner")},
                                                    {"username", Value("owner")},
                                                    {"password", Value("owner pass 1")},
                                                    {"backup_password", Value("backup pass 1")}})}},
                      false);
    if (!setup.ok() || !sign_in()) return false;
    for (const std::string protocol : {"hl7", "astm"}) {
      const std::uint16_t port = bench::free_loopback_port();
      const std::string transport =
          R"({"kind":"tcp_listen","bind":"127.0.0.1","port":)" + std::to_string(port) + R"(,"allowed_peers":[]})";
      auto saved = call("save_analyzer", Object{{"id", Value(nullptr)},
                                                {"input", Value(Object{{"name", Value("Instrument " + protocol)},
                                                                       {"profile", Value(R"({"protocol":")" + protocol +
                                                                                         R"("})")},
                                                                       {"transport", Value(transport)},
                                                                       {"active", Value(true)}})}});
      if (!saved.ok() || !saved.body || !saved.body->is_string()) return false;
      links_.push_back({protocol, saved.body->as_string(), port});
    }
    return start_links(/*signed_in=*/true);
  }

  // After a start, staff start each analyzer again.
  bool start_links(bool signed_in = false) {
    if (!signed_in && !sign_in()) return false;
    for (const Link& l : links_) {
      if (!call("start_analyzer", Object{{"id", Value(l.id)}}).ok()) return false;
    }
    return true;
  }

  int check(std::vector<std::unique_ptr<Instrument>>& instruments, double seconds) {
    const datagen::DataFolder lab{root_};
    auto key = datagen::read_program_key(lab);
    if (!key) return stop("cannot read the lab's key");
    auto conn = storage::open_database(lab.db_file(), *key);
    if (!conn) return stop("cannot open the store: " + display(conn.error()));
    auto st = conn->prepare("SELECT sample_no, count(*) FROM analyzer_results GROUP BY sample_no");
    if (!st) return stop(st.error().message);
    std::map<std::string, std::int64_t> rows;
    while (st->step().value_or(false)) rows[st->column_text(0)] = st->column_int(1);

    bool sound = true;
    std::printf("kills %d in %.1f s; messages %d per instrument, %d ms apart; ", kills_, seconds, o_.messages,
                o_.gap_ms);
    if (o_.lose_every > 0) {
      std::printf("the first reply of every %d-th lost on purpose\n", o_.lose_every);
    } else {
      std::printf("no reply lost on purpose\n");
    }
    std::printf("%-5s %8s %6s %7s %7s %12s %7s %8s %5s\n", "", "messages", "sends", "resent", "refused",
                "acknowledged", "stored", "doubled", "lost");
    for (auto& instrument : instruments) {
      instrument->wait();
      const auto report = instrument->report();
      if (!report) return stop("no report from the instrument " + instrument->protocol());
      std::vector<bool> acknowledged(static_cast<std::size_t>(o_.messages), false);
      for (const Value& i : report->find("acknowledged")->as_array()) acknowledged.at(i.as_uint()) = true;
      int acked = 0, stored = 0, doubled = 0, lost = 0;
      for (int i = 0; i < o_.messages; ++i) {
        const auto found = rows.find(instrument->prefix() + "-" + std::to_string(i));
        const std::int64_t n = found == rows.end() ? 0 : found->second;
        acked += acknowledged[static_cast<std::size_t>(i)];
        stored += n > 0;
        doubled += n > 1;
        lost += acknowledged[static_cast<std::size_t>(i)] && n == 0;
      }
      const auto count = [&](const char* key) { return static_cast<long long>(report->find(key)->as_uint()); };
      std::printf("%-5s %8d %6lld %7lld %7lld %12d %7d %8d %5d\n", instrument->protocol().c_str(), o_.messages,
                  count("sent"), count("resent"), count("refused"), acked, stored, doubled, lost);
      sound = sound && acked == o_.messages && doubled == 0 && lost == 0;
    }
    std::printf("resends the program knew again: %d\n", known_again());
    std::error_code ec;
    if (sound && !o_.keep) fs::remove_all(o_.work, ec);
    if (!sound) {
      std::fprintf(stderr, "dv_kill_resend: a message was lost, doubled or not acknowledged (work folder %s)\n",
                   o_.work.c_str());
    }
    return sound ? 0 : 1;
  }

  // The program's log lines for messages it had stored before.
  int known_again() const {
    std::ifstream log(bench::program_log(root_));
    int n = 0;
    for (std::string line; std::getline(log, line);) {
      n += line.find("sent again; it was stored before") != std::string::npos;
    }
    return n;
  }

  Options o_;
  std::mt19937_64 rng_;
  fs::path root_;
  std::unique_ptr<bench::ProgramProcess> program_;
  std::optional<bench::BridgeClient> bridge_;
  std::string token_, why_;
  std::vector<Link> links_;
  int kills_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  return KillResend(parse_options(argc, argv)).run();
}
