// dv_dashboard_bench [--data DIR] [--work DIR] [--program PATH] [--runs N] [--base-runs N] [--starts N]
//                    [--no-compare] [--only-365] [--reference DIR]
//
// The analytics dashboard and the start on a generated lab (DIR in the
// generator's layout, default /work/data/year; never written), opened by the
// built program headless on a copy in WORK:
//   migration  the first start of the copy, with the schema lines the
//              program logged (the safety copy and each migration's time),
//              when the lab was made at an older schema;
//   start      spawn until boot_status answers (the sign-in screen's call),
//              N starts (3), each killed afterwards so that no exit backup
//              runs; baseline: the whole-file check boot used to run before
//              anyone could work, timed in this process on the same copy;
//   analytics  7, 30 and 365 days ending on the lab's last day, with no
//              filter, and 30 and 365 days with each filter, N calls each (5)
//              over the bridge, timed once the start's data check (and its
//              recount of the result figures) has ended, each after a desk's
//              write (the lab settings saved as they are), so that each reads
//              its pages from the file as in a working lab; baseline: the same
//              statements over the results on the unencrypted copy
//              (plain.db) in this process, --base-runs times (2);
//   reply      the answer's cost in this process on the encrypted copy: the
//              blocks, then writing the reply, and its size;
//   blocks     block by block, each span, no filter;
//   payment    add_payment of one paisa every 100 ms while a 365-day
//              dashboard runs, against the same payments with none running;
//   answers    each filter's reply from the period's tables against the WITH
//              prefix in every statement (plain.db, byte for byte), and the
//              program's reply against the tables' on plain.db (the overdue
//              list aside: it is measured against the clock); with
//              --reference, each 365-day reply against the one an earlier
//              build's bench wrote there (reply-1.json … reply-6.json, in
//              the order of the filters).
// The copy's backup keys are removed first, so that it makes no backups, and
// its auto-lock set to 60 minutes.
// Prints p50/p95 (and max) of each and the ratios; exits 1 when an answer
// differs.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge_client.h"
#include "command_line.h"
#include "data_folder.h"
#include "http_test_client.h"
#include "dv/app/analytics/dashboard.h"
#include "dv/app/analytics/period_tables.h"
#include "dv/core/json/reader.h"
#include "dv/core/time.h"
#include "dv/storage/database.h"
#include "dv/storage/snapshot.h"
#include "program_log.h"
#include "program_process.h"
#include "timed_figures.h"

namespace fs = std::filesystem;
using namespace dv;
using namespace dv::bench;
using json::Object;
using json::Value;
using bench::Figures;
using bench::ms_since;
using bench::Steady;

namespace {

struct Options {
  fs::path data = "/work/data/year";
  fs::path work = fs::temp_directory_path() / "dv-dashboard-bench";
  fs::path program = DV_PROGRAM_PATH;
  int runs = 5;
  int base_runs = 2;
  int starts = 3;
  bool compare = true;
  bool only_365 = false;
  fs::path reference;
};

Options parse(int argc, char** argv) {
  Options o;
  bench::CommandLine("dv_dashboard_bench", "The analytics dashboard and the start on a generated lab, over the bridge.")
      .value("--data", o.data, "DIR", "the generated lab, never written")
      .value("--work", o.work, "DIR", "where the lab is copied")
      .value("--program", o.program, "PATH", "the built program")
      .value("--runs", o.runs, "N", "calls of each dashboard")
      .value("--base-runs", o.base_runs, "N", "runs of each baseline on plain.db")
      .value("--starts", o.starts, "N", "starts of the program, each killed afterwards")
      .flag("--no-compare", o.compare, "skip checking the answers against plain.db", false)
      .flag("--only-365", o.only_365, "only the 365-day dashboards")
      .value("--reference", o.reference, "DIR", "the 365-day replies an earlier build's bench wrote")
      .read_or_exit(argc, argv);
  return o;
}

void print_row(const std::string& name, const Figures& ours, const Figures& base) {
  std::printf("  %-34s ours p50 %9.1f p95 %9.1f max %9.1f | baseline p50 %9.1f p95 %9.1f | ratio p50 %5.2f p95 %5.2f\n",
              name.c_str(), ours.at(0.5), ours.at(0.95), ours.max(), base.at(0.5), base.at(0.95),
              base.at(0.5) > 0 ? ours.at(0.5) / base.at(0.5) : 0.0,
              base.at(0.95) > 0 ? ours.at(0.95) / base.at(0.95) : 0.0);
}

std::string text_of(db::Connection& c, const std::string& sql) {
  auto st = c.prepare(sql).value();
  if (!st.step().value() || st.is_null(0)) return {};
  return st.column_text(0);
}

std::int64_t int_of(db::Connection& c, const std::string& sql) {
  auto st = c.prepare(sql).value();
  st.step().value();
  return st.column_int(0);
}

struct Filter {
  std::string name;
  analytics::AnalyticsQuery query;
};

Value query_json(const analytics::AnalyticsQuery& q) {
  Object o{{"from_day", Value(q.from_day)}, {"to_day", Value(q.to_day)}};
  const auto opt = [](const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); };
  o.push_back({"referrer", opt(q.referrer)});
  o.push_back({"category", opt(q.category)});
  o.push_back({"test_id", opt(q.test_id)});
  return Value(std::move(o));
}

std::string reply_text(const analytics::Dashboard& d) {
  json::Writer w;
  analytics::write_json(w, d);
  return w.take();
}

// The reply with the overdue list emptied: its minutes late follow the clock.
Value without_overdue(Value v) {
  for (auto& [k, op] : v.as_object()) {
    if (k != "operations") continue;
    for (auto& [k2, list] : op.as_object()) {
      if (k2 == "overdue") list = Value(json::Array{});
    }
  }
  return v;
}

// A read transaction on plain.db, as the snapshot reader holds one.
template <class F>
auto in_read_transaction(db::Connection& c, F&& f) {
  c.exec("BEGIN").value();
  text_of(c, "SELECT count(*) FROM sqlite_master");
  auto r = f();
  c.exec("ROLLBACK").value();
  return r;
}

std::vector<std::string> log_lines(const fs::path& log) {
  std::ifstream in(log);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Waits (up to ten minutes) for a line of the program's log containing
// `text` after the first `skip` lines; answers it, or "" when none came.
std::string await_log_line(const fs::path& log, std::size_t skip, std::string_view text) {
  const auto until = Steady::now() + std::chrono::minutes(10);
  while (Steady::now() < until) {
    const auto lines = log_lines(log);
    for (std::size_t i = skip; i < lines.size(); ++i) {
      if (lines[i].find(text) != std::string::npos) return lines[i];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return {};
}

struct Span {
  std::string name;
  int days;
  bool filters;
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Options o = parse(argc, argv);
  const datagen::DataFolder source{o.data}, lab{o.work};
  if (!fs::exists(source.db_file()) || !fs::exists(source.plain_db())) {
    std::fprintf(stderr, "no lab with plain.db at %s\n", o.data.c_str());
    return 2;
  }
  std::fprintf(stderr, "copying %s to %s\n", o.data.c_str(), o.work.c_str());
  fs::remove_all(o.work);
  fs::create_directories(o.work / "home");
  fs::copy(source.data_home(), lab.data_home(), fs::copy_options::recursive);
  fs::copy(source.config_home(), lab.config_home(), fs::copy_options::recursive);
  const auto key = datagen::read_program_key(lab).value();
  {
    // The copy makes no backups of its own: an automatic one of a year's
    // lab would fill the disk and load the machine in the middle of a run.
    auto copy = storage::open_database(lab.db_file(), key).value();
    copy.exec("DELETE FROM meta WHERE key = 'backup_keys'").value();
    // Nor does it lock the bench's session between two long dashboards:
    // the longest auto-lock the settings allow.
    copy.exec("UPDATE meta SET value = json_set(value, '$.idle_minutes', 60) WHERE key = 'settings'").value();
  }
  const fs::path log = program_log(lab.root);

  // The source is never written: read as it lies, without locks or a -shm.
  auto plain = db::Connection::open("file:" + source.plain_db().string() + "?immutable=1",
                                    SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
                   .value();
  plain.exec("PRAGMA temp_store = MEMORY").value();
  const std::int64_t last_ms = int_of(plain, "SELECT max(ordered_at) FROM orders WHERE deleted_at IS NULL");
  const std::string to_day = local_date_of_ms(last_ms).to_string();
  const std::string top_referrer = text_of(
      plain, "SELECT referrer_id FROM orders WHERE referrer_id IS NOT NULL GROUP BY 1 ORDER BY count(*) DESC LIMIT 1");
  const std::string top_test =
      text_of(plain, "SELECT test_id FROM order_tests GROUP BY 1 ORDER BY count(*) DESC LIMIT 1");
  const std::string top_category = text_of(plain, "SELECT category FROM tests WHERE id = " + db::quote_literal(top_test));
  std::vector<Span> spans;
  if (!o.only_365) spans = {{"7 days", 7, false}, {"30 days", 30, true}};
  spans.push_back({"365 days", 365, true});
  const auto filters_of = [&](const Span& s) {
    const std::string from_day = local_date_of_ms(last_ms - (s.days - 1) * 86'400'000LL).to_string();
    const auto q = [&](std::optional<std::string> r, std::optional<std::string> c, std::optional<std::string> t) {
      return analytics::AnalyticsQuery{from_day, to_day, std::move(r), std::move(c), std::move(t)};
    };
    std::vector<Filter> out = {{s.name + ", no filter", q(std::nullopt, std::nullopt, std::nullopt)}};
    if (!s.filters) return out;
    out.push_back({s.name + ", referrer (top doctor)", q(top_referrer, std::nullopt, std::nullopt)});
    out.push_back({s.name + ", referrer self", q("self", std::nullopt, std::nullopt)});
    out.push_back({s.name + ", category " + (top_category.empty() ? std::string("(none)") : top_category),
                   q(std::nullopt, top_category, std::nullopt)});
    out.push_back({s.name + ", category __none", q(std::nullopt, "__none", std::nullopt)});
    out.push_back({s.name + ", test (most ordered)", q(std::nullopt, std::nullopt, top_test)});
    return out;
  };
  std::printf("lab %s: %lld orders, %lld order tests, %lld results; last day %s\n", o.data.c_str(),
              static_cast<long long>(int_of(plain, "SELECT count(*) FROM orders")),
              static_cast<long long>(int_of(plain, "SELECT count(*) FROM order_tests")),
              static_cast<long long>(int_of(plain, "SELECT count(*) FROM results")), to_day.c_str());
  bool sound = true;

  // The first start brings an older lab's schema up to date.
  {
    const auto t = Steady::now();
    ProgramProcess p({.program = o.program, .root = o.work, .input = std::nullopt, .error_log = o.work / "stderr.txt"});
    if (!p.await_url(3'600'000)) {
      std::fprintf(stderr, "the program did not start: %s\n", p.last_line().c_str());
      return 2;
    }
    const BridgeClient client(p.port(), p.key(), 600);
    while (!client.call_json("boot_status").ok()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double took = ms_since(t);
    p.kill_hard();
    std::printf("\nfirst start until the sign-in screen answers: %.1f ms; the program's log:\n", took);
    for (const auto& line : log_lines(log)) {
      if (line.find("schema:") != std::string::npos || line.find("result figures") != std::string::npos) {
        std::printf("    %s\n", line.c_str());
      }
    }
    // The safety copy is as large as the lab; the bench needs no second one.
    fs::remove_all(lab.data_dir() / "pre-migration");
  }

  // The start: until the sign-in screen's call answers.
  Figures start, old_boot;
  for (int i = 0; i < o.starts; ++i) {
    const auto t = Steady::now();
    ProgramProcess p({.program = o.program, .root = o.work, .input = std::nullopt, .error_log = o.work / "stderr.txt"});
    if (!p.await_url(600'000)) {
      std::fprintf(stderr, "the program did not start: %s\n", p.last_line().c_str());
      return 2;
    }
    const BridgeClient client(p.port(), p.key(), 600);
    for (;;) {
      auto status = client.call_json("boot_status");
      if (status.ok()) break;
      if (status.refused()) {
        std::fprintf(stderr, "boot_status: %s\n", status.text.c_str());
        return 2;
      }
    }
    start.ms.push_back(ms_since(t));
    p.kill_hard();
  }
  for (int i = 0; i < o.starts; ++i) {
    // What boot did before anyone could work: open the file and check it whole.
    const auto t = Steady::now();
    auto conn = storage::open_database(lab.db_file(), key).value();
    if (auto ok = storage::check_integrity(conn); !ok) {
      std::fprintf(stderr, "the copy fails its check: %.300s\n", display(ok.error()).c_str());
      return 2;
    }
    old_boot.ms.push_back(ms_since(t));
  }
  std::printf("\nstart until the sign-in screen answers (ms):\n");
  print_row("start", start, old_boot);
  std::printf("  (baseline: open and the whole-file check, which boot ran before the sign-in screen)\n");

  const std::size_t lines_before = log_lines(log).size();
  ProgramProcess program({.program = o.program, .root = o.work, .input = std::nullopt, .error_log = o.work / "stderr.txt"});
  if (!program.await_url(600'000)) return 2;
  const BridgeClient client(program.port(), program.key(), 600);
  auto login = client.call("login", Value(Object{{"username", Value(datagen::kUser)}, {"password", Value(datagen::kPassword)}}));
  if (!login.ok()) {
    std::fprintf(stderr, "login: %s\n", login.text.c_str());
    return 2;
  }
  const std::string token = login.body->find("token")->as_string();
  // The start's data check runs beside the program; the dashboards are timed
  // once it and its recount of the result figures have ended.
  const auto signed_in = Steady::now();
  std::printf("\nthe start's data check ended %.1f s after sign-in\n",
              await_data_check(program_log(o.work)) / 1000.0);
  const std::string recount = await_log_line(log, lines_before, "result figures");
  std::printf("its recount of the result figures ended %.1f s after sign-in: %s\n", ms_since(signed_in) / 1000.0,
              recount.empty() ? "(no line in the log)" : recount.c_str());
  // The reply as text, as a page receives it (the page parses it itself).
  const auto analytics_call = [&](const analytics::AnalyticsQuery& query) {
    json::Writer args;
    args.value(Value(Object{{"token", Value(token)}, {"query", query_json(query)}}));
    dv::testing::HttpRequest req;
    req.method = "POST";
    req.target = "/ipc/analytics";
    req.headers = {{"X-Bridge-Key", program.key()}, {"Content-Type", "application/json"}};
    req.body = args.str();
    return dv::testing::http_send(program.port(), req, 900);
  };

  // A working lab writes all the time, and after each write the read
  // connections drop the pages they hold at their next read; a call timed
  // right after another would find them still there. So before each timed
  // call a desk's write that no dashboard reads: the lab settings, saved as
  // they are.
  const auto settings = client.call("get_settings", Value(Object{{"token", Value(token)}}));
  if (!settings.ok() || !settings.body) {
    std::fprintf(stderr, "get_settings: %s\n", settings.text.c_str());
    return 2;
  }
  const Value save_args(Object{{"token", Value(token)}, {"settings", *settings.body}});
  const auto desk_writes = [&] { return client.call("save_settings", save_args).ok(); };

  // The dashboards.
  std::printf("\nanalytics over the bridge, each after a desk's write (ms; baseline: the same statements over the "
              "results on plain.db in this process):\n");
  std::vector<std::pair<Filter, std::string>> program_replies;
  for (const auto& span : spans) {
    for (const auto& f : filters_of(span)) {
      Figures ours, base;
      std::string reply;
      for (int i = 0; i < o.runs; ++i) {
        if (!desk_writes()) {
          std::fprintf(stderr, "save_settings was refused\n");
          return 2;
        }
        const auto t = Steady::now();
        auto a = analytics_call(f.query);
        ours.ms.push_back(ms_since(t));
        if (a.status != 200) {
          std::fprintf(stderr, "analytics (%s): %d %s\n", f.name.c_str(), a.status, a.body.c_str());
          return 2;
        }
        reply = std::move(a.body);
      }
      const auto periods = analytics::check_analytics_query(f.query).value();
      for (int i = 0; i < o.base_runs; ++i) {
        const auto t = Steady::now();
        auto d = in_read_transaction(plain, [&] {
          return analytics::query_dashboard(plain, periods, system_clock(), analytics::ResultFigures::counted);
        });
        base.ms.push_back(ms_since(t));
        if (!d) {
          std::fprintf(stderr, "plain (%s): %s\n", f.name.c_str(), display(d.error()).c_str());
          return 2;
        }
      }
      print_row(f.name, ours, base);
      std::ofstream(o.work / ("reply-" + std::to_string(span.days) + "-" + std::to_string(program_replies.size()) +
                              ".json"))
          << reply;
      program_replies.emplace_back(f, std::move(reply));
    }
  }

  // Where the time goes: the same dashboards in this process on the
  // encrypted copy, as the program reads them, without the bridge.
  {
    storage::SnapshotReader encrypted;
    encrypted.set_database(lab.db_file(), key);
    std::printf("\nthe reply in this process on the encrypted copy, no filter (ms):\n");
    for (const auto& span : spans) {
      const auto periods = analytics::check_analytics_query(filters_of(span)[0].query).value();
      Figures blocks, writing;
      std::size_t bytes = 0;
      for (int i = 0; i < o.runs; ++i) {
        auto t = Steady::now();
        auto d = encrypted.with_snapshot(
            [&](db::Connection& c) { return analytics::query_dashboard(c, periods, system_clock()); });
        blocks.ms.push_back(ms_since(t));
        if (!d) return 2;
        t = Steady::now();
        bytes = reply_text(*d).size();
        writing.ms.push_back(ms_since(t));
      }
      std::printf("  %-10s blocks p50 %9.1f p95 %9.1f | writing the reply p50 %7.1f p95 %7.1f | %zu bytes\n",
                  span.name.c_str(), blocks.at(0.5), blocks.at(0.95), writing.at(0.5), writing.at(0.95), bytes);
    }
    // Block by block, once each: on the encrypted copy as the program reads
    // it, and the same statements on plain.db with the results counted.
    for (const auto& span : spans) {
      const auto periods = analytics::check_analytics_query(filters_of(span)[0].query).value();
      using Laps = std::vector<std::pair<std::string, double>>;
      const auto timed = [&](db::Connection& c, analytics::ResultFigures figures) -> Result<Laps, StoreError> {
        using namespace analytics;
        Laps ms;
        auto t = Steady::now();
        const auto lap = [&](std::string name) {
          ms.emplace_back(std::move(name), ms_since(t));
          t = Steady::now();
        };
        {
          auto before = DV_TRY(PeriodTables::build(c, periods.previous, figures, PeriodTables::Use::key_figures));
          DV_TRY(query_kpis(c, before.params()));
        }
        lap("previous period: tables and key figures");
        auto tables = DV_TRY(PeriodTables::build(c, periods.current, figures, PeriodTables::Use::every_block,
                                                 [&](std::string_view name) { lap("  table " + std::string(name)); }));
        const AnalyticsParams& p = tables.params();
        DV_TRY(query_kpis(c, p)), lap("kpis");
        DV_TRY(query_daily(c, p)), lap("daily");
        DV_TRY(query_heatmap(c, p)), lap("heatmap");
        DV_TRY(query_tests(c, p)), lap("tests");
        DV_TRY(query_packages(c, p)), lap("packages");
        DV_TRY(query_pay_modes(c, p)), lap("pay_modes");
        DV_TRY(query_doctors(c, p)), lap("doctors");
        DV_TRY(query_doctor_tests(c, p)), lap("doctor_tests");
        DV_TRY(query_doctor_daily(c, p)), lap("doctor_daily");
        DV_TRY(query_patient_mix(c, p)), lap("patients");
        DV_TRY(query_quality(c, p)), lap("quality");
        DV_TRY(query_operations(c, p, now_ms())), lap("operations");
        DV_TRY(query_exceptions(c, p)), lap("exceptions");
        return ms;
      };
      auto ours = encrypted.with_snapshot([&](db::Connection& c) { return timed(c, analytics::ResultFigures::kept); });
      auto base = in_read_transaction(plain, [&] { return timed(plain, analytics::ResultFigures::counted); });
      if (!ours || !base || ours->size() != base->size()) return 2;
      std::printf("\n  block by block, %s, no filter (ms): encrypted copy | plain.db, the results counted\n",
                  span.name.c_str());
      double all[2] = {0, 0}, made[2] = {0, 0};
      for (std::size_t i = 0; i < ours->size(); ++i) {
        const auto& [name, took] = (*ours)[i];
        const double plain_took = (*base)[i].second;
        std::printf("    %-42s %9.1f | %9.1f\n", name.c_str(), took, plain_took);
        all[0] += took;
        all[1] += plain_took;
        if (name.starts_with("  table")) made[0] += took, made[1] += plain_took;
      }
      std::printf("    %-42s %9.1f | %9.1f\n", "(the period's tables)", made[0], made[1]);
      std::printf("    %-42s %9.1f | %9.1f\n", "all", all[0], all[1]);
    }
  }

  // The 365-day replies against an earlier build's, in the order of the
  // filters.
  if (!o.reference.empty()) {
    std::printf("\nanswers against %s (the overdue list aside):\n", o.reference.c_str());
    int n = 0;
    for (const auto& [filter, reply] : program_replies) {
      if (!filter.name.starts_with("365 days")) continue;
      const fs::path file = o.reference / ("reply-" + std::to_string(++n) + ".json");
      std::ifstream in(file);
      std::stringstream earlier;
      earlier << in.rdbuf();
      auto before = json::parse(earlier.str());
      const bool same = before && without_overdue(*before) == without_overdue(json::parse(reply).value());
      sound = sound && same;
      std::printf("  %-34s %s\n", filter.name.c_str(), same ? "same" : ("DIFFERENT from " + file.string()).c_str());
    }
  }

  // The answers.
  if (o.compare) {
    std::printf("\nanswers (plain.db: tables against the prefix in every statement; the program against plain.db):\n");
    for (const auto& [filter, reply] : program_replies) {
      const auto periods = analytics::check_analytics_query(filter.query).value();
      const ManualClock clock(now_ms());
      const auto t_prefix = Steady::now();
      auto by_prefix =
          in_read_transaction(plain, [&] { return analytics::query_dashboard_by_prefix(plain, periods, clock); });
      const double prefix_ms = ms_since(t_prefix);
      auto by_tables = in_read_transaction(plain, [&] {
        return analytics::query_dashboard(plain, periods, clock, analytics::ResultFigures::counted);
      });
      if (!by_prefix || !by_tables) {
        std::fprintf(stderr, "compare (%s) failed\n", filter.name.c_str());
        return 2;
      }
      const std::string a = reply_text(*by_prefix), b = reply_text(*by_tables);
      const bool same = a == b;
      const bool program_same =
          without_overdue(json::parse(reply).value()) == without_overdue(json::parse(b).value());
      sound = sound && same && program_same;
      std::printf("  %-34s tables = prefix: %s (%zu bytes; prefix took %.0f ms)   program = plain: %s\n",
                  filter.name.c_str(), same ? "same" : "DIFFERENT", b.size(), prefix_ms,
                  program_same ? "same" : "DIFFERENT");
    }
  }

  // A payment while a 365-day dashboard runs, against one with none running.
  const std::string due_order = text_of(
      plain, "SELECT i.order_id FROM invoices i JOIN orders o ON o.id = i.order_id AND o.status <> 'cancelled' "
             "WHERE i.deleted_at IS NULL AND i.grand_total - coalesce((SELECT sum(CASE p.kind WHEN 'payment' THEN "
             "p.amount ELSE -p.amount END) FROM payments p WHERE p.invoice_id = i.id AND p.deleted_at IS NULL), 0) "
             "> 100000 ORDER BY i.issued_at DESC LIMIT 1");
  const auto pay = [&] {
    const auto t = Steady::now();
    auto paid = client.call("add_payment", Value(Object{{"token", Value(token)}, {"order_id", Value(due_order)},
                                                        {"amount", Value(1)}, {"mode", Value("cash")},
                                                        {"reference", Value("")}}));
    if (!paid.ok()) std::fprintf(stderr, "add_payment: %s\n", paid.text.c_str());
    return ms_since(t);
  };
  Figures idle, during;
  for (int i = 0; i < 30; ++i) {
    idle.ms.push_back(pay());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const Filter year = filters_of(spans.back())[0];
  for (int i = 0; i < o.runs; ++i) {
    std::atomic<bool> running{true};
    std::thread dashboard([&] {
      analytics_call(year.query);
      running = false;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (running) {
      during.ms.push_back(pay());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    dashboard.join();
  }
  std::printf("\nadd_payment (ms; baseline: no dashboard running):\n");
  print_row("while a 365-day dashboard runs", during, idle);
  std::printf("  (%zu payments during %d dashboards)\n", during.ms.size(), o.runs);

  program.kill_hard();
  return sound ? 0 : 1;
}
