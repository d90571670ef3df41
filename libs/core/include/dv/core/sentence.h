#pragma once
// A sentence the program answers and a screen shows or recognises as well,
// written once: its text, with holes named in braces.
//
//   inline constexpr Sentence<3> kInBoth{"in_both", "{test} is in both {first} and {second} — it would be billed twice"};
//
// The program fills it, kInBoth(test, first, second); dv_api_types writes it
// into the screens' generated file as `sentences.in_both`, whose `fill`
// makes the same text. Values fill the holes in the order the holes first
// appear; a hole may appear more than once. The build stops on a text whose
// holes are not `{name}` in a-z and _, or not as many as the type says.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace dv {

// A sentence apart from its count of holes, for the lists the generated file
// is written from.
struct SentenceText {
  std::string_view name;  // its key in the screens' `sentences`
  std::string_view text;
};

namespace sentence_detail {

inline constexpr std::size_t kMaxHoles = 8;

struct Holes {
  std::array<std::string_view, kMaxHoles> names{};  // distinct, in order of first appearance
  std::size_t count = 0;
  bool well_formed = true;
};

constexpr bool is_hole_char(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }

constexpr Holes holes_of(std::string_view text) {
  Holes h;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '}') h.well_formed = false;
    if (text[i] != '{') continue;
    const std::size_t end = text.find('}', i);
    if (end == std::string_view::npos || end == i + 1) {
      h.well_formed = false;
      break;
    }
    const std::string_view name = text.substr(i + 1, end - i - 1);
    for (char c : name) {
      if (!is_hole_char(c)) h.well_formed = false;
    }
    bool seen = false;
    for (std::size_t k = 0; k < h.count; ++k) seen = seen || h.names[k] == name;
    if (!seen) {
      if (h.count == kMaxHoles) {
        h.well_formed = false;
        break;
      }
      h.names[h.count++] = name;
    }
    i = end;
  }
  return h;
}

// The text with each hole replaced by its value.
std::string fill(std::string_view text, std::span<const std::string_view> values);

}  // namespace sentence_detail

template <std::size_t N>
class Sentence {
 public:
  consteval Sentence(std::string_view name, std::string_view text) : name_(name), text_(text) {
    const sentence_detail::Holes holes = sentence_detail::holes_of(text);
    if (!holes.well_formed || holes.count != N) throw "a sentence's holes are {name} in a-z and _, as many as it says";
  }

  constexpr std::string_view name() const { return name_; }
  constexpr std::string_view text() const { return text_; }
  constexpr operator SentenceText() const { return {name_, text_}; }

  template <class... V>
    requires(sizeof...(V) == N && (std::is_convertible_v<const V&, std::string_view> && ...))
  std::string operator()(const V&... values) const {
    const std::array<std::string_view, N> v{std::string_view(values)...};
    return sentence_detail::fill(text_, v);
  }

 private:
  std::string_view name_;
  std::string_view text_;
};

}  // namespace dv
