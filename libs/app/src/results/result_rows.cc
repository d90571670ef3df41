/*
 * Moves result rows between the database and ResultRow. One select text and map_result_row form a
 * pair for reading. For writing, each save function has a partner that makes the same change to a
 * row in memory, so a caller can go on working with its copy without reading it again. The partner
 * belongs after a successful save, once per save.
 */
#include "dv/app/results/result_rows.h"

#include "dv/storage/row_writer.h"

namespace dv::results {

// The column order is a contract with map_result_row, which reads positions 0 to 23; a column put
// in the middle shifts all the later ones. The text ends in a space so that a WHERE clause can be
// appended directly. Name, kind, formula and remarks come from the parameter as it is now, while
// unit, range and flag come from the result row.
const std::string_view result_row_select =
    "SELECT r.id, r.version, r.order_id, r.order_test_id, r.parameter_id, p.name, p.code, p.result_kind, "
    "p.formula, p.normal_text, p.remarks, r.position, r.value, r.flag, r.source, r.range_text, r.unit, "
    "r.delta_alert, r.entered_by, r.entered_at, r.unit_overridden, r.ref_low, r.ref_high, r.ref_text "
    "FROM results r JOIN test_parameters p ON p.id = r.parameter_id ";

namespace {

// Names the column by its position: a bad flag text is reported with index 13.
SqliteError conversion_error(int index, const std::string& why) {
  return SqliteError{0, "Conversion error from type Text at index: " + std::to_string(index) + ", " + why};
}

db::SqlResult<std::optional<double>> get_opt_real(const db::Statement& st, int i) {
  // The index is checked before the NULL test, which hands back no error of its own.
  DV_TRY(st.check_index(i));
  if (st.is_null(i)) return std::optional<double>{};
  return DV_TRY(st.get_double(i));
}

}  // namespace

db::SqlResult<ResultRow> map_result_row(const db::Statement& st) {
  const std::string kind_text = DV_TRY(st.get_text(7));
  const std::string flag_text = DV_TRY(st.get_text(13));
  ResultRow r;
  r.id = DV_TRY(db::get_uuid(st, 0));
  r.version = DV_TRY(st.get_int(1));
  r.order_id = DV_TRY(db::get_uuid(st, 2));
  r.order_test_id = DV_TRY(db::get_uuid(st, 3));
  r.parameter_id = DV_TRY(db::get_uuid(st, 4));
  r.name = DV_TRY(st.get_text(5));
  r.code = DV_TRY(st.get_opt_text(6));
  auto kind = catalog::parse_result_kind(kind_text);
  // A stored kind or flag that can't be parsed fails the row, and with it the whole load, instead
  // of falling back to a default.
  if (!kind) return std::unexpected(conversion_error(7, kind.error().display()));
  r.result_kind = std::move(*kind);
  r.formula = DV_TRY(st.get_opt_text(8));
  r.normal_text = DV_TRY(st.get_text(9));
  r.parameter_remarks = DV_TRY(st.get_text(10));
  r.position = DV_TRY(st.get_int(11));
  r.value = DV_TRY(st.get_text(12));
  auto flag = parse_flag(flag_text);
  if (!flag) return std::unexpected(conversion_error(13, flag.error()));
  r.flag = *flag;
  r.source = DV_TRY(st.get_text(14));
  r.range_text = DV_TRY(st.get_text(15));
  r.unit = DV_TRY(st.get_text(16));
  r.delta_alert = DV_TRY(st.get_int(17)) != 0;
  r.entered_by = DV_TRY(db::get_opt_uuid(st, 18));
  r.entered_at = DV_TRY(st.get_opt_int(19));
  r.unit_overridden = DV_TRY(st.get_int(20)) != 0;
  RefOverride ref;
  ref.low = DV_TRY(get_opt_real(st, 21));
  ref.high = DV_TRY(get_opt_real(st, 22));
  ref.text = DV_TRY(st.get_opt_text(23));
  // One value is enough: a lower limit alone makes an override, with the other two left empty.
  if (ref.low || ref.high || ref.text) r.ref_override = std::move(ref);
  return r;
}

Result<std::vector<ResultRow>, StoreError> load_order_results(storage::DatabaseGuard& g, const Uuid& order_id) {
  // Rows of cancelled tests are left out, but those of skipped tests are still returned, so
  // callers must deal with skipping themselves.
  static const std::string sql = std::string(result_row_select) +
                                 "WHERE r.order_id = ?1 AND r.deleted_at IS NULL "
                                 "AND NOT EXISTS (SELECT 1 FROM order_tests ot WHERE ot.id = r.order_test_id "
                                 "AND ot.cancelled_at IS NOT NULL) ORDER BY r.position";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind(1, order_id));
  std::vector<ResultRow> out;
  while (DV_TRY(st.step())) out.push_back(DV_TRY(map_result_row(st)));
  return out;
}

// Writes the value together with everything judged from it, and who entered it and when. The unit
// and reference columns are not touched. A change to this list needs the same change in
// apply_value_write.
Result<void, StoreError> save_result_value(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                           const Uuid& result_id, const ResultValueWrite& w) {
  return storage::update_row(g, storage::Table::results, writer, result_id, std::nullopt,
                             {{"value", w.value},
                              {"flag", flag_name(w.flag)},
                              {"range_text", w.range_text},
                              {"delta_alert", w.delta_alert},
                              {"source", w.source},
                              {"entered_by", writer.user_id},
                              {"entered_at", w.entered_at}});
}

Result<void, StoreError> save_result_override(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                              const Uuid& result_id, const ResultOverrideWrite& w) {
  // Without a reference the empty one is written, which sets all three columns to NULL and so
  // clears an earlier override. It is a named local because ref refers to it.
  const RefOverride none;
  const RefOverride& ref = w.reference ? *w.reference : none;
  // Value, delta alert, source and entry details stay as they are: an override changes how a value
  // is judged, not the value.
  return storage::update_row(g, storage::Table::results, writer, result_id, std::nullopt,
                             {{"unit", w.unit},
                              {"unit_overridden", w.unit_overridden},
                              {"ref_low", ref.low},
                              {"ref_high", ref.high},
                              {"ref_text", ref.text},
                              {"flag", flag_name(w.flag)},
                              {"range_text", w.range_text}});
}

void apply_value_write(ResultRow& row, const storage::WriterIdentity& writer, const ResultValueWrite& w) {
  row.value = w.value;
  row.flag = w.flag;
  row.range_text = w.range_text;
  row.delta_alert = w.delta_alert;
  row.source = w.source;
  row.entered_by = writer.user_id;
  row.entered_at = w.entered_at;
  // Stands for the one save just made; calling this without a save, or twice for one, puts the
  // copy's version out of step.
  ++row.version;
}

void apply_override_write(ResultRow& row, const ResultOverrideWrite& w) {
  row.unit = w.unit;
  row.unit_overridden = w.unit_overridden;
  // Three NULL columns read back as no override.
  const bool stored = w.reference && (w.reference->low || w.reference->high || w.reference->text);
  row.ref_override = stored ? w.reference : std::nullopt;
  row.flag = w.flag;
  row.range_text = w.range_text;
  ++row.version;
}

}  // namespace dv::results
