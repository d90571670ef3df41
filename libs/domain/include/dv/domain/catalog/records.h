#pragma once
// The catalogue as loaded: tests with their parameters and ranges, and
// packages. Records travel by value; money in paise, tax in basis points.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/writer.h"
#include "dv/core/uuid.h"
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

// Each writes one compact object, keys in field order, absent values as null.
void write_catalog_parameter(json::Writer& w, const CatalogParameter& p);
void write_catalog_test(json::Writer& w, const CatalogTest& t);
void write_catalog_package(json::Writer& w, const CatalogPackage& p);

// The replies of list_tests and list_packages: one JSON array.
std::string catalog_tests_json(const std::vector<CatalogTest>& tests);
std::string catalog_packages_json(const std::vector<CatalogPackage>& packages);

}  // namespace dv::catalog
