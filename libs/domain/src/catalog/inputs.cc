#include "dv/domain/catalog/inputs.h"

#include "dv/core/json/core_types.h"

namespace dv::json {

Status Decode<catalog::TestInput>::read(const Value& v, catalog::TestInput& t) {
  return RecordReader(v, "struct TestInput", true)
      .field("code", t.code)
      .field("name", t.name)
      .field("category", t.category)
      .field("sample_type", t.sample_type)
      .field("method", t.method)
      .field("price", t.price)
      .field("gst_rate_bp", t.gst_rate_bp)
      .field("tat_minutes", t.tat_minutes)
      .field("sort_order", t.sort_order)
      .field("active", t.active)
      .finish();
}

Status Decode<catalog::ParameterInput>::read(const Value& v, catalog::ParameterInput& p) {
  return RecordReader(v, "struct ParameterInput", true)
      .optional("id", p.id)
      .field("name", p.name)
      .optional("code", p.code)
      .field("unit", p.unit)
      .field("result_kind", p.result_kind)
      .field("normal_text", p.normal_text)
      .optional("formula", p.formula)
      .field("remarks", p.remarks)
      .optional("delta_pct", p.delta_pct)
      .field("ranges", p.ranges)
      .finish();
}

Status Decode<catalog::TestSave>::read(const Value& v, catalog::TestSave& s) {
  return RecordReader(v, "struct TestSave", true)
      .optional("id", s.id)
      .optional("version", s.version)
      .field("test", s.test)
      .field("parameters", s.parameters)
      .finish();
}

Status Decode<catalog::PackageInput>::read(const Value& v, catalog::PackageInput& p) {
  return RecordReader(v, "struct PackageInput", true)
      .field("code", p.code)
      .field("name", p.name)
      .field("price", p.price)
      .field("gst_rate_bp", p.gst_rate_bp)
      .field("active", p.active)
      .field("test_ids", p.test_ids)
      .finish();
}

Status Decode<catalog::PackageKey>::read(const Value& v, catalog::PackageKey& k) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a tuple of size 2"));
  const auto& items = v.as_array();
  auto wrong_length = [&] {
    return error_at(v, "invalid length " + std::to_string(items.size()) + ", expected a tuple of size 2");
  };
  if (items.empty()) return std::unexpected(wrong_length());
  DV_TRY(Decode<Uuid>::read(items[0], k.id));
  if (items.size() < 2) return std::unexpected(wrong_length());
  DV_TRY(Decode<std::int64_t>::read(items[1], k.version));
  if (items.size() > 2) return std::unexpected(wrong_length());
  return {};
}

}  // namespace dv::json
