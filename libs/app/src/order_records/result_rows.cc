#include "dv/app/order_records/result_rows.h"

#include <string>
#include <utility>

#include "dv/core/record/table.h"
#include "dv/storage/record_rows.h"
#include "dv/storage/row_writer.h"

namespace dv::results {

namespace {

// The parameter's result kind as the catalogue stores it; a text of no kind
// is refused with the catalogue's reason.
struct StoredResultKind {
  using Value = catalog::ResultKind;
  static constexpr record::Stored stored = record::Stored::Text;
  static record::Converted<Value> from_stored(const std::string& raw) {
    auto kind = catalog::parse_result_kind(raw);
    if (!kind) return std::unexpected(kind.error().display());
    return std::move(*kind);
  }
};

// A row's flag by its stored name.
struct StoredFlag {
  using Value = Flag;
  static constexpr record::Stored stored = record::Stored::Text;
  static record::Converted<Value> from_stored(const std::string& raw) {
    auto flag = parse_flag(raw);
    if (!flag) return std::unexpected(flag.error());
    return *flag;
  }
  static std::string to_stored(Value f) { return std::string(flag_name(f)); }
};

// A results row (alias r) with its parameter's columns (p), as stored: the
// reference override is three columns here and one value in ResultRow.
struct ResultColumns {
  Uuid id;
  std::int64_t version = 0;
  Uuid order_id;
  Uuid order_test_id;
  Uuid parameter_id;
  std::string name;
  std::optional<std::string> code;
  catalog::ResultKind result_kind;
  std::optional<std::string> formula;
  std::string normal_text;
  std::string remarks;
  std::int64_t position = 0;
  std::string value;
  Flag flag = Flag::none;
  std::string source;
  std::string range_text;
  std::string unit;
  bool delta_alert = false;
  std::optional<Uuid> entered_by;
  std::optional<std::int64_t> entered_at;
  bool unit_overridden = false;
  std::optional<double> ref_low;
  std::optional<double> ref_high;
  std::optional<std::string> ref_text;
};

constexpr auto declare_record(record::Of<ResultColumns>) {
  using namespace record::fields;
  using namespace record::codec;
  using R = ResultColumns;
  return record::table<R>(
      "ResultColumns", id("id", &R::id), integer("version", &R::version), id("order_id", &R::order_id),
      id("order_test_id", &R::order_test_id), id("parameter_id", &R::parameter_id),
      text("name", &R::name).selected_as("p.name"), field<Optional<Text>>("code", &R::code).selected_as("p.code"),
      field<StoredResultKind>("result_kind", &R::result_kind).selected_as("p.result_kind"),
      field<Optional<Text>>("formula", &R::formula).selected_as("p.formula"),
      text("normal_text", &R::normal_text).selected_as("p.normal_text"),
      text("remarks", &R::remarks).selected_as("p.remarks"), integer("position", &R::position),
      text("value", &R::value), field<StoredFlag>("flag", &R::flag), text("source", &R::source),
      text("range_text", &R::range_text), text("unit", &R::unit), boolean("delta_alert", &R::delta_alert),
      field<Optional<Id>>("entered_by", &R::entered_by), field<Optional<TimeMs>>("entered_at", &R::entered_at),
      boolean("unit_overridden", &R::unit_overridden), field<Optional<Real>>("ref_low", &R::ref_low),
      field<Optional<Real>>("ref_high", &R::ref_high), field<Optional<Text>>("ref_text", &R::ref_text));
}

const std::string& result_row_select_text() {
  static const std::string sql = "SELECT " + storage::select_list<ResultColumns>("r") +
                                 " FROM results r JOIN test_parameters p ON p.id = r.parameter_id ";
  return sql;
}

ResultRow result_row_of(ResultColumns c) {
  ResultRow r;
  r.id = c.id;
  r.version = c.version;
  r.order_id = c.order_id;
  r.order_test_id = c.order_test_id;
  r.parameter_id = c.parameter_id;
  r.name = std::move(c.name);
  r.code = std::move(c.code);
  r.result_kind = std::move(c.result_kind);
  r.formula = std::move(c.formula);
  r.normal_text = std::move(c.normal_text);
  r.parameter_remarks = std::move(c.remarks);
  r.position = c.position;
  r.value = std::move(c.value);
  r.flag = c.flag;
  r.source = std::move(c.source);
  r.range_text = std::move(c.range_text);
  r.unit = std::move(c.unit);
  r.delta_alert = c.delta_alert;
  r.entered_by = c.entered_by;
  r.entered_at = c.entered_at;
  r.unit_overridden = c.unit_overridden;
  if (c.ref_low || c.ref_high || c.ref_text) r.ref_override = RefOverride{c.ref_low, c.ref_high, std::move(c.ref_text)};
  return r;
}

}  // namespace

const std::string_view result_row_select = result_row_select_text();

db::SqlResult<ResultRow> map_result_row(const db::Statement& st) {
  const auto reader = DV_TRY(storage::RowReader<ResultColumns>::of(st));
  return result_row_of(DV_TRY(reader.read(st)));
}

Result<std::vector<ResultRow>, StoreError> load_order_results(storage::DatabaseGuard& g, const Uuid& order_id) {
  static const std::string sql = std::string(result_row_select) +
                                 "WHERE r.order_id = ?1 AND r.deleted_at IS NULL "
                                 "AND NOT EXISTS (SELECT 1 FROM order_tests ot WHERE ot.id = r.order_test_id "
                                 "AND ot.cancelled_at IS NOT NULL) ORDER BY r.position";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind(1, order_id));
  std::vector<ResultRow> out;
  for (auto& row : DV_TRY(storage::read_rows<ResultColumns>(st))) out.push_back(result_row_of(std::move(row)));
  return out;
}

Result<void, StoreError> save_result_value(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                           const Uuid& result_id, const ResultValueWrite& w) {
  ResultColumns c;
  c.value = w.value;
  c.flag = w.flag;
  c.range_text = w.range_text;
  c.delta_alert = w.delta_alert;
  c.source = w.source;
  c.entered_by = writer.user_id;
  c.entered_at = w.entered_at;
  return storage::update_row(g, storage::Table::results, writer, result_id, std::nullopt,
                             storage::columns_of<&ResultColumns::value, &ResultColumns::flag, &ResultColumns::range_text,
                                                 &ResultColumns::delta_alert, &ResultColumns::source,
                                                 &ResultColumns::entered_by, &ResultColumns::entered_at>(c));
}

Result<void, StoreError> save_result_override(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                              const Uuid& result_id, const ResultOverrideWrite& w) {
  ResultColumns c;
  c.unit = w.unit;
  c.unit_overridden = w.unit_overridden;
  if (w.reference) {
    c.ref_low = w.reference->low;
    c.ref_high = w.reference->high;
    c.ref_text = w.reference->text;
  }
  c.flag = w.flag;
  c.range_text = w.range_text;
  return storage::update_row(g, storage::Table::results, writer, result_id, std::nullopt,
                             storage::columns_of<&ResultColumns::unit, &ResultColumns::unit_overridden,
                                                 &ResultColumns::ref_low, &ResultColumns::ref_high,
                                                 &ResultColumns::ref_text, &ResultColumns::flag,
                                                 &ResultColumns::range_text>(c));
}

void apply_value_write(ResultRow& row, const storage::WriterIdentity& writer, const ResultValueWrite& w) {
  row.value = w.value;
  row.flag = w.flag;
  row.range_text = w.range_text;
  row.delta_alert = w.delta_alert;
  row.source = w.source;
  row.entered_by = writer.user_id;
  row.entered_at = w.entered_at;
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
