#pragma once
// What the test and package editors send to be saved. Each record reads from
// an object (keys in any order, unknown keys ignored, a repeated key refused)
// or from an array of all its values in field order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/decode.h"
#include "dv/core/uuid.h"
#include "dv/domain/catalog/ref_range.h"
#include "dv/domain/catalog/result_kind.h"

namespace dv::catalog {

struct TestInput {
  std::string code;  // blank: made from the name
  std::string name;
  std::string category;
  std::string sample_type;
  std::string method;
  std::int64_t price = 0;
  std::uint32_t gst_rate_bp = 0;
  std::uint32_t tat_minutes = 0;
  std::int64_t sort_order = 0;
  bool active = true;

  bool operator==(const TestInput&) const = default;
};

struct ParameterInput {
  std::optional<Uuid> id;  // the stored parameter this entry edits
  std::string name;
  std::optional<std::string> code;
  std::string unit;
  ResultKind result_kind;
  std::string normal_text;
  std::optional<std::string> formula;
  std::string remarks;
  std::optional<double> delta_pct;
  std::vector<RefRange> ranges;

  bool operator==(const ParameterInput&) const = default;
};

struct TestSave {
  std::optional<Uuid> id;  // an edit needs both id and version
  std::optional<std::int64_t> version;
  TestInput test;
  std::vector<ParameterInput> parameters;

  bool operator==(const TestSave&) const = default;
};

struct PackageInput {
  std::string code;  // blank: made from the name
  std::string name;
  std::int64_t price = 0;
  std::uint32_t gst_rate_bp = 0;
  bool active = true;
  std::vector<Uuid> test_ids;

  bool operator==(const PackageInput&) const = default;
};

// The `id` argument of save_package: [id, version].
struct PackageKey {
  Uuid id;
  std::int64_t version = 0;

  bool operator==(const PackageKey&) const = default;
};

}  // namespace dv::catalog

namespace dv::json {
template <>
struct Decode<catalog::TestInput> {
  static Status read(const Value& v, catalog::TestInput& out);
};
template <>
struct Decode<catalog::ParameterInput> {
  static Status read(const Value& v, catalog::ParameterInput& out);
};
template <>
struct Decode<catalog::TestSave> {
  static Status read(const Value& v, catalog::TestSave& out);
};
template <>
struct Decode<catalog::PackageInput> {
  static Status read(const Value& v, catalog::PackageInput& out);
};
template <>
struct Decode<catalog::PackageKey> {
  static Status read(const Value& v, catalog::PackageKey& out);
};
}  // namespace dv::json
