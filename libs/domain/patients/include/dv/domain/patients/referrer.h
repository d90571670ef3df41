#pragma once
// Referring doctors, and their orders and billed amount over a span of days.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"
#include "dv/core/uuid.h"

namespace dv::patients {

struct Referrer {
  Uuid id;
  std::int64_t version = 0;
  std::string name;
  std::string phone;  // "" or 10 digits; blanked for callers who may not see it
  bool active = true;  // offered under "Referred by" on new orders

  bool operator==(const Referrer&) const = default;
};

// What a save of a referrer sends (save_referrer takes its keys beside the
// row key) and what it writes.
struct ReferrerInput {
  std::string name;
  std::string phone;
  bool active = true;

  bool operator==(const ReferrerInput&) const = default;
};

struct ReferrerStats {
  std::optional<Uuid> referrer_id;  // none: the orders without a referrer
  std::int64_t orders = 0;
  std::int64_t billed = 0;  // paise
  std::int64_t last_order_at = 0;

  bool operator==(const ReferrerStats&) const = default;
};

constexpr auto declare_record(record::Of<Referrer>) {
  using namespace record::fields;
  return record::table<Referrer>("Referrer", id("id", &Referrer::id), integer("version", &Referrer::version),
                                 text("name", &Referrer::name), text("phone", &Referrer::phone),
                                 boolean("active", &Referrer::active));
}

constexpr auto declare_record(record::Of<ReferrerInput>) {
  using namespace record::fields;
  return record::table<ReferrerInput>("ReferrerInput", text("name", &ReferrerInput::name),
                                      text("phone", &ReferrerInput::phone),
                                      boolean("active", &ReferrerInput::active));
}

// An answer only: its figures are counted by the query (referrer_commands.h).
constexpr auto declare_record(record::Of<ReferrerStats>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<ReferrerStats>(
      "ReferrerStats", field<Optional<Id>>("referrer_id", &ReferrerStats::referrer_id).json_only(),
      integer("orders", &ReferrerStats::orders).json_only(), paise("billed", &ReferrerStats::billed).json_only(),
      time_ms("last_order_at", &ReferrerStats::last_order_at).json_only());
}

using record::write_json;
void write_json(json::Writer& w, const std::vector<Referrer>& list);
void write_json(json::Writer& w, const std::vector<ReferrerStats>& list);

}  // namespace dv::patients
