#pragma once
// The soak's instrument: an HL7 analyzer link of the program, and a client
// that streams one-result messages to it, each waiting for its
// acknowledgment, until the program is killed under it. Every message has a
// sample number of its own, so the store tells afterwards which were kept.
#include <atomic>
#include <cstdint>
#include <string>

#include "bridge_client.h"
#include "ledger.h"

namespace dv::soak {

inline constexpr const char* kInstrumentName = "Soak instrument";

// Saves the analyzer when the lab has none of that name (a restore may have
// taken it away), then starts its link on the port. Empty, or what failed.
std::string start_instrument_link(const bench::BridgeClient& bridge, const std::string& token, std::uint16_t port);

// Sends until `stop` is set or the link goes away; each message goes into
// the ledger's timeline before it is sent, its outcome once answered.
void stream_instrument(std::uint16_t port, Ledger& ledger, const std::atomic<bool>& stop);

}  // namespace dv::soak
