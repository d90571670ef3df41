#pragma once
// What the load run learns from the lab and sets up in it before the desks
// start: tokens, the lists every desk reads, each desk's share of the open
// orders, sample numbers for the instrument, and a listening HL7 link.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge_client.h"
#include "desk_client.h"

namespace dv::bench {

// A fresh session of the generated lab's owner; nullopt with the answer
// printed when sign-in fails.
std::optional<std::string> sign_in(const BridgeClient& client);

struct LabStart {
  LabLists lists;
  std::vector<DeskOrders> desks;
  std::vector<std::string> sample_nos;  // tubes of orders in testing
};

// Reads the board, the last 31 days of orders, the catalogue and a few
// orders' tubes; nullopt with the failing answer printed.
std::optional<LabStart> read_lab(const BridgeClient& client, const std::string& token, int desks);

// Saves and starts an HL7 analyzer listening on 127.0.0.1:port whose GLU
// results map to the catalogue's "P1" rows; its id, or nullopt with the
// failing answer printed.
std::optional<std::string> start_hl7_link(const BridgeClient& client, const std::string& token, std::uint16_t port);


}  // namespace dv::bench
