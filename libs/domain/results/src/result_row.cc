#include "dv/domain/results/result_row.h"

namespace dv::results {

void write_result_row(json::Writer& w, const ResultRow& r) {
  w.begin_object();
  w.member("id", r.id.to_string());
  w.member("version", r.version);
  w.member("order_id", r.order_id.to_string());
  w.member("order_test_id", r.order_test_id.to_string());
  w.member("parameter_id", r.parameter_id.to_string());
  w.member("name", r.name);
  w.member("code", r.code);
  catalog::write_result_kind(w, r.result_kind);
  w.member("formula", r.formula);
  w.member("normal_text", r.normal_text);
  w.member("parameter_remarks", r.parameter_remarks);
  w.member("position", r.position);
  w.member("value", r.value);
  w.member("flag", flag_name(r.flag));
  w.member("source", r.source);
  w.member("range_text", r.range_text);
  w.member("unit", r.unit);
  w.member("delta_alert", r.delta_alert);
  w.key("entered_by");
  if (r.entered_by) {
    w.string(r.entered_by->to_string());
  } else {
    w.null();
  }
  w.member("entered_at", r.entered_at);
  w.member("unit_overridden", r.unit_overridden);
  w.key("ref_override");
  if (r.ref_override) {
    w.begin_object();
    w.member("low", r.ref_override->low);
    w.member("high", r.ref_override->high);
    w.member("text", r.ref_override->text);
    w.end_object();
  } else {
    w.null();
  }
  w.key("band");
  if (r.band) {
    catalog::write_ref_range(w, *r.band);
  } else {
    w.null();
  }
  w.end_object();
}

Flag worst_flag(const std::vector<const ResultRow*>& rows) {
  Flag worst = Flag::none;
  for (const ResultRow* r : rows) {
    if (flag_severity(r->flag) >= flag_severity(worst)) worst = r->flag;
  }
  return worst;
}

}  // namespace dv::results
