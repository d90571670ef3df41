#pragma once
// What must hold in the data folder of a program killed at any moment: the
// database opens and passes its integrity check, the audit chain verifies,
// every record is whole, and every fact of the ledger is there.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dv/storage/sqlite.h"
#include "ledger.h"
#include "write_mix.h"

namespace dv::soak {

// Enough of a database to tell two apart: its business rows counted and
// the audit entry last written.
struct Fingerprint {
  std::map<std::string, std::int64_t> rows;  // table → rows
  std::int64_t audit_seq = 0;
  std::string audit_hash;

  bool operator==(const Fingerprint&) const = default;
  std::string describe() const;
};

class CrashChecks {
 public:
  // data_dir: the program's data folder; scratch: a folder of the soak's
  // own for copies.
  CrashChecks(std::filesystem::path data_dir, std::filesystem::path scratch, std::array<std::uint8_t, 32> key)
      : data_dir_(std::move(data_dir)), scratch_(std::move(scratch)), key_(key) {}

  struct AfterKill {
    std::vector<std::string> faults;
    std::optional<Fingerprint> live;    // none when the database did not open
    std::optional<Fingerprint> staged;  // the restore waiting for the next start
  };

  // Run while the program is stopped: checks a copy of its files against the
  // ledger, then settles the ledger's uncertain facts to what was found.
  AfterKill after_kill(Ledger& ledger, const std::filesystem::path& backup_dir);

  // Run while the program is up again: whether the live database now is the
  // one fingerprinted as `f` (its audit entries since then aside).
  std::optional<bool> live_matches(const Fingerprint& f, std::string& error);

  // Whether a staged restore still waits in the data folder.
  bool restore_waiting() const;

  // The patients and active tests of the live database (program stopped or not).
  LabFacts lab_facts(std::string& error);

 private:
  std::filesystem::path data_dir_;
  std::filesystem::path scratch_;
  std::array<std::uint8_t, 32> key_;
};

}  // namespace dv::soak
