// dv_pay_during_dashboard [--data DIR] [--work DIR] [--program PATH] [--days N] [--runs N]
//
// A desk's payment while the owner opens the dashboard: on a copy of a
// generated lab (DIR, default /work/data/month; never written) opened by the
// built program headless, add_payment of one paisa every 100 ms while an
// N-day dashboard (30) runs and for 3 s after it ended (the first commits
// after a long read let go), N runs (5); baseline: the same payments with no
// dashboard. Prints p50/p95/max of each with the ratios, the largest
// write-ahead log seen and the program's longest database lock hold.
#include <atomic>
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
#include "dv/core/time.h"
#include "dv/storage/database.h"
#include "log_watch.h"
#include "program_log.h"
#include "program_process.h"
#include "timed_figures.h"

namespace fs = std::filesystem;
using namespace dv;
using namespace dv::bench;
using json::Object;
using json::Value;

namespace {

struct Options {
  fs::path data = "/work/data/month";
  fs::path work = fs::temp_directory_path() / "dv-pay-during-dashboard";
  fs::path program = DV_PROGRAM_PATH;
  int days = 30;
  int runs = 5;
};

Options parse(int argc, char** argv) {
  Options o;
  CommandLine("dv_pay_during_dashboard", "A desk's payment while the owner opens the dashboard.")
      .value("--data", o.data, "DIR", "the generated lab, never written")
      .value("--work", o.work, "DIR", "where the lab is copied")
      .value("--program", o.program, "PATH", "the built program")
      .value("--days", o.days, "N", "the dashboard's days")
      .value("--runs", o.runs, "N", "runs")
      .read_or_exit(argc, argv);
  return o;
}

// The first column of the first row as text; empty when there is no row or the value is NULL.
std::string text_of(db::Connection& c, const std::string& sql) {
  auto st = c.prepare(sql).value();
  if (!st.step().value() || st.is_null(0)) return {};
  return st.column_text(0);
}

// Ratios divide by the same percentile of the baseline: 12 ms against 4 ms prints 3.00. A baseline
// of zero, as with no samples, prints 0.00 instead of dividing by it.
void print_row(const char* name, const Figures& f, const Figures& base) {
  std::printf("  %-34s n %4zu  p50 %8.1f  p95 %8.1f  max %8.1f  | ratio to baseline p50 %5.2f p95 %5.2f\n", name,
              f.ms.size(), f.at(0.5), f.at(0.95), f.max(), base.at(0.5) > 0 ? f.at(0.5) / base.at(0.5) : 0.0,
              base.at(0.95) > 0 ? f.at(0.95) / base.at(0.95) : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering lets each row show up at once even when the output goes to a pipe or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Options o = parse(argc, argv);
  const datagen::DataFolder source{o.data}, lab{o.work};
  std::fprintf(stderr, "copying %s to %s\n", o.data.c_str(), o.work.c_str());
  // Everything in the work folder goes, so that the copy starts from nothing; --work must not name
  // a folder worth keeping.
  fs::remove_all(o.work);
  if (std::string why; !datagen::copy_lab(source, lab, why, /*with_plain=*/false)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
  }
  fs::create_directories(o.work / "home");
  std::string due_order, from_day, to_day;
  {
    // No backups of its own in the middle of the run, no auto-lock between
    // dashboards; and the order the desk pays on, the dashboard's days.
    auto copy = storage::open_database(lab.db_file(), datagen::read_program_key(lab).value()).value();
    copy.exec("DELETE FROM meta WHERE key = 'backup_keys'").value();
    copy.exec("UPDATE meta SET value = json_set(value, '$.idle_minutes', 60) WHERE key = 'settings'").value();
    // Picks the newest invoice that still owes more than 100000 paise, counting payments as plus
    // and other kinds as minus. At one paisa per payment and at most ten payments a second, that
    // balance lasts over 10000 seconds, so it does not run out during a default run.
    due_order = text_of(
        copy, "SELECT i.order_id FROM invoices i JOIN orders o ON o.id = i.order_id AND o.status <> 'cancelled' "
              "WHERE i.deleted_at IS NULL AND i.grand_total - coalesce((SELECT sum(CASE p.kind WHEN 'payment' THEN "
              "p.amount ELSE -p.amount END) FROM payments p WHERE p.invoice_id = i.id AND p.deleted_at IS NULL), 0) "
              "> 100000 ORDER BY i.issued_at DESC LIMIT 1");
    // Counts the days back from the newest order rather than from today, so an older generated lab
    // still fills the dashboard. The lab must hold at least one order, as stoll throws on empty
    // text.
    const std::int64_t last = std::stoll(text_of(copy, "SELECT max(ordered_at) FROM orders WHERE deleted_at IS NULL"));
    to_day = local_date_of_ms(last).to_string();
    // The last day is one of the N: 30 days ending on 30 March start on 1 March.
    from_day = local_date_of_ms(last - static_cast<std::int64_t>(o.days - 1) * 86'400'000LL).to_string();
  }

  // Started only after the edits above, so that it opens a database that already has them.
  ProgramProcess program({.program = o.program, .root = o.work, .input = std::nullopt, .error_log = o.work / "stderr.txt"});
  if (!program.await_started(600'000)) return 2;
  const BridgeClient client(program.port(), program.key(), 900);
  auto login = client.call("login", Value(Object{{"username", Value(datagen::kUser)}, {"password", Value(datagen::kPassword)}}));
  if (!login.ok()) {
    std::fprintf(stderr, "login: %s\n", login.text.c_str());
    return 2;
  }
  const std::string token = login.body->find("token")->as_string();
  // Waits for the check to end before any payment is timed; otherwise its work would slow the
  // baseline and make the ratios look better than they are.
  std::fprintf(stderr, "the start's data check ended %.1f s after sign-in\n", await_data_check(program_log(o.work)) / 1000.0);

  // Times one payment from the client's side, the bridge included. A refused payment is printed,
  // but its time still counts in the figures.
  const auto pay = [&] {
    const auto t = Steady::now();
    auto paid = client.call("add_payment", Value(Object{{"token", Value(token)}, {"order_id", Value(due_order)},
                                                        {"amount", Value(1)}, {"mode", Value("cash")},
                                                        {"reference", Value("")}}));
    if (!paid.ok()) std::fprintf(stderr, "add_payment: %s\n", paid.text.c_str());
    return ms_since(t);
  };
  const Value query(Object{{"from_day", Value(from_day)}, {"to_day", Value(to_day)}, {"referrer", Value(nullptr)},
                           {"category", Value(nullptr)}, {"test_id", Value(nullptr)}});
  LogWatch log_watch(lab.db_file());
  Figures idle, during, after, dashboards;
  // The baseline is taken before the first dashboard opens, with the same 100 ms pause as the
  // later payments, so that the rows differ only in what else the program is doing.
  for (int i = 0; i < 30; ++i) {
    idle.ms.push_back(pay());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (int run = 0; run < o.runs; ++run) {
    // Tells the paying loop when the dashboard has ended. It is atomic because the dashboard's
    // thread clears it while this thread reads it.
    std::atomic<bool> running{true};
    std::thread dashboard([&] {
      const auto t = Steady::now();
      auto answer = client.call("analytics", Value(Object{{"token", Value(token)}, {"query", query}}));
      if (!answer.ok()) std::fprintf(stderr, "analytics: %.200s\n", answer.text.c_str());
      // Needs no lock: one dashboard thread exists at a time, and this thread reads the list only
      // after the last join.
      dashboards.ms.push_back(ms_since(t));
      running = false;
    });
    // A head start, so that the first payment meets a dashboard already under way. A dashboard
    // that ends within these 50 ms adds nothing to the "during" figures.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The flag is read only between payments, so one that began before the dashboard ended counts
    // as "during" even if it finishes later.
    while (running) {
      during.ms.push_back(pay());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Taken once the loop has noticed the end, which can be a payment and a pause after the answer
    // came. A payment begun just inside the 3 seconds is still counted whole.
    const auto ended = Steady::now();
    while (Steady::now() - ended < std::chrono::seconds(3)) {
      after.ms.push_back(pay());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    dashboard.join();
  }
  std::printf("payments during a %d-day dashboard, lab %s (ms; baseline: no dashboard)\n", o.days, o.data.c_str());
  std::printf("  dashboard p50 %.1f ms, max %.1f ms (%d runs)\n", dashboards.at(0.5), dashboards.max(), o.runs);
  print_row("baseline (no dashboard)", idle, idle);
  print_row("while the dashboard runs", during, idle);
  print_row("in the 3 s after it ended", after, idle);
  // Percentiles of two rows can't be combined, so the samples themselves are joined and measured
  // again.
  Figures all = during;
  all.ms.insert(all.ms.end(), after.ms.begin(), after.ms.end());
  print_row("during and after", all, idle);
  std::printf("largest write-ahead log seen: %.1f MB\n", static_cast<double>(log_watch.largest()) / 1e6);
  // The program logs its longest lock hold on the way out, so it has to end before the log is
  // read.
  program.terminate();
  std::ifstream log(program_log(lab.root));
  for (std::string line; std::getline(log, line);) {
    if (line.find("longest database lock hold") != std::string::npos) std::printf("log: %s\n", line.c_str());
  }
  return 0;
}
