/*
 * Writes compact JSON, either through single calls on Writer or from a whole Value tree. Keys and
 * values first pass through before_value(), which decides on a comma from after_key_ and from
 * first_, a stack with one entry per open container. Nesting is not checked, so callers must pair
 * begin and end calls and follow each key with one value.
 */
#include "dv/core/json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace dv::json {

// JSON has no NaN or infinity, so these become null. Finite results show a decimal point or an
// exponent, so 1 is written as 1.0.
std::string format_double(double x) {
  if (!std::isfinite(x)) return "null";
  // Zero is handled here because the range test below would send it to the exponent form.
  if (x == 0) return std::signbit(x) ? "-0.0" : "0.0";
  // Shortest round-trip digits, then laid out by our own rule.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);  // e.g. "-1.5e-07"
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exp10 = 0;
  // from_chars takes a minus sign but no plus, so a plus is skipped. For -1.5e-07 this leaves
  // digits "15" and exp10 -7.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out;
  if (negative) out.push_back('-');
  double mag = std::fabs(x);
  // Plain notation runs from 1e-5 up to but not including 1e16: 1e-5 gives 0.00001 and 1e16 gives
  // 1e+16.
  if (mag >= 1e-5 && mag < 1e16) {
    if (exp10 >= 0) {
      // The point falls after exp10 + 1 digits. 1500 has digits "15" and exp10 3, so two zeros are
      // added for 1500.0; 12.5 has "125" and 1, so the digits are split after 12.
      std::size_t int_len = static_cast<std::size_t>(exp10) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, int_len);
        out.push_back('.');
        out += digits.substr(int_len);
      }
    } else {
      out += "0.";
      // 0.0015 has digits "15" and exp10 -3, so two zeros go in front of them.
      out.append(static_cast<std::size_t>(-exp10 - 1), '0');
      out += digits;
    }
  } else {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out.push_back(exp10 < 0 ? '-' : '+');
    out += std::to_string(std::abs(exp10));
  }
  return out;
}

// Bytes from 0x80 up are copied unchanged, so s must be UTF-8 for the output to be valid JSON.
void append_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    // With a signed char, bytes from 0x80 up would be negative and pass for control characters in
    // the test below.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// A value right after a key takes no comma and uses up the flag. Otherwise a comma is written
// unless this is the first entry of the innermost container; at the top level there is none.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

Writer& Writer::begin_object() {
  before_value();
  out_.push_back('{');
  first_.push_back(true);
  return *this;
}

Writer& Writer::end_object() {
  out_.push_back('}');
  first_.pop_back();
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}

Writer& Writer::end_array() {
  out_.push_back(']');
  first_.pop_back();
  return *this;
}

Writer& Writer::key(std::string_view k) {
  // The key takes the comma on behalf of its value: in `{"a":1,"b":2}` it is written by the call
  // for b.
  before_value();
  append_quoted(out_, k);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::integer(std::int64_t i) {
  before_value();
  // A 64-bit integer needs at most 20 characters, sign included, so the conversion always fits.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out_.append(buf, r.ptr);
  return *this;
}

Writer& Writer::uinteger(std::uint64_t u) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out_.append(buf, r.ptr);
  return *this;
}

Writer& Writer::number(double d) {
  before_value();
  out_ += format_double(d);
  return *this;
}

Writer& Writer::string(std::string_view s) {
  before_value();
  append_quoted(out_, s);
  return *this;
}

// The text is inserted as it is and must be one complete JSON value.
Writer& Writer::raw(std::string_view json) {
  before_value();
  out_ += json;
  return *this;
}

Writer& Writer::value(const Value& v, bool sorted_keys) {
  switch (v.type()) {
    case Value::Type::Null: return null();
    case Value::Type::Bool: return boolean(v.as_bool());
    case Value::Type::Int: return integer(v.as_int());
    case Value::Type::UInt: return uinteger(v.as_uint());
    case Value::Type::Float: return number(v.as_float());
    case Value::Type::String: return string(v.as_string());
    case Value::Type::Array:
      begin_array();
      for (const auto& item : v.as_array()) value(item, sorted_keys);
      return end_array();
    case Value::Type::Object: {
      begin_object();
      if (sorted_keys) {
        // Sorting pointers leaves the value's own order alone, and the stable sort keeps repeated
        // keys in their original order.
        std::vector<const Member*> members;
        members.reserve(v.as_object().size());
        for (const auto& m : v.as_object()) members.push_back(&m);
        std::stable_sort(members.begin(), members.end(),
                         [](const Member* a, const Member* b) { return a->first < b->first; });
        for (const Member* m : members) {
          key(m->first);
          value(m->second, true);
        }
      } else {
        for (const auto& [k, item] : v.as_object()) {
          key(k);
          value(item, false);
        }
      }
      return end_object();
    }
  }
  return *this;
}

std::string to_string(const Value& v, bool sorted_keys) {
  Writer w;
  w.value(v, sorted_keys);
  return w.take();
}

}  // namespace dv::json
