#pragma once
// The catalogue as loaded: tests with their parameters and ranges, and
// packages. Records travel by value; money in paise, tax in basis points.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"
#include "dv/core/uuid.h"
#include "dv/domain/catalog/catalog_codecs.h"
#include "dv/domain/catalog/ref_range.h"
#include "dv/domain/catalog/result_kind.h"

namespace dv::catalog {

struct CatalogParameter {
  Uuid id;
  std::int64_t position = 0;
  std::string name;  // sibling formulas refer to this name
  std::optional<std::string> code;  // analyzer and QC mapping
  std::string unit;
  ResultKind result_kind;
  std::string normal_text;
  std::optional<std::string> formula;
  std::string remarks;
  std::optional<double> delta_pct;
  std::vector<RefRange> ranges;  // ascending age_min_days

  bool operator==(const CatalogParameter&) const = default;
};

// The JSON keys in the order the columns are selected; the ranges come from
// their own table.
constexpr auto declare_record(record::Of<CatalogParameter>) {
  using namespace record::fields;
  using record::codec::List;
  using record::codec::Optional;
  using record::codec::Real;
  using record::codec::Record;
  using record::codec::Text;
  using P = CatalogParameter;
  return record::table<P>("CatalogParameter", id("id", &P::id), integer("position", &P::position),
                          text("name", &P::name), field<Optional<Text>>("code", &P::code), text("unit", &P::unit),
                          field<ResultKindCodec>("result_kind", &P::result_kind),
                          text("normal_text", &P::normal_text), field<Optional<Text>>("formula", &P::formula),
                          text("remarks", &P::remarks), field<Optional<Real>>("delta_pct", &P::delta_pct),
                          field<List<Record<RefRange>>>("ranges", &P::ranges));
}

struct CatalogTest {
  Uuid id;
  std::int64_t version = 1;
  std::string code;
  std::string name;
  std::string category;
  std::string sample_type;
  std::string method;
  std::int64_t price = 0;
  std::uint32_t gst_rate_bp = 0;
  std::uint32_t tat_minutes = 0;
  std::int64_t sort_order = 0;
  bool active = true;
  std::vector<CatalogParameter> parameters;  // ascending position

  bool operator==(const CatalogTest&) const = default;
};

constexpr auto declare_record(record::Of<CatalogTest>) {
  using namespace record::fields;
  using record::codec::List;
  using record::codec::Record;
  using T = CatalogTest;
  return record::table<T>("CatalogTest", id("id", &T::id), integer("version", &T::version), text("code", &T::code),
                          text("name", &T::name), text("category", &T::category),
                          text("sample_type", &T::sample_type), text("method", &T::method),
                          paise("price", &T::price), field<CatalogU32>("gst_rate_bp", &T::gst_rate_bp),
                          field<CatalogU32>("tat_minutes", &T::tat_minutes), integer("sort_order", &T::sort_order),
                          boolean("active", &T::active),
                          field<List<Record<CatalogParameter>>>("parameters", &T::parameters));
}

struct CatalogPackage {
  Uuid id;
  std::int64_t version = 1;
  std::string code;
  std::string name;
  std::int64_t price = 0;
  std::uint32_t gst_rate_bp = 0;
  bool active = true;
  std::vector<Uuid> test_ids;  // in the package's own order

  bool operator==(const CatalogPackage&) const = default;
};

// The member tests come from their own table.
constexpr auto declare_record(record::Of<CatalogPackage>) {
  using namespace record::fields;
  using record::codec::Id;
  using record::codec::List;
  using K = CatalogPackage;
  return record::table<K>("CatalogPackage", id("id", &K::id), integer("version", &K::version),
                          text("code", &K::code), text("name", &K::name), paise("price", &K::price),
                          field<CatalogU32>("gst_rate_bp", &K::gst_rate_bp), boolean("active", &K::active),
                          field<List<Id>>("test_ids", &K::test_ids));
}

// Each record is one compact object, keys in field order, absent values as
// null.
using record::write_json;

// The replies of list_tests and list_packages: one JSON array.
std::string catalog_tests_json(const std::vector<CatalogTest>& tests);
std::string catalog_packages_json(const std::vector<CatalogPackage>& packages);

}  // namespace dv::catalog
