// Payments, refunds, the bill print and the collection on a year of the
// seeded generator's lab (dv_datagen's routines: ~300 orders a day with their
// bills and payments), each call made through the program's own services on
// the encrypted store (ours) and on an unencrypted copy of the same rows
// (baseline), in the same run:
//   - add_payment / refund: one paisa taken or given back on a bill of the
//     last day, including the re-read of the order's detail;
//   - invoice_print: the detail, its audit entry and the settings;
//   - collection_detail_1d / _366d: the collection screen's report of the
//     last day and of the whole year.
// DV_BENCH_DAYS sets the generated span (default 366); DV_BENCH_DATA names a
// folder written by dv_datagen (corvane.db, database.key) to use instead.
// Each benchmark reports p50, p95 and p99 of one call.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "bench_support.h"
#include "dv/app/app_core.h"
#include "dv/app/auth/password_hash.h"
#include "dv/app/auth/sign_in.h"
#include "dv/app/auth/user_store.h"
#include "dv/app/billing/collections.h"
#include "dv/app/billing/invoice_print.h"
#include "dv/app/billing/record_payment.h"
#include "dv/core/time.h"
#include "dv/domain/orders/day_range.h"
#include "dv/storage/device_identity.h"
#include "dv/storage/transaction.h"
#include "generator.h"

namespace {

namespace fs = std::filesystem;
using namespace dv;

constexpr std::string_view kPassword = "bench pass 1";

class MemorySecrets final : public storage::SecretStore {
 public:
  Result<SecureBytes, CryptoError> get_or_create_secret(std::string_view name) override {
    auto& v = values_[std::string(name)];
    if (v.empty()) v = SecureBytes(32, 9);
    return v;
  }
  Result<std::optional<SecureBytes>, CryptoError> get_secret(std::string_view name) override {
    auto it = values_.find(std::string(name));
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  Result<void, CryptoError> set_secret(std::string_view name, std::span<const std::uint8_t> value) override {
    values_[std::string(name)] = secure_copy(value);
    return {};
  }
  std::string key_store_line() const override { return "key store: in-memory"; }

 private:
  std::map<std::string, SecureBytes> values_;
};

struct Service {
  std::unique_ptr<app::AppCore> app;
  std::string token;

  Service(const fs::path& dir, db::Connection conn) {
    app = std::make_unique<app::AppCore>(dir, std::make_unique<MemorySecrets>(), std::move(conn));
    auto g = storage::lock_database(app->db).value();
    app->identity = storage::WriterIdentity::of(storage::ensure_device_identity(g).value());
  }
  void sign_in() { token = auth::login(*app, "bencher", kPassword).value().token; }
};

struct Lab {
  fs::path dir = fs::temp_directory_path() / ("dv-billing-bench-" + new_uuid_v7().to_string());
  std::optional<Service> ours, plain;
  std::string last_day;
  std::vector<Uuid> owing;  // bills of the last day with at least a rupee due
  std::vector<Uuid> paid;   // bills with at least a rupee paid

  Lab() {
    std::array<std::uint8_t, 32> key = bench::kBenchKey;
    fs::path file = dir / "corvane.db";
    datagen::Preset preset = datagen::small_preset();
    if (const char* data = std::getenv("DV_BENCH_DATA")) {
      fs::create_directories(dir);
      std::ifstream key_file(fs::path(data) / "database.key");
      std::string hex;
      key_file >> hex;
      for (std::size_t i = 0; i < key.size() && 2 * i + 1 < hex.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
      }
      fs::copy_file(fs::path(data) / "corvane.db", file);
    } else {
      const char* days = std::getenv("DV_BENCH_DAYS");
      preset.days = days ? std::atoi(days) : 366;
      preset.orders_per_day = 300;
      preset.patients = preset.days * 150;
      preset.referrers = 200;
      preset.tests = 120;
      preset.parameters_per_test = 4;
      preset.packages = 12;
      fs::create_directories(dir);
      ManualClock clock;
      datagen::generate(file, key, preset, 20261216, clock).value();
    }
    {
      storage::Database filling(storage::open_database(file, key).value());
      auto g = storage::lock_database(filling).value();
      auto tx = storage::Transaction::begin(g).value();
      const auto device = storage::ensure_device_identity(g).value();
      auth::insert_user(g, storage::WriterIdentity::of(device),
                        {"bencher", "Bench Admin", auth::Role::admin, {}, auth::hash_password(kPassword).value(),
                         false, "", "", false})
          .value();
      tx.commit().value();
      datagen::write_plain_copy(g, dir / "plain.db").value();
    }
    ours.emplace(dir, storage::open_database(file, key).value());
    ours->app->snapshots.set_database(file, key);
    auto plain_conn = db::Connection::open((dir / "plain.db").string()).value();
    plain_conn.exec("PRAGMA journal_mode = 'WAL'; PRAGMA synchronous = 'FULL'; PRAGMA foreign_keys = 'ON';").value();
    plain.emplace(dir, std::move(plain_conn));
    ours->sign_in();
    plain->sign_in();
    pick_orders();
  }
  ~Lab() {
    ours.reset();
    plain.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  void pick_orders() {
    auto g = storage::lock_database(ours->app->db).value();
    auto last = g.conn().prepare("SELECT max(ordered_at) FROM orders").value();
    last.step().value();
    last_day = local_date_of_ms(last.column_int(0)).to_string();
    auto st = g.conn().prepare(
        "SELECT i.order_id, i.grand_total - coalesce((SELECT sum(CASE kind WHEN 'payment' THEN amount ELSE -amount "
        "END) FROM payments WHERE invoice_id = i.id AND deleted_at IS NULL), 0), coalesce((SELECT sum(CASE kind "
        "WHEN 'payment' THEN amount ELSE -amount END) FROM payments WHERE invoice_id = i.id AND deleted_at IS NULL), "
        "0) FROM invoices i JOIN orders o ON o.id = i.order_id WHERE o.status <> 'cancelled' AND i.deleted_at IS "
        "NULL ORDER BY o.ordered_at DESC LIMIT 3000").value();
    while (st.step().value()) {
      const Uuid id = db::get_uuid(st, 0).value();
      if (st.column_int(1) >= 1000) owing.push_back(id);
      if (st.column_int(2) >= 1000) paid.push_back(id);
    }
  }
  Service& side(bool encrypted) { return encrypted ? *ours : *plain; }
};

Lab& lab() {
  static Lab made;
  return made;
}

void AddPayment(benchmark::State& state, bool encrypted) {
  auto& l = lab();
  auto& s = l.side(encrypted);
  bench::timed(state, [&](std::size_t i) {
    return billing::record_payment(*s.app, s.token, l.owing.at(i % l.owing.size()), 1, billing::PaymentMode::cash,
                                   "", "", billing::MoneyMove::payment)
        .has_value();
  });
}

void Refund(benchmark::State& state, bool encrypted) {
  auto& l = lab();
  auto& s = l.side(encrypted);
  bench::timed(state, [&](std::size_t i) {
    return billing::record_payment(*s.app, s.token, l.paid.at(i % l.paid.size()), 1, billing::PaymentMode::cash, "",
                                   "Charged twice by mistake", billing::MoneyMove::refund)
        .has_value();
  });
}

void InvoicePrint(benchmark::State& state, bool encrypted) {
  auto& l = lab();
  auto& s = l.side(encrypted);
  bench::timed(state, [&](std::size_t i) {
    return billing::invoice_print(*s.app, s.token, l.owing.at(i % l.owing.size())).has_value();
  });
}

// Ours: the command's body on its snapshot connection; the baseline: the same
// statements on the unencrypted copy.
void CollectionDetail(benchmark::State& state, bool encrypted, std::uint32_t days) {
  auto& l = lab();
  const auto range = orders::parse_day_range(l.last_day, days).value();
  bench::timed(state, [&](std::size_t) {
    if (encrypted) return billing::run_collection_detail(*l.ours->app, l.ours->token, l.last_day, days).has_value();
    auto g = storage::lock_database(l.plain->app->db).value();
    return billing::query_collection_detail(g.conn(), range.from_ms, range.to_ms).has_value();
  });
}

BENCHMARK_CAPTURE(AddPayment, ours, true)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AddPayment, baseline, false)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Refund, ours, true)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Refund, baseline, false)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InvoicePrint, ours, true)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InvoicePrint, baseline, false)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CollectionDetail, ours_1d, true, 1)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CollectionDetail, baseline_1d, false, 1)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CollectionDetail, ours_366d, true, 366)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CollectionDetail, baseline_366d, false, 366)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
