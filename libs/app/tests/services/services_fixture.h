/*
 * Builds a working AppCore on a migrated database in a temporary directory and gives tests short
 * ways to seed rows, sign in and look at what was stored. The constructor of ServiceState opens
 * and migrates the database, hands the connection to the core and then sets the device identity
 * that later inserts act under. The query and seeding helpers take the database guard themselves
 * and drop it on return, so a test that already holds a guard queries through that one.
 */
#pragma once
// A service state over a fresh encrypted database with a clock the tests
// move, secrets kept in memory, and users stored with a cheap password hash
// so that sign-in tests do not pay the full Argon2 cost for every account.
#include <argon2.h>

#include <map>
#include <string>

#include "dv/app/app_core.h"
#include "dv/app/auth/sign_in.h"
#include "dv/app/auth/user_store.h"
#include "dv/core/json/value.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/device_identity.h"
#include "dv/storage/meta.h"
#include "dv/storage/transaction.h"
#include "store_fixture.h"

namespace dv::app::testing {

using storage::testing::query_int;
using storage::testing::query_one;

class MemorySecrets final : public storage::SecretStore {
 public:
  Result<SecureBytes, CryptoError> get_or_create_secret(std::string_view name) override {
    auto& v = values_[std::string(name)];
    // operator[] has just made an empty entry for an unknown name, so empty means not created yet.
    // The fixed fill gives the same secret in every run.
    if (v.empty()) v = SecureBytes(32, 7);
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

// An Argon2id PHC string with the least cost; it verifies like any other.
inline std::string cheap_hash(std::string_view password) {
  // The fixed salt makes the same password hash to the same text each time.
  const std::uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::string out(256, '\0');
  // One pass over 8 KiB in one lane, the smallest memory Argon2 accepts for a single lane.
  argon2id_hash_encoded(1, 8, 1, password.data(), password.size(), salt, sizeof salt, 32, out.data(), out.size());
  // The C library ends the text with a null byte inside the 256-byte buffer; without the cut the
  // padding would be stored as part of the hash.
  out.resize(out.find('\0'));
  return out;
}

inline constexpr std::int64_t kStart = 1'700'000'000'000;

struct ServiceState {
  // Members are destroyed in reverse order, so the core goes first, then the clock it reads, then
  // the directory that holds its database file.
  storage::testing::TempDir dir;
  ManualClock clock{kStart};
  std::unique_ptr<AppCore> app;

  ServiceState() {
    auto file = dir.path / "corvane.db";
    auto key = storage::testing::test_key();
    auto conn = storage::open_database(file, key).value();
    storage::run_migrations(conn, dir.path, file, key, clock).value();
    app = std::make_unique<AppCore>(dir.path, std::make_unique<MemorySecrets>(), std::move(conn), clock);
    app->backup_kdf = {8, 1, 1};
    app->snapshots.set_database(file, key);
    auto g = storage::lock_database(app->db).value();
    app->identity = storage::WriterIdentity::of(storage::ensure_device_identity(g).value());
  }

  storage::DatabaseGuard lock() { return storage::lock_database(app->db).value(); }

  std::int64_t count(const std::string& sql) {
    auto g = lock();
    return query_int(g.conn(), sql);
  }
  std::optional<std::string> one(const std::string& sql) {
    auto g = lock();
    return query_one(g.conn(), sql);
  }
  void exec(const std::string& sql) {
    auto g = lock();
    // ASSERT leaves this helper only; the calling test runs on with the failure recorded.
    ASSERT_TRUE(g.conn().exec(sql)) << sql;
  }

  // Stores a user directly, as the system actor, with a cheap hash.
  Uuid add_user(std::string username, auth::Role role, std::string password = "password1",
                std::vector<auth::Role> extra = {}, bool owner = false, bool must_change = false) {
    auto g = lock();
    auto tx = storage::Transaction::begin(g).value();
    auth::NewUser u{username, "Name of " + username, role, std::move(extra), cheap_hash(password), must_change, "", "",
                    owner};
    Uuid id = auth::insert_user(g, app->identity, u).value();
    tx.commit().value();
    return id;
  }

  // The text is stored without being parsed, so tests can also plant settings that do not read.
  void set_settings(const std::string& json) {
    auto g = lock();
    storage::meta_set(g, "settings", json).value();
  }

  // Signs in and answers the token.
  std::string sign_in(std::string_view username, std::string_view password = "password1") {
    auto s = auth::login(*app, username, password);
    // A failed sign-in marks the test as failed and yields an empty token, which later calls treat
    // as not signed in.
    EXPECT_TRUE(s) << (s ? "" : s.error().message);
    return s ? s->token : std::string();
  }

  std::vector<std::string> audit_actions() {
    auto g = lock();
    auto st = g.conn().prepare("SELECT action FROM audit_log ORDER BY seq").value();
    std::vector<std::string> out;
    while (st.step().value()) out.push_back(st.column_text(0));
    return out;
  }

  bool chain_sound() {
    auto g = lock();
    // The verifier answers an optional that is empty when the chain holds.
    return !storage::verify_audit_chain(g).value().has_value();
  }
};

inline ApiError err(ErrorCode code, std::string message) { return ApiError(code, std::move(message)); }

}  // namespace dv::app::testing
