#pragma once
// The generator's output, laid out as the program's own folders under one
// root, so that the program opens it as is:
//   ROOT/data/in.dunmara.veyl/corvane.db   the data folder (XDG_DATA_HOME=ROOT/data)
//   ROOT/config/in.dunmara.veyl/...         the file key store holding its key
//                                           (XDG_CONFIG_HOME=ROOT/config)
//   ROOT/plain.db                           the unencrypted copy for baselines
// Started with those two variables and no session bus, the program finds
// the key where it looks for it and signs in with kUser / kPassword.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "dv/core/crypto_error.h"
#include "dv/core/result.h"

namespace dv::datagen {

// The generated lab's owner.
inline constexpr std::string_view kUser = "admin";
inline constexpr std::string_view kPassword = "datagen pass 1";
inline constexpr std::string_view kBackupPassword = "datagen backup 1";

struct DataFolder {
  std::filesystem::path root;

  std::filesystem::path data_home() const { return root / "data"; }
  std::filesystem::path config_home() const { return root / "config"; }
  std::filesystem::path data_dir() const;
  std::filesystem::path db_file() const { return data_dir() / "corvane.db"; }
  std::filesystem::path plain_db() const { return root / "plain.db"; }
};

// Stores the database key in the file key store under config_home(), as the
// program's first start would, and records the file store as the one chosen.
Result<void, CryptoError> write_program_key(const DataFolder& folder, std::span<const std::uint8_t, 32> key);

// The key back from that store.
Result<std::array<std::uint8_t, 32>, CryptoError> read_program_key(const DataFolder& folder);

// A generated lab is shared read-only (a year is made once and reused):
// whatever writes to one works on a copy. Copies the data folder, the key
// store and (unless !with_plain) plain.db of `from` into the empty or
// missing `to`; the copy's
// last step writes "COPIED" in `to`, so that a copy cut short is not taken
// for a whole one. False with the reason when `from` holds no lab or a
// copy fails.
bool copy_lab(const DataFolder& from, const DataFolder& to, std::string& why, bool with_plain = true);
// Whether `folder` holds a whole copy made by copy_lab.
bool is_whole_copy(const DataFolder& folder);

}  // namespace dv::datagen
