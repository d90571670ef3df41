/*
 * Trims, counts, checks and case-maps UTF-8 text with ICU. Trimming, counting and checking step
 * through the bytes one code point at a time, while case mapping and repair go through a UTF-16
 * string and back.
 */
#include "dv/core/unicode.h"

#include <cstdint>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace dv {
namespace {

// ICU yields a negative code for an ill-formed sequence, which is no space, so trimming stops
// there.
bool is_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// The text with its case mapped by `map` (root locale), back in UTF-8.
template <class Map>
std::string case_mapped(std::string_view text, Map map) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string out;
  map(u).toUTF8String(out);
  return out;
}

}  // namespace

std::string_view trim(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (!is_space(c)) break;
    start = next;
  }
  int32_t end = length;
  // For a text of spaces alone start has already reached end, so this loop is skipped and the
  // result is empty.
  while (end > start) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(s, start, prev, c);
    if (!is_space(c)) break;
    end = prev;
  }
  // The result points into the caller's text and is valid only as long as that is.
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// Counts code points, not bytes: é as a single code point counts as one, but as e with a combining
// accent as two. An ill-formed sequence adds one as well.
std::size_t char_count(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  auto length = static_cast<int32_t>(text.size());
  std::size_t count = 0;
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    ++count;
  }
  return count;
}

std::string to_upper(std::string_view text) {
  return case_mapped(text, [](icu::UnicodeString& u) -> icu::UnicodeString& {
    // The root locale keeps the result independent of the system's language. The length may
    // change, as ß becomes SS.
    return u.toUpper(icu::Locale::getRoot());
  });
}

std::string to_lower(std::string_view text) {
  return case_mapped(text, [](icu::UnicodeString& u) -> icu::UnicodeString& {
    return u.toLower(icu::Locale::getRoot());
  });
}

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  auto length = static_cast<int32_t>(text.size());
  // ICU's offsets are 32-bit, so a longer text is reported as not valid.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  // fromUTF8 puts U+FFFD in place of ill-formed sequences, so the converted text is well-formed.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toUTF8String(out);
  return out;
}

}  // namespace dv
