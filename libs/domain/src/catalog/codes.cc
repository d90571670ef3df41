/*
 * Checks a given code, or derives one from a name. Both keep to one shape: an upper-case letter,
 * then at most 15 more characters from A-Z and 0-9, with underscore accepted in a given code but
 * not produced from a name. A given code that breaks the shape is an error, while a name yields a
 * code whatever it contains.
 */
#include "dv/domain/catalog/codes.h"

#include <vector>

#include "dv/core/unicode.h"

namespace dv::catalog {
namespace {

constexpr std::size_t kMaxCode = 16;

bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

Result<std::string, DomainError> normalize_code(std::string_view text) {
  std::string code = to_upper(trim(text));
  bool ok = !code.empty() && code.size() <= kMaxCode && is_upper_letter(code.front());
  for (std::size_t i = 1; ok && i < code.size(); ++i) {
    char c = code[i];
    ok = is_upper_letter(c) || (c >= '0' && c <= '9') || c == '_';
  }
  if (!ok) return std::unexpected(DomainError::invalid("code must start with a letter and use A-Z, 0-9, _ (max 16)"));
  return code;
}

// Several words give their initials and a single word gives itself: "Complete Blood Count" becomes
// CBC, "Glucose" GLUCOSE.
std::string make_code_from_name(std::string_view name) {
  // Words are the runs of ASCII letters and digits; any other byte (a
  // space, a hyphen, each byte of ü) separates them.
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    // The step at name.size() acts as a last separator, closing a word that runs to the end.
    if (i == name.size() || !is_ascii_alnum(name[i])) {
      if (i > start) words.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string base;
  if (words.size() >= 2) {
    for (auto w : words) base.push_back(w.front());
  } else if (words.size() == 1) {
    base = words.front();
  } else {
    base = "T";
  }
  std::string code;
  for (char c : base) {
    if (code.size() == kMaxCode) break;
    code.push_back(ascii_upper(c));
  }
  // A leading digit gets a T in front, so "25-OH Vitamin D" goes from 2OVD to T2OVD; 16 characters
  // can become 17 here, hence the resize.
  if (code.empty() || !is_upper_letter(code.front())) code.insert(code.begin(), 'T');
  if (code.size() > kMaxCode) code.resize(kMaxCode);
  return code;
}

}  // namespace dv::catalog
