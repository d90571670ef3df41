// Records of one ASTM message: header, order, result; the rest is skipped.
#include <algorithm>

#include "dv/analyzers/astm_receiver.h"
#include "dv/core/unicode.h"
#include "text_pieces.h"

namespace dv::analyzers {
namespace {

// These defaults hold until a header of at least five characters names its own.
struct Delimiters {
  char field = '|';
  char repeat = '\\';
  char component = '^';
};

// Component n of the field's first repeat.
std::string_view component(std::string_view field, std::size_t n, const Delimiters& d) {
  return piece(piece(field, 0, d.repeat), n, d.component);
}

}  // namespace

// Walks the records in order, carrying the delimiters of the last header and the sample number of
// the last order into the results that follow. A result before the first order gets an empty
// sample number.
std::vector<InstrumentResult> astm_parse_records(const std::vector<std::string>& records,
                                                 const VendorProfile& profile) {
  std::vector<InstrumentResult> results;
  Delimiters d;
  std::string sample_no;
  for (const std::string& record : records) {
    const std::size_t type_at = record.find_first_not_of("0123456789");
    if (type_at == std::string::npos) continue;
    const std::string_view body = std::string_view(record).substr(type_at);
    const auto field = [&](std::size_t n) { return piece(body, n, d.field); };
    switch (body[0]) {
      case 'H':
        // In "H|\^&" the characters after H are the field, repeat and component separators, in
        // that order.
        if (body.size() >= 5) d = {body[1], body[2], body[3]};
        break;
      case 'O': {
        const std::string_view f = field(profile.astm_sample_field);
        const std::string_view first = component(f, 0, d);
        // "S7^2" gives "S7"; when the first component is empty, as in "^S7", the whole field is
        // used.
        sample_no = trimmed(first.empty() ? f : first);
        break;
      }
      case 'R': {
        // With the default component 3, "^^^GLU" gives "GLU".
        std::string code = trimmed(component(field(2), profile.astm_code_component, d));
        if (code.empty() || std::ranges::find(profile.ignore_codes, code) != profile.ignore_codes.end()) break;
        results.push_back({sample_no, std::move(code), trimmed(field(3)), trimmed(field(4)), trimmed(field(6)),
                           parse_instrument_time(field(12))});
        break;
      }
      default:
        break;
    }
  }
  return results;
}

}  // namespace dv::analyzers
