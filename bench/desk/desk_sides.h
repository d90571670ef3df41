#pragma once
// The calls of the front desk, made two ways with one interface: over the
// program's bridge (the program started on the encrypted work copy), and in
// this process on the unencrypted copy for the baseline of the same run:
// there the reads are the calls' own statements run bare (no session, no
// audit entry), and the writes the same services, when the copy may be
// written.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge_client.h"
#include "dv/app/app_core.h"
#include "dv/core/uuid.h"

namespace dv::bench {

// What a booking answers that later calls need.
struct Booked {
  Uuid order;
  std::int64_t version = 0;
  std::vector<std::pair<Uuid, std::int64_t>> tubes;  // id, version
  std::vector<Uuid> typed_rows;                      // result rows without a formula
};

class DeskSide {
 public:
  virtual ~DeskSide() = default;
  virtual bool can_write() const { return true; }
  virtual bool board(const std::string& day, std::uint32_t days, bool include_earlier) = 0;
  virtual bool order_detail(const Uuid& order) = 0;
  virtual std::optional<Booked> create_order(const Uuid& patient, const std::vector<Uuid>& tests) = 0;
  virtual bool collect_sample(const Uuid& tube, std::int64_t version) = 0;
  // Every typed row given a value in the band, submitted.
  virtual bool save_results(const Booked& order) = 0;
  virtual bool search_patients(const std::string& q) = 0;
  virtual bool list_orders(const std::string& day, std::uint32_t days, const std::string& q) = 0;
  virtual bool collection_detail(const std::string& day, std::uint32_t days) = 0;
};

// Over the bridge, with the token of a sign-in as the generated lab's owner.
std::unique_ptr<DeskSide> bridge_side(const BridgeClient& client, std::string token);

// In this process on `app` (the unencrypted copy); `writable`: its writes
// go through the services, signed in as the owner.
std::unique_ptr<DeskSide> local_side(app::AppCore& app, bool writable);

// In this process through the commands' own services on `app` (the
// encrypted copy, its snapshot reader set), signed in as the owner: the
// calls without the bridge.
std::unique_ptr<DeskSide> service_side(app::AppCore& app);

// The typed values the sheet gets: inside the generated band (10–20).
inline constexpr const char* kSheetValue = "15.2";

}  // namespace dv::bench
