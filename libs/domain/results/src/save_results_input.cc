/*
 * Decodes the JSON message that saves the results of an order. SaveResults is the outer record;
 * its entries, overrides and tests hold the smaller records decoded above it. Each reader names
 * its keys in one chain, and finish() returns the outcome of that chain.
 */
#include "dv/domain/results/save_results_input.h"

#include "dv/core/json/core_types.h"

namespace dv::json {

Status Decode<results::RefOverride>::read(const Value& v, results::RefOverride& out) {
  // All three parts may be absent, so an empty object still reads as an override, which is not the
  // same as having no override.
  return RecordReader(v, "struct RefOverride")
      .optional("low", out.low)
      .optional("high", out.high)
      .optional("text", out.text)
      .finish();
}

Status Decode<results::TestUpdate>::read(const Value& v, results::TestUpdate& out) {
  return RecordReader(v, "struct TestUpdate")
      .field("order_test_id", out.order_test_id)
      .field("skipped", out.skipped)
      .optional("skip_reason", out.skip_reason)
      .field("comment", out.comment)
      .finish();
}

Status Decode<results::ResultEntry>::read(const Value& v, results::ResultEntry& out) {
  return RecordReader(v, "struct ResultEntry").field("result_id", out.result_id).field("value", out.value).finish();
}

Status Decode<results::RowOverride>::read(const Value& v, results::RowOverride& out) {
  return RecordReader(v, "struct RowOverride")
      .field("result_id", out.result_id)
      .optional("unit", out.unit)
      .optional("reference", out.reference)
      .finish();
}

Status Decode<results::SaveResults>::read(const Value& v, results::SaveResults& out) {
  // Starts from an empty list, so a message without "overrides" cannot keep entries that out
  // already held.
  out.overrides.clear();
  return RecordReader(v, "struct SaveResults")
      .field("order_id", out.order_id)
      .field("version", out.version)
      .field("entries", out.entries)
      .field_or_default("overrides", out.overrides)
      .field("tests", out.tests)
      .field("technician_note", out.technician_note)
      .optional("amendment_reason", out.amendment_reason)
      .field("submit", out.submit)
      .finish();
}

}  // namespace dv::json
