// dv_result_index_bench [--data DIR] [--work DIR] [--runs N] [--writes N] [--reuse] [--no-plain]
//
// What the covering index of the dashboard's result counts gains and costs,
// on a copy of a generated lab (DIR, default /work/data/year; never
// written) in WORK: the encrypted database as the program reads it, and
// plain.db beside it (unless --no-plain), each first as the lab was made and
// then with the index, in one run:
//   tables     the period's tables of 365 days ending on the lab's last day
//              (the result counts are most of them), no filter;
//   dashboard  the whole dashboard of that span, with no filter and with
//              each filter (N runs each, 2);
//   writes     one result row inserted and committed, and 38 rows in one
//              transaction as a sheet's save writes them (N each, 40);
// then the index's build time, its size and the plan of the counts.
// Prints p50/p95 of each and the ratio with the index to without; the rows
// it wrote are deleted again, and --reuse keeps the copy for a later run
// (the index, if a run left it, is dropped first).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data_folder.h"
#include "dv/app/analytics/dashboard.h"
#include "dv/app/analytics/period_tables.h"
#include "dv/core/time.h"
#include "dv/storage/database.h"
#include "timed_figures.h"

namespace fs = std::filesystem;
using namespace dv;
using bench::Figures;
using bench::ms_since;
using bench::Steady;

namespace {

constexpr const char* kIndex =
    "CREATE INDEX results_counts ON results (order_id, order_test_id, entered_by, source, flag, value, deleted_at) "
    "WHERE deleted_at IS NULL";

struct Options {
  fs::path data = "/work/data/year";
  fs::path work = fs::temp_directory_path() / "dv-result-index-bench";
  int runs = 2;
  int writes = 40;
  bool reuse = false;
  bool plain = true;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view k = argv[i];
    if (k == "--reuse") o.reuse = true;
    else if (k == "--no-plain") o.plain = false;
    else if (i + 1 < argc && k == "--data") o.data = argv[++i];
    else if (i + 1 < argc && k == "--work") o.work = argv[++i];
    else if (i + 1 < argc && k == "--runs") o.runs = std::stoi(argv[++i]);
    else if (i + 1 < argc && k == "--writes") o.writes = std::stoi(argv[++i]);
  }
  return o;
}

void print_row(const std::string& name, const Figures& with, const Figures& without) {
  std::printf("  %-34s index p50 %9.1f p95 %9.1f | without p50 %9.1f p95 %9.1f | ratio p50 %5.2f p95 %5.2f\n",
              name.c_str(), with.at(0.5), with.at(0.95), without.at(0.5), without.at(0.95),
              without.at(0.5) > 0 ? with.at(0.5) / without.at(0.5) : 0.0,
              without.at(0.95) > 0 ? with.at(0.95) / without.at(0.95) : 0.0);
}

std::int64_t int_of(db::Connection& c, const std::string& sql) {
  auto st = c.prepare(sql).value();
  st.step().value();
  return st.column_int(0);
}

std::string text_of(db::Connection& c, const std::string& sql) {
  auto st = c.prepare(sql).value();
  if (!st.step().value() || st.is_null(0)) return {};
  return st.column_text(0);
}

struct Filter {
  std::string name;
  analytics::AnalyticsQuery query;
};

// One database's figures, without the index or with it.
struct Pass {
  Figures tables;
  std::vector<Figures> dashboards;
  Figures one_row, sheet;
};

Pass measure(db::Connection& c, const std::vector<Filter>& filters, const Options& o) {
  Pass pass;
  const auto periods = analytics::check_analytics_query(filters[0].query).value();
  for (int i = 0; i < o.runs; ++i) {
    c.exec("BEGIN").value();
    const auto t = Steady::now();
    { auto tables = analytics::PeriodTables::build(c, periods.current).value(); }
    pass.tables.ms.push_back(ms_since(t));
    c.exec("ROLLBACK").value();
  }
  for (const auto& f : filters) {
    Figures figs;
    const auto p = analytics::check_analytics_query(f.query).value();
    for (int i = 0; i < o.runs; ++i) {
      c.exec("BEGIN").value();
      const auto t = Steady::now();
      auto d = analytics::query_dashboard(c, p, system_clock());
      figs.ms.push_back(ms_since(t));
      c.exec("ROLLBACK").value();
      if (!d) std::fprintf(stderr, "dashboard (%s): %s\n", f.name.c_str(), display(d.error()).c_str());
    }
    pass.dashboards.push_back(std::move(figs));
  }
  // Writes: copies of a live sheet's rows under new ids, each batch its own
  // transaction, deleted again afterwards.
  c.exec("DROP TABLE IF EXISTS temp.sheet").value();
  c.exec("CREATE TEMP TABLE sheet AS SELECT * FROM results WHERE deleted_at IS NULL AND order_id = "
         "(SELECT order_id FROM results WHERE deleted_at IS NULL GROUP BY order_id HAVING count(*) >= 38 LIMIT 1) "
         "LIMIT 38")
      .value();
  c.exec("DROP TABLE IF EXISTS temp.written").value();
  c.exec("CREATE TEMP TABLE written (id TEXT)").value();
  const auto write = [&](int rows, Figures& into) {
    c.exec("UPDATE temp.sheet SET id = lower(hex(randomblob(16)))").value();
    const auto t = Steady::now();
    c.exec("BEGIN IMMEDIATE").value();
    c.exec("INSERT INTO main.results SELECT * FROM temp.sheet LIMIT " + std::to_string(rows)).value();
    c.exec("COMMIT").value();
    into.ms.push_back(ms_since(t));
    c.exec("INSERT INTO temp.written SELECT id FROM temp.sheet LIMIT " + std::to_string(rows)).value();
  };
  for (int i = 0; i < o.writes; ++i) write(1, pass.one_row);
  for (int i = 0; i < o.writes; ++i) write(38, pass.sheet);
  c.exec("DELETE FROM main.results WHERE id IN (SELECT id FROM temp.written)").value();
  return pass;
}

std::int64_t used_bytes(db::Connection& c) {
  return (int_of(c, "PRAGMA page_count") - int_of(c, "PRAGMA freelist_count")) * int_of(c, "PRAGMA page_size");
}

void run_on(const std::string& label, db::Connection& c, const std::vector<Filter>& filters, const Options& o) {
  c.exec("PRAGMA temp_store = MEMORY").value();
  c.exec("PRAGMA cache_size = -65536").value();
  c.exec("DROP INDEX IF EXISTS results_counts").value();
  std::fprintf(stderr, "%s: without the index\n", label.c_str());
  const Pass without = measure(c, filters, o);
  const std::int64_t before = used_bytes(c);
  const auto t = Steady::now();
  c.exec(kIndex).value();
  const double build_ms = ms_since(t);
  const std::int64_t after = used_bytes(c);
  std::fprintf(stderr, "%s: with the index\n", label.c_str());
  const Pass with = measure(c, filters, o);

  std::printf("\n%s (ms):\n", label.c_str());
  print_row("period tables, no filter", with.tables, without.tables);
  for (std::size_t i = 0; i < filters.size(); ++i)
    print_row("dashboard, " + filters[i].name, with.dashboards[i], without.dashboards[i]);
  print_row("one result row, committed", with.one_row, without.one_row);
  print_row("38 result rows, committed", with.sheet, without.sheet);
  std::printf("  index built in %.1f s; %.1f MB (pages in use before %.1f MB, after %.1f MB)\n", build_ms / 1000.0,
              static_cast<double>(after - before) / 1048576.0, static_cast<double>(before) / 1048576.0,
              static_cast<double>(after) / 1048576.0);
  std::printf("  plan of the result counts:\n");
  auto plan = c.prepare(
                   "EXPLAIN QUERY PLAN SELECT r.order_test_id, r.entered_by, sum(r.value <> ''), "
                   "sum(r.value <> '' AND r.flag IN ('low','high','abnormal')), sum(r.source <> 'calc') "
                   "FROM (SELECT id AS order_id FROM orders) o CROSS JOIN results r ON r.order_id = o.order_id "
                   "WHERE r.deleted_at IS NULL GROUP BY r.order_test_id, r.entered_by")
                  .value();
  while (plan.step().value()) std::printf("    %s\n", plan.column_text(3).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Options o = parse(argc, argv);
  const datagen::DataFolder source{o.data}, lab{o.work};
  if (!(o.reuse && datagen::is_whole_copy(lab))) {
    std::fprintf(stderr, "copying %s to %s\n", o.data.c_str(), o.work.c_str());
    fs::remove_all(o.work);
    std::string why;
    if (!datagen::copy_lab(source, lab, why, o.plain)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 2;
    }
  }
  const auto key = datagen::read_program_key(lab).value();
  auto encrypted = storage::open_database(lab.db_file(), key).value();

  const std::int64_t last_ms = int_of(encrypted, "SELECT max(ordered_at) FROM orders WHERE deleted_at IS NULL");
  const std::string to_day = local_date_of_ms(last_ms).to_string();
  const std::string from_day = local_date_of_ms(last_ms - 364 * 86'400'000LL).to_string();
  const std::string top_referrer = text_of(
      encrypted,
      "SELECT referrer_id FROM orders WHERE referrer_id IS NOT NULL GROUP BY 1 ORDER BY count(*) DESC LIMIT 1");
  const std::string top_test =
      text_of(encrypted, "SELECT test_id FROM order_tests GROUP BY 1 ORDER BY count(*) DESC LIMIT 1");
  const std::string top_category =
      text_of(encrypted, "SELECT category FROM tests WHERE id = " + db::quote_literal(top_test));
  const auto q = [&](std::optional<std::string> r, std::optional<std::string> c, std::optional<std::string> t) {
    return analytics::AnalyticsQuery{from_day, to_day, std::move(r), std::move(c), std::move(t)};
  };
  const std::vector<Filter> filters = {
      {"no filter", q(std::nullopt, std::nullopt, std::nullopt)},
      {"referrer (top doctor)", q(top_referrer, std::nullopt, std::nullopt)},
      {"referrer self", q("self", std::nullopt, std::nullopt)},
      {"category " + top_category, q(std::nullopt, top_category, std::nullopt)},
      {"category __none", q(std::nullopt, "__none", std::nullopt)},
      {"test (most ordered)", q(std::nullopt, std::nullopt, top_test)},
  };
  std::printf("lab %s: span %s .. %s; %d runs, %d writes each\n", o.data.c_str(), from_day.c_str(), to_day.c_str(),
              o.runs, o.writes);
  run_on("encrypted copy", encrypted, filters, o);
  if (o.plain) {
    auto plain = db::Connection::open(lab.plain_db().string(), SQLITE_OPEN_READWRITE, nullptr).value();
    run_on("plain.db copy", plain, filters, o);
  }
  return 0;
}
