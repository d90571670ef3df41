#pragma once
// Instruments for the ingest benchmark: each sends result messages over one
// TCP connection, one at a time, and times each from its first byte to the
// acknowledgment that says it is stored.
#include <cstdint>
#include <string>
#include <vector>

namespace dv::bench {

// One sample of an open order with the codes of its order's parameters.
struct BenchSample {
  std::string sample_no;
  std::vector<std::string> codes;
};

struct InstrumentRun {
  std::vector<double> ack_ms;  // one per message acknowledged as stored
  std::uint64_t refused = 0;   // AR or NAK
  std::string failure;         // the connection failed
};

// HL7: `messages` ORU^R01 messages of `results` OBX each over samples in turn.
InstrumentRun send_hl7(std::uint16_t port, const std::vector<BenchSample>& samples, int messages, int results,
                       int first_id);

// ASTM: ENQ, header (its control ID first_id, first_id + 1, …), patient,
// order, `results` result records and the terminator, one frame each, then
// EOT; timed from the ENQ to the ACK of the terminator's frame, which waits
// for the store.
InstrumentRun send_astm(std::uint16_t port, const std::vector<BenchSample>& samples, int messages, int results,
                        int first_id);

}  // namespace dv::bench
