#pragma once
// Shared helpers of the program's tests: a temporary data folder, a secret
// store with a fixed key, and a booted state.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "dv/core/uuid.h"
#include "dv/desktop/boot.h"
#include "dv/desktop/command_table.h"
#include "dv/core/json/reader.h"
#include "test_shells.h"
#include "dv/testing/temp_dir.h"

namespace dv::desktop::testing {

namespace fs = std::filesystem;

using dv::test_support::TempDir;

inline std::array<std::uint8_t, 32> test_key(std::uint8_t seed = 7) {
  std::array<std::uint8_t, 32> k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed * 31 + i);
  return k;
}

// Hands out the given key as the database key.
class FixedSecrets final : public storage::SecretStore {
 public:
  explicit FixedSecrets(std::array<std::uint8_t, 32> key) : key_(key) {}
  Result<SecureBytes, CryptoError> get_or_create_secret(std::string_view) override {
    return SecureBytes(key_.begin(), key_.end());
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
  std::string key_store_line() const override { return "key store: fixed test key"; }

 private:
  std::array<std::uint8_t, 32> key_;
  std::map<std::string, SecureBytes> values_;
};

inline BootDeps test_deps(std::array<std::uint8_t, 32> key = test_key()) {
  return BootDeps{.open_secrets = [key] { return std::make_unique<FixedSecrets>(key); },
                  .opener = platform::Opener("/bin/true")};
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The log's entries without their time stamps.
inline std::vector<std::string> log_texts(const fs::path& log_path) {
  std::vector<std::string> out;
  std::istringstream in(read_file(log_path));
  std::string line;
  while (std::getline(in, line)) out.push_back(line.size() > 20 ? line.substr(20) : line);
  return out;
}


// A booted application and the command table, as the dispatcher runs it:
// `call` answers exactly what the bridge would send back.
struct CommandTest : ::testing::Test {
  TempDir dir;
  NoShell shell;
  platform::Opener opener{"/bin/true"};
  std::shared_ptr<AppState> app = [this] {
    auto a = boot_app(dir.path, test_deps()).value();
    a->backup_kdf = {8, 1, 1};  // cheap backup keys for first-run setup
    return a;
  }();
  ManagedState booted{log_path_for(dir.path), app};

  Answer call(const ManagedState& m, std::string_view name, std::string_view args) {
    Payload p;
    p.json = json::parse(args).value();
    CommandEnv env{m, shell, opener};
    const CommandRow* row = command_table().find(name);
    EXPECT_NE(row, nullptr) << name;
    return *row->run(env, name, p);
  }
  Answer call(std::string_view name, std::string_view args) { return call(booted, name, args); }
  std::string value(std::string_view name, std::string_view args) {
    auto a = call(name, args);
    EXPECT_TRUE(a.ok) << name << ": " << a.json;
    return a.json;
  }
};

}  // namespace dv::desktop::testing
