/*
 * Hides secrets in the JSON detail of an audit entry as it is read from the log. redact_detail
 * parses the text, redact walks the whole tree and replaces the values whose keys is_sensitive_key
 * recognises, and the result is written with sorted keys.
 */
#include "dv/app/audit/redact.h"

#include <algorithm>
#include <array>

#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"

namespace dv::audit {
namespace {

constexpr std::array<std::string_view, 9> kSensitiveParts{"pin",   "otp",    "key",    "hash",    "salt",
                                                          "token", "passwd", "secret", "password"};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void redact(json::Value& v) {
  if (v.is_array()) {
    for (auto& item : v.as_array()) redact(item);
  } else if (v.is_object()) {
    // A key given twice keeps its last value, as a JSON map would.
    json::Object kept;
    for (auto& [key, value] : v.as_object()) {
      if (is_sensitive_key(key)) {
        // The whole value goes, even an object or array, so nothing nested under a sensitive key
        // is left.
        value = json::Value(std::string(kHidden));
      } else {
        redact(value);
      }
      auto same = std::find_if(kept.begin(), kept.end(), [&](const json::Member& m) { return m.first == key; });
      if (same != kept.end()) {
        same->second = std::move(value);
      } else {
        kept.emplace_back(key, std::move(value));
      }
    }
    v.as_object() = std::move(kept);
  }
}

}  // namespace

bool is_sensitive_key(std::string_view key) {
  const std::string lower = ascii_lower(key);
  std::string_view rest = lower;
  for (;;) {
    const auto cut = rest.find_first_of("-._");
    // Whole parts are compared: "reset_token" gives "reset" and "token" and is sensitive, while
    // "monkey" is a single part and is not, though it ends in "key".
    const std::string_view part = rest.substr(0, cut);
    for (std::string_view s : kSensitiveParts) {
      if (part == s) return true;
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  // These longer words count anywhere in the name, as in "userPassword", which has no separator to
  // cut at.
  return lower.find("password") != std::string::npos || lower.find("passphrase") != std::string::npos;
}

std::string redact_detail(std::string_view detail) {
  auto parsed = json::parse(detail);
  // Text that does not parse cannot be searched for secrets, so none of it is passed on.
  if (!parsed) return "{}";
  redact(*parsed);
  return json::to_string(*parsed, /*sorted_keys=*/true);
}

}  // namespace dv::audit
