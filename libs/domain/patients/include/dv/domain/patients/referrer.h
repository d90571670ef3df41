#pragma once
// Referring doctors, and their orders and billed amount over a span of days.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/writer.h"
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

struct ReferrerStats {
  std::optional<Uuid> referrer_id;  // none: the orders without a referrer
  std::int64_t orders = 0;
  std::int64_t billed = 0;  // paise
  std::int64_t last_order_at = 0;

  bool operator==(const ReferrerStats&) const = default;
};

void write_json(json::Writer& w, const Referrer& r);
void write_json(json::Writer& w, const std::vector<Referrer>& list);
void write_json(json::Writer& w, const ReferrerStats& s);
void write_json(json::Writer& w, const std::vector<ReferrerStats>& list);

}  // namespace dv::patients
