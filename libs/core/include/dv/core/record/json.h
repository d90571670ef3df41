#pragma once
// A declared record's JSON and TypeScript forms, from its table alone:
//   - write_json: one compact object, keys in table order (computed keys
//     where the table places them), row-only fields left out;
//   - json::Decode<R>: the record reader (json::RecordReader) with the
//     reader's standard messages, in the object form and, where the table
//     accepts it, the array form; computed and row-only fields are not read;
//   - Ts<R>: "export interface R { … }", one member per JSON key;
//   - codec::Record<R>: the record as the field of another;
// and json::Decode of a declared enum, by its names.
#include <string>
#include <string_view>
#include <type_traits>

#include "dv/core/json/decode.h"
#include "dv/core/json/writer.h"
#include "dv/core/record/codecs.h"
#include "dv/core/record/table.h"
#include "dv/core/record/ts.h"

namespace dv::record {

template <Declared R>
void write_json(json::Writer& w, const R& r) {
  w.begin_object();
  for_each_field(table_of<R>, [&](const auto& f) {
    using F = std::remove_cvref_t<decltype(f)>;
    if constexpr (is_computed<F>) {
      w.key(f.key);
      F::Codec::write(w, f.get(r));
    } else {
      if (!f.in_json()) return;
      w.key(f.key);
      F::Codec::write(w, r.*f.member);
    }
  });
  w.end_object();
}

// The compact JSON text of a record.
template <Declared R>
std::string json_text(const R& r) {
  json::Writer w;
  write_json(w, r);
  return w.take();
}

// What the reader's messages call the record: "struct QcMaterialInput".
template <Declared R>
std::string_view struct_name() {
  static const std::string name = "struct " + std::string(table_of<R>.name);
  return name;
}

template <Declared R>
json::Status read_json(const json::Value& v, R& out) {
  json::RecordReader reader(v, struct_name<R>(), table_of<R>.accepts_array);
  for_each_field(table_of<R>, [&](const auto& f) {
    using F = std::remove_cvref_t<decltype(f)>;
    if constexpr (!is_computed<F>) {
      if (!f.in_json()) return;
      auto& target = out.*f.member;
      if (f.presence == Presence::optional) target = {};
      const bool may_be_missing = f.presence != Presence::required;
      reader.field_with(f.key, may_be_missing, f.presence == Presence::or_default,
                        [&target](const json::Value& x) { return F::Codec::read(x, target); });
    }
  });
  return reader.finish();
}

template <Declared R>
struct Ts<R> {
  static std::string type(TsSink& s) {
    constexpr auto& t = table_of<R>;
    if (s.first_use(t.name)) {
      std::string body = "export interface " + std::string(t.name) + " {\n";
      for_each_field(t, [&](const auto& f) {
        using F = std::remove_cvref_t<decltype(f)>;
        bool may_be_missing = false;
        if constexpr (!is_computed<F>) {
          if (!f.in_json()) return;
          may_be_missing = f.presence != Presence::required;
        }
        body += "  " + std::string(f.key) + (may_be_missing ? "?: " : ": ") + F::Codec::ts(s) + ";";
        if constexpr (requires { F::Codec::note; }) body += " // " + std::string(F::Codec::note);
        body += "\n";
      });
      s.define(t.name, body + "}\n");
    }
    return std::string(t.name);
  }
};

namespace codec {

// A declared record as the value of a field, in JSON only.
template <Declared R>
struct Record {
  using Value = R;
  static void write(json::Writer& w, const Value& v) { record::write_json(w, v); }
  static json::Status read(const json::Value& j, Value& out) { return record::read_json(j, out); }
  static std::string ts(TsSink& s) { return Ts<R>::type(s); }
};

}  // namespace codec

}  // namespace dv::record

namespace dv::json {

template <class R>
  requires record::Declared<R>
struct Decode<R> {
  static Status read(const Value& v, R& out) { return record::read_json(v, out); }
};

template <class E>
  requires record::DeclaredEnum<E>
struct Decode<E> {
  static Status read(const Value& v, E& out) { return record::codec::Enum<E>::read(v, out); }
};

}  // namespace dv::json
