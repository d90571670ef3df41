#pragma once
// The training simulator: a typical transmission of the analyzer's protocol
// for a typed sample number, decoded by a fresh decoder of the analyzer's own
// profile and stored through ingest like an instrument's results. No byte
// goes out and a running link is not touched.
#include <cstdint>
#include <string>
#include <string_view>

#include "dv/core/result.h"
#include "dv/core/uuid.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::analyzers {

// t is the instrument time "yyyymmddhhmmss" in lab time.
// ENQ, seven framed records (CBC: WBC, HGB, PLT), EOT.
std::string build_astm_sample_message(std::string_view sample_no, std::string_view t);
// One MLLP-wrapped ORU^R01 with a glucose result.
std::string build_hl7_sample_message(std::string_view sample_no, std::string_view t);

// Validation "Sample number cannot contain control characters" for a sample
// number (after trimming) holding one: a CR would end the record and forge
// the ones after it.
Result<void> check_simulated_sample_no(std::string_view sample_no);

// The database lock is taken for the analyzer's read and released before
// ingest takes it again. Answers ingest's count.
Result<std::uint64_t> run_simulate_analyzer(storage::Database& db, const storage::WriterIdentity& system,
                                            const Uuid& analyzer_id, std::string_view sample_no, std::int64_t now_ms);

}  // namespace dv::analyzers
