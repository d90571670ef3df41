/*
 * Picks the decoder by the profile's protocol; only the HL7 one takes the clock, since its
 * acknowledgments carry the time.
 */
#include "dv/analyzers/astm_receiver.h"
#include "dv/analyzers/hl7_receiver.h"

namespace dv::analyzers {

std::unique_ptr<MessageDecoder> decoder_for(const VendorProfile& profile, const Clock& clock) {
  if (profile.protocol == AnalyzerProtocol::hl7) return std::make_unique<Hl7Receiver>(profile, clock);
  return std::make_unique<AstmReceiver>(profile);
}

}  // namespace dv::analyzers
