#include "dv/domain/catalog/records.h"

namespace dv::catalog {

void write_catalog_parameter(json::Writer& w, const CatalogParameter& p) {
  w.begin_object();
  w.member("id", p.id.to_string());
  w.member("position", p.position);
  w.member("name", p.name);
  w.member("code", p.code);
  w.member("unit", p.unit);
  write_result_kind(w, p.result_kind);
  w.member("normal_text", p.normal_text);
  w.member("formula", p.formula);
  w.member("remarks", p.remarks);
  w.member("delta_pct", p.delta_pct);
  w.key("ranges").begin_array();
  for (const auto& r : p.ranges) write_ref_range(w, r);
  w.end_array();
  w.end_object();
}

void write_catalog_test(json::Writer& w, const CatalogTest& t) {
  w.begin_object();
  w.member("id", t.id.to_string());
  w.member("version", t.version);
  w.member("code", t.code);
  w.member("name", t.name);
  w.member("category", t.category);
  w.member("sample_type", t.sample_type);
  w.member("method", t.method);
  w.member("price", t.price);
  w.member("gst_rate_bp", t.gst_rate_bp);
  w.member("tat_minutes", t.tat_minutes);
  w.member("sort_order", t.sort_order);
  w.member("active", t.active);
  w.key("parameters").begin_array();
  for (const auto& p : t.parameters) write_catalog_parameter(w, p);
  w.end_array();
  w.end_object();
}

void write_catalog_package(json::Writer& w, const CatalogPackage& p) {
  w.begin_object();
  w.member("id", p.id.to_string());
  w.member("version", p.version);
  w.member("code", p.code);
  w.member("name", p.name);
  w.member("price", p.price);
  w.member("gst_rate_bp", p.gst_rate_bp);
  w.member("active", p.active);
  w.key("test_ids").begin_array();
  for (const auto& id : p.test_ids) w.string(id.to_string());
  w.end_array();
  w.end_object();
}

std::string catalog_tests_json(const std::vector<CatalogTest>& tests) {
  json::Writer w;
  w.begin_array();
  for (const auto& t : tests) write_catalog_test(w, t);
  w.end_array();
  return w.take();
}

std::string catalog_packages_json(const std::vector<CatalogPackage>& packages) {
  json::Writer w;
  w.begin_array();
  for (const auto& p : packages) write_catalog_package(w, p);
  w.end_array();
  return w.take();
}

}  // namespace dv::catalog
