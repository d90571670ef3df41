/*
 * Holds the records an editor's save request is read into, each paired with a declare_record table
 * that ties JSON keys to members. TestSave nests a TestInput and a list of ParameterInput, so one
 * request carries a test with all its parameters. PackageInput carries no identity; that comes
 * separately as a PackageKey, which has its own JSON reader and TypeScript type instead of a
 * table.
 */
#pragma once
// What the test and package editors send to be saved. Each record reads from
// an object (keys in any order, unknown keys ignored, a repeated key refused)
// or from an array of all its values in field order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/decode.h"
#include "dv/core/record/json.h"
#include "dv/core/uuid.h"
#include "dv/domain/catalog/catalog_codecs.h"
#include "dv/domain/catalog/ref_range.h"
#include "dv/domain/catalog/result_kind.h"

namespace dv::catalog {

// The defaults serve records built in code. None of these fields is marked optional() in the table
// below.
struct TestInput {
  std::string code;  // blank: made from the name
  std::string name;
  std::string category;
  std::string sample_type;
  std::string method;
  // Whole paise, so 150000 is 1500.00.
  std::int64_t price = 0;
  // Basis points: 1800 is 18%. The member is unsigned, so it cannot hold a negative rate.
  std::uint32_t gst_rate_bp = 0;
  std::uint32_t tat_minutes = 0;
  std::int64_t sort_order = 0;
  bool active = true;

  bool operator==(const TestInput&) const = default;
};

// The order of the fields here is also the order of the values in the array form. Moving or
// inserting one changes what an array means, even though objects still read the same.
constexpr auto declare_record(record::Of<TestInput>) {
  using namespace record::fields;
  using T = TestInput;
  return record::table<T>("TestInput", text("code", &T::code), text("name", &T::name),
                          text("category", &T::category), text("sample_type", &T::sample_type),
                          text("method", &T::method), integer("price", &T::price), u32("gst_rate_bp", &T::gst_rate_bp),
                          u32("tat_minutes", &T::tat_minutes), integer("sort_order", &T::sort_order),
                          boolean("active", &T::active))
      .accepting_array();
}

struct ParameterInput {
  std::optional<Uuid> id;  // the stored parameter this entry edits
  std::string name;
  // No code and an empty code are different values here, and the same holds for formula.
  std::optional<std::string> code;
  std::string unit;
  ResultKind result_kind;
  std::string normal_text;
  // Refers to sibling parameters by their names, so renaming one parameter can affect the formula
  // of another.
  std::optional<std::string> formula;
  std::string remarks;
  std::optional<double> delta_pct;
  std::vector<RefRange> ranges;

  bool operator==(const ParameterInput&) const = default;
};

// Two separate allowances meet on id, code, formula and delta_pct: the Optional codec lets the
// value be null, and optional() lets the key be left out. CatalogParameter uses the codec alone,
// as it writes null for an absent value.
constexpr auto declare_record(record::Of<ParameterInput>) {
  using namespace record::fields;
  using record::codec::Id;
  using record::codec::List;
  using record::codec::Optional;
  using record::codec::Real;
  using record::codec::Record;
  using record::codec::Text;
  using P = ParameterInput;
  return record::table<P>("ParameterInput", field<Optional<Id>>("id", &P::id).optional(), text("name", &P::name),
                          field<Optional<Text>>("code", &P::code).optional(), text("unit", &P::unit),
                          field<ResultKindCodec>("result_kind", &P::result_kind),
                          text("normal_text", &P::normal_text),
                          field<Optional<Text>>("formula", &P::formula).optional(), text("remarks", &P::remarks),
                          field<Optional<Real>>("delta_pct", &P::delta_pct).optional(),
                          field<List<Record<RefRange>>>("ranges", &P::ranges))
      .accepting_array();
}

// Parameters arrive as a full list with the test, and each entry may carry an id of its own.
struct TestSave {
  std::optional<Uuid> id;  // an edit needs both id and version
  std::optional<std::int64_t> version;
  TestInput test;
  std::vector<ParameterInput> parameters;

  bool operator==(const TestSave&) const = default;
};

// Id and version are optional independently, so reading accepts one without the other; the rule
// that an edit needs both is not enforced by this table.
constexpr auto declare_record(record::Of<TestSave>) {
  using namespace record::fields;
  using record::codec::Integer;
  using record::codec::List;
  using record::codec::Optional;
  using record::codec::Record;
  using S = TestSave;
  return record::table<S>("TestSave", field<Optional<record::codec::Id>>("id", &S::id).optional(),
                          field<Optional<Integer>>("version", &S::version).optional(),
                          field<Record<TestInput>>("test", &S::test),
                          field<List<Record<ParameterInput>>>("parameters", &S::parameters))
      .accepting_array();
}

struct PackageInput {
  std::string code;  // blank: made from the name
  std::string name;
  std::int64_t price = 0;
  std::uint32_t gst_rate_bp = 0;
  bool active = true;
  // A vector, so the order sent is kept and a repeated id is possible.
  std::vector<Uuid> test_ids;

  bool operator==(const PackageInput&) const = default;
};

constexpr auto declare_record(record::Of<PackageInput>) {
  using namespace record::fields;
  using record::codec::Id;
  using record::codec::List;
  using K = PackageInput;
  return record::table<K>("PackageInput", text("code", &K::code), text("name", &K::name),
                          integer("price", &K::price), u32("gst_rate_bp", &K::gst_rate_bp),
                          boolean("active", &K::active), field<List<Id>>("test_ids", &K::test_ids))
      .accepting_array();
}

// The `id` argument of save_package: [id, version].
struct PackageKey {
  Uuid id;
  std::int64_t version = 0;

  bool operator==(const PackageKey&) const = default;
};

}  // namespace dv::catalog

namespace dv::json {
// A specialization has to be declared before anything uses Decode for PackageKey, which is why it
// sits in this header beside the type, and it must be in the template's own namespace.
template <>
struct Decode<catalog::PackageKey> {
  static Status read(const Value& v, catalog::PackageKey& out);
};
}  // namespace dv::json

namespace dv::record {
template <>
struct Ts<catalog::PackageKey> {
  // Written by hand to match the pair [id, version], the id being a string in JSON. Nothing ties
  // it to Decode, so a change to the pair has to be made in both places.
  static std::string type(TsSink&) { return "[string, number]"; }
};
}  // namespace dv::record
