#pragma once
// What the soak's clients asked the program to write and what it answered:
// the facts that must hold in the database after a kill. A call answered
// with success must have left its values, a refused one nothing, and one
// still in flight at the kill either all of it or nothing.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace dv::soak {

enum class Outcome { answered, refused, unanswered };

// One order booked by a client, with what it may hold. Each set lists every
// state the row may be found in: the last answered one and, after a kill,
// that of the call then in flight.
struct OrderFacts {
  std::string id;
  std::string order_no;
  std::string invoice_no;
  std::int64_t grand_total = 0;
  std::map<std::string, std::string> sample_nos;                   // sample id → number
  std::map<std::string, std::set<std::string>> sample_statuses;    // sample id → statuses it may have
  std::map<std::string, std::set<std::string>> result_values;      // result id → values it may hold
  std::set<std::string> calculated;                                // result ids the program fills itself
  std::map<std::string, std::string> saving;  // a save of results in flight at the kill: result id → value sent
  std::set<std::int64_t> reports;  // report numbers answered for it
  std::int64_t paid = 0;           // answered payments less answered refunds
  bool busy = false;               // a client is working on it
  bool touched = true;             // written to since the last check
};

// A payment, refund or test saved under a mark of its own.
struct MarkedWrite {
  enum class Kind { payment, refund, test } kind;
  std::string mark;  // the payment's reference, the refund's reason, the test's code
  std::int64_t amount = 0;
  Outcome outcome = Outcome::unanswered;
  bool checked = false;  // once after the kill that followed it
};

// One result message of the soak's instrument, named by its own sample
// number. Acknowledged (AA) it must be stored once; refused (AR), not at all.
struct InstrumentMessage {
  std::string sample_no;
  Outcome outcome = Outcome::unanswered;
  bool checked = false;  // once after the kill that followed it
};

// Facts of one timeline of the database; a restore applied starts another.
struct Timeline {
  std::map<std::string, OrderFacts> orders;  // by id
  std::vector<MarkedWrite> marked;
  std::vector<InstrumentMessage> instrument;
  std::set<std::string> order_nos, invoice_nos, sample_nos;
};

// The numbers the run prints.
struct Counts {
  std::int64_t kills = 0;
  std::int64_t answered = 0;
  std::int64_t refused = 0;
  std::int64_t unanswered = 0;
  std::int64_t checks_passed = 0;
  std::int64_t checks_failed = 0;
  std::int64_t restores_staged = 0;
  std::int64_t restores_applied = 0;
  std::int64_t restores_not_applied = 0;
};

// Shared by the client threads; every member is reached under `mu`.
struct Ledger {
  std::mutex mu;
  Timeline now;
  Counts counts;
  std::map<std::string, std::array<std::int64_t, 3>> by_command;  // answered, refused, unanswered
  std::map<std::string, std::int64_t> refusals;       // "command: error code" → how often
  std::map<std::string, std::string> first_refusal;   // the same → its first answer
  std::vector<std::string> faults;                // seen while the program ran
  std::vector<std::string> backups;  // files of answered backups, kept over restores
  std::int64_t next_mark = 1;

  std::string mark(std::string_view prefix) { return std::string(prefix) + std::to_string(next_mark++); }
  void count(std::string_view command, Outcome outcome, const std::string& answer);
};

}  // namespace dv::soak
