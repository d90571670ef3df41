/*
 * Converts a result kind between its variant form and a JSON object tagged by "kind". Writing goes
 * through one visitor, whether the object stands alone as text or follows a "result_kind" key.
 * Reading picks the variant from the tag, then reads that variant's fields from the body. Parsing
 * text sits on top of the reader and remembers successes per thread, so a repeated text skips both
 * steps.
 */
#include "dv/domain/catalog/result_kind.h"

#include <functional>
#include <string>
#include <unordered_map>

#include "dv/core/json/reader.h"

namespace dv::catalog {
namespace {

// Bounds the map held by each thread, so a stream of distinct texts cannot grow it without end.
constexpr std::size_t kParsedKindsKept = 256;

struct Writes {
  json::Writer& w;
  void operator()(const NumericKind& k) const {
    w.key("kind").string("numeric");
    w.key("decimals").uinteger(k.decimals);
  }
  void operator()(const TextKind&) const { w.key("kind").string("text"); }
  void operator()(const ChoiceKind& k) const {
    w.key("kind").string("choice");
    w.member("options", k.options);
    w.member("normal", k.normal);
  }
};

}  // namespace

void write_result_kind_object(json::Writer& w, const ResultKind& kind) {
  w.begin_object();
  std::visit(Writes{w}, kind);
  w.end_object();
}

void write_result_kind(json::Writer& w, const ResultKind& kind) {
  w.key("result_kind");
  write_result_kind_object(w, kind);
}

std::string result_kind_text(const ResultKind& kind) {
  json::Writer w;
  write_result_kind_object(w, kind);
  return w.take();
}

Result<ResultKind, JsonError> read_result_kind(const json::Value& v) {
  auto tagged = DV_TRY(json::TaggedUnion::read(v, "kind", {"numeric", "text", "choice"}, "internally tagged enum ResultKind"));
  const json::Value& body = tagged.body();
  // The index follows the order of the names passed to TaggedUnion::read, so reordering that list
  // means reordering these cases.
  switch (tagged.index()) {
    case 0: {
      NumericKind k;
      DV_TRY(json::RecordReader(body, "struct variant ResultKind::Numeric", true).field("decimals", k.decimals).finish());
      return k;
    }
    case 1:
      DV_TRY(json::RecordReader(body, "unit variant ResultKind::Text", true).finish());
      return TextKind{};
    default: {
      ChoiceKind k;
      DV_TRY(json::RecordReader(body, "struct variant ResultKind::Choice", true)
                 .field("options", k.options)
                 .field("normal", k.normal)
                 .finish());
      return k;
    }
  }
}

Result<ResultKind, JsonError> parse_result_kind(std::string_view text) {
  // Every result row read carries its parameter's stored text, and a
  // catalogue has few distinct ones: each thread keeps the kinds it parsed.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  thread_local std::unordered_map<std::string, ResultKind, TextHash, std::equal_to<>> parsed;
  // The transparent hash and comparison allow this lookup without building a std::string.
  if (auto it = parsed.find(text); it != parsed.end()) return it->second;
  auto v = DV_TRY(json::parse(text));
  ResultKind kind = DV_TRY(read_result_kind(v));
  // Errors have returned by now, so only successes are kept. At 256 entries the whole map goes;
  // callers hold copies and do not notice.
  if (parsed.size() >= kParsedKindsKept) parsed.clear();
  parsed.emplace(std::string(text), kind);
  return kind;
}

}  // namespace dv::catalog

namespace dv::json {

Status Decode<catalog::ResultKind>::read(const Value& v, catalog::ResultKind& out) {
  out = DV_TRY(catalog::read_result_kind(v));
  return {};
}

}  // namespace dv::json
