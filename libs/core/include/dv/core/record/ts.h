#pragma once
// TypeScript types of what the commands read and answer. Every C++ type that
// crosses the bridge has one: the core's value types below, declared records
// and enums their own named declaration (record/json.h, record/codecs.h), and
// anything not described yet "unknown", so that every command of the table
// can be written out while areas are still being declared.
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "dv/core/json/value.h"
#include "dv/core/uuid.h"

namespace dv::record {

// The named declarations met while types are described, each written once.
class TsSink {
 public:
  // True the first time a name is met; the caller then defines it. A name
  // met again, even while its own definition is being built (a record that
  // contains itself), is only referred to.
  bool first_use(std::string_view name);
  void define(std::string_view name, std::string declaration);
  // Declarations by name.
  const std::map<std::string, std::string, std::less<>>& declarations() const { return declarations_; }

 private:
  std::map<std::string, std::string, std::less<>> declarations_;
};

// Ts<T>::type(sink): T's TypeScript type.
template <class T>
struct Ts;

template <class T>
concept Described = requires(TsSink& s) {
  { Ts<T>::type(s) } -> std::convertible_to<std::string>;
};

template <class T>
std::string ts_type(TsSink& s) {
  if constexpr (Described<T>) {
    return Ts<T>::type(s);
  } else {
    return "unknown";
  }
}

// "T[]", with a union put in parentheses first: "(number | null)[]".
std::string ts_array_of(const std::string& element);
// "T | null"; unknown stays unknown.
std::string ts_nullable(const std::string& type);

template <>
struct Ts<std::string> {
  static std::string type(TsSink&) { return "string"; }
};
template <>
struct Ts<bool> {
  static std::string type(TsSink&) { return "boolean"; }
};
template <class T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
struct Ts<T> {
  static std::string type(TsSink&) { return "number"; }
};
template <>
struct Ts<Uuid> {
  static std::string type(TsSink&) { return "string"; }
};
template <>
struct Ts<void> {
  static std::string type(TsSink&) { return "null"; }
};
template <class T>
struct Ts<std::optional<T>> {
  static std::string type(TsSink& s) { return ts_nullable(ts_type<T>(s)); }
};
template <class T>
struct Ts<std::vector<T>> {
  static std::string type(TsSink& s) { return ts_array_of(ts_type<T>(s)); }
};
template <class A, class B>
struct Ts<std::pair<A, B>> {
  static std::string type(TsSink& s) { return "[" + ts_type<A>(s) + ", " + ts_type<B>(s) + "]"; }
};

}  // namespace dv::record
