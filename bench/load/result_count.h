#pragma once
// After the run, with the program ended: each result the instrument sent,
// looked up in the analyzer queue rows the link's ingest writes.
#include <cstdint>
#include <string>
#include <vector>

#include "data_folder.h"
#include "hl7_stream.h"

namespace dv::bench {

struct ResultCount {
  std::uint64_t sent = 0;
  std::uint64_t found_once = 0;
  std::uint64_t lost = 0;        // sent, no row
  std::uint64_t duplicated = 0;  // sent, more than one row
  std::uint64_t unknown = 0;     // rows of the analyzer that match no message sent
  std::string error;             // the store could not be read
};

ResultCount count_results(const datagen::DataFolder& folder, const std::string& analyzer_id,
                          const std::vector<SentResult>& sent);

}  // namespace dv::bench
