// dv_dashboard_reads [--data DIR] [--to-day YYYY-MM-DD] [--runs N]
//
// What a dashboard costs before any counting: the lab's rows it must read,
// read by the same indexes with nothing computed, on the encrypted database
// of a generated lab at the current schema (DIR, default /work/data/year,
// opened read-only; a lab made at an older schema must have been opened by
// the program once). For 7, 30 and 365 days ending on --to-day: each read
// alone, then all of them, and the baseline: the whole dashboard, in this
// process. Every run on a fresh connection, as the program's read
// connections are after a desk's write: each page is read from the file and
// decrypted again.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "data_folder.h"
#include <sqlite3.h>

#include "dv/app/analytics/dashboard.h"
#include "dv/core/time.h"
#include "dv/storage/snapshot.h"
#include "timed_figures.h"

namespace fs = std::filesystem;
using namespace dv;
using bench::Figures;
using bench::ms_since;
using bench::Steady;

namespace {

struct Options {
  fs::path data = "/work/data/year";
  std::string to_day = "2022-12-31";
  int runs = 5;
};

Options parse(int argc, char** argv) {
  Options o;
  bench::CommandLine("dv_dashboard_reads", "The lab's rows a dashboard reads, read alone, against the dashboard.")
      .value("--data", o.data, "DIR", "the generated lab at the current schema, opened read-only")
      .value("--to-day", o.to_day, "YYYY-MM-DD", "the spans' last day")
      .value("--runs", o.runs, "N", "runs of each read, each on a fresh connection")
      .read_or_exit(argc, argv);
  return o;
}

// The period's orders by their time, as the dashboard finds them.
constexpr std::string_view kPeriod =
    "(SELECT o.id, o.patient_id FROM orders o WHERE o.deleted_at IS NULL AND o.ordered_at >= :from "
    "AND o.ordered_at < :to)";

struct Read {
  std::string name;
  std::string sql;
  // Read for the previous period's key figures too.
  bool for_key_figures = false;
};

// Each read touches a column outside the index it goes by, so that the
// table's pages are read too.
std::vector<Read> reads() {
  const std::string p(kPeriod);
  return {
      {"orders",
       "SELECT count(*), sum(length(o.status)) FROM orders o WHERE o.deleted_at IS NULL "
       "AND o.ordered_at >= :from AND o.ordered_at < :to",
       true},
      {"order tests",
       "SELECT count(*), sum(ot.skipped) FROM " + p + " o CROSS JOIN order_tests ot ON ot.order_id = o.id", true},
      {"order lines", "SELECT count(*), sum(l.price) FROM " + p + " o CROSS JOIN order_lines l ON l.order_id = o.id"},
      {"invoices and payments", "SELECT count(*), sum(i.grand_total), sum(p.amount) FROM " + p +
                                    " o CROSS JOIN invoices i ON i.order_id = o.id AND i.deleted_at IS NULL "
                                    "LEFT JOIN payments p ON p.invoice_id = i.id",
       true},
      {"samples", "SELECT count(*), sum(length(s.status)) FROM " + p + " o CROSS JOIN samples s ON s.order_id = o.id"},
      {"result figures", "SELECT count(*), sum(f.valued) FROM " + p +
                             " o CROSS JOIN order_tests ot ON ot.order_id = o.id "
                             "CROSS JOIN result_figures f ON f.order_test_id = ot.id"},
      {"audit entries", "SELECT count(*), sum(length(a.action)) FROM " + p +
                            " o CROSS JOIN audit_log a ON a.entity = 'orders' AND a.entity_id = o.id"},
      {"patients", "SELECT count(*), sum(pa.age_days) FROM patients pa WHERE pa.id IN (SELECT patient_id FROM " + p +
                       ")"},
      {"patients' earlier orders",
       "SELECT count(*) FROM (SELECT DISTINCT patient_id FROM " + p +
           ") d WHERE NOT EXISTS (SELECT 1 FROM orders e WHERE e.patient_id = d.patient_id AND e.deleted_at IS NULL "
           "AND e.status <> 'cancelled' AND +e.ordered_at < :from)",
       true},
  };
}

Result<double, StoreError> run_read(db::Connection& c, const std::string& sql, std::int64_t from, std::int64_t to) {
  auto st = DV_TRY(c.prepare(sql));
  if (sqlite3_bind_parameter_index(st.handle(), ":from")) DV_TRY(st.bind(":from", from));
  if (sqlite3_bind_parameter_index(st.handle(), ":to")) DV_TRY(st.bind(":to", to));
  const auto t = Steady::now();
  while (DV_TRY(st.step())) {
  }
  return ms_since(t);
}

// Runs fn on a fresh connection inside one read transaction.
template <class F>
Result<double, StoreError> on_fresh_connection(const datagen::DataFolder& lab, storage::DatabaseKey key, F&& fn) {
  storage::SnapshotReader reader(1);
  reader.set_database(lab.db_file(), key);
  return reader.with_snapshot([&](db::Connection& c) -> Result<double, StoreError> { return fn(c); });
}

void print_row(const std::string& name, const Figures& ours, const Figures& base) {
  std::printf("  %-42s p50 %9.1f p95 %9.1f | baseline p50 %9.1f p95 %9.1f | ratio p50 %5.2f p95 %5.2f\n",
              name.c_str(), ours.at(0.5), ours.at(0.95), base.at(0.5), base.at(0.95),
              base.at(0.5) > 0 ? ours.at(0.5) / base.at(0.5) : 0.0,
              base.at(0.95) > 0 ? ours.at(0.95) / base.at(0.95) : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Options o = parse(argc, argv);
  const datagen::DataFolder lab{o.data};
  const auto key = datagen::read_program_key(lab);
  if (!key) {
    std::fprintf(stderr, "no program key for %s\n", o.data.c_str());
    return 2;
  }
  const auto last = parse_sql_date(o.to_day);
  if (!last) {
    std::fprintf(stderr, "--to-day is not YYYY-MM-DD\n");
    return 2;
  }
  // 06:00 UTC of the last day is 11:30 there, so whole days back from it
  // land inside lab days.
  const std::int64_t inside_last = days_since_epoch(*last) * 86'400'000LL + 6 * 3'600'000LL;
  for (int days : {7, 30, 365}) {
    analytics::AnalyticsQuery q;
    q.to_day = o.to_day;
    q.from_day = local_date_of_ms(inside_last - (days - 1) * 86'400'000LL).to_string();
    const auto periods = analytics::check_analytics_query(q);
    if (!periods) {
      std::fprintf(stderr, "bad span ending %s\n", o.to_day.c_str());
      return 2;
    }
    const auto& cur = periods->current;
    const auto& prev = periods->previous;

    Figures dashboard;
    for (int i = 0; i < o.runs; ++i) {
      auto took = on_fresh_connection(lab, *key, [&](db::Connection& c) -> Result<double, StoreError> {
        const auto t = Steady::now();
        auto d = analytics::query_dashboard(c, *periods, system_clock());
        if (!d) return std::unexpected(d.error());
        return ms_since(t);
      });
      if (!took) {
        std::fprintf(stderr, "dashboard: %s\n", display(took.error()).c_str());
        return 2;
      }
      dashboard.ms.push_back(*took);
    }

    std::printf("\n%d days (%s to %s), each read on a fresh connection (ms; baseline: the whole dashboard in this "
                "process, p50 %.1f):\n",
                days, q.from_day.c_str(), q.to_day.c_str(), dashboard.at(0.5));
    // Each read alone, the period's, then those of the previous period's
    // key figures: its orders, tests, invoices and earlier orders.
    struct Step {
      std::string name;
      const Read* read;
      const analytics::AnalyticsParams* period;
    };
    const auto all_reads = reads();
    std::vector<Step> steps;
    for (const auto& r : all_reads) steps.push_back({r.name, &r, &cur});
    for (const auto& r : all_reads) {
      if (r.for_key_figures) steps.push_back({"previous period: " + r.name, &r, &prev});
    }
    Figures together;
    for (int i = 0; i < o.runs; ++i) {
      auto took = on_fresh_connection(lab, *key, [&](db::Connection& c) -> Result<double, StoreError> {
        double sum = 0;
        for (const auto& step : steps) sum += DV_TRY(run_read(c, step.read->sql, step.period->from, step.period->to));
        return sum;
      });
      if (!took) {
        std::fprintf(stderr, "the reads: %s\n", display(took.error()).c_str());
        return 2;
      }
      together.ms.push_back(*took);
    }
    for (const auto& step : steps) {
      Figures alone;
      for (int i = 0; i < o.runs; ++i) {
        auto took = on_fresh_connection(lab, *key, [&](db::Connection& c) {
          return run_read(c, step.read->sql, step.period->from, step.period->to);
        });
        if (!took) {
          std::fprintf(stderr, "%s: %s\n", step.name.c_str(), display(took.error()).c_str());
          return 2;
        }
        alone.ms.push_back(*took);
      }
      print_row(step.name, alone, dashboard);
    }
    print_row("all the reads, one connection", together, dashboard);
  }
  return 0;
}
