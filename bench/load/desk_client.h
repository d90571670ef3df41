#pragma once
// One desk of the lab over the bridge: it polls the board every 15 s and in
// between opens orders, saves results, takes payments, books and collects
// tubes, with a pause of one to four seconds between tasks; the owner's
// desk also looks at the analytics about once a minute. The orders it writes to are its own share, so that desks
// do not race each other for the same order's version.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "bridge_client.h"
#include "call_stats.h"
#include "stall_watchdog.h"

namespace dv::bench {

// What every desk reads: the lab's orders, patients and tests.
struct LabLists {
  // The 30 days up to the newest open order booked before today, when
  // there is one: a generated lab's busy stretch, read besides this month.
  std::string busy_from, busy_to;
  std::vector<std::string> order_ids;
  std::vector<std::string> patient_ids;
  std::vector<std::string> test_ids;
};

// The orders one desk works on.
struct DeskOrders {
  struct Due {
    std::string id;
    std::int64_t due = 0;  // paise, as last seen
  };
  std::vector<std::string> queue;    // to collect and start
  std::vector<std::string> testing;  // to enter results for
  std::vector<Due> due;              // to take payments for
};

// Times, records and watches every call.
struct LoadCalls {
  const BridgeClient& client;
  CallStats& stats;
  StallWatchdog& watchdog;
  BridgeAnswer call(std::string_view command, const json::Value& args) const;
};

// Runs in the calling thread until stop is set.
void run_desk(const LoadCalls& calls, const std::string& token, const LabLists& lab, DeskOrders orders,
              bool owner_desk, std::uint64_t seed, const std::atomic<bool>& stop);

// The lab day (+05:30) of now and of `days_back` days before it, as "YYYY-MM-DD".
std::string lab_day(int days_back = 0);

}  // namespace dv::bench
