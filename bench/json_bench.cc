// The strict JSON reader and compact writer against nlohmann's plain
// parse and dump of the same 1 MB document.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"

namespace {

// Builds the shared test document on the first call and returns the same string afterwards, so
// both libraries work on identical bytes.
const std::string& document() {
  static const std::string doc = [] {
    dv::json::Writer w;
    w.begin_array();
    // The size is checked before each object, so the text ends a little past 1,000,000 bytes.
    for (int i = 0; w.str().size() < 1'000'000; ++i) {
      w.begin_object();
      // The large offset keeps the last group at twelve digits for every i.
      w.member("id", "0190a5b2-7c3d-7e4f-8a1b-" + std::to_string(100000000000 + i));
      // The inner quotes need escaping and the é is not ASCII, so strings cannot all be copied
      // through unexamined.
      w.member("name", std::string("Patient name \"") + std::to_string(i) + "\" é");
      w.member("age", i % 97);
      w.member("amount", 1234.5 + i);
      w.member("paid", i % 2 == 0);
      w.member("note", std::optional<std::string>{});
      w.key("tests").begin_array();
      for (int t = 0; t < 4; ++t) w.value(std::string("TEST") + std::to_string(t));
      w.end_array();
      w.end_object();
    }
    w.end_array();
    return w.take();
  }();
  return doc;
}

void JsonParse_ours(benchmark::State& state) {
  for (auto _ : state) {
    auto v = dv::json::parse(document());
    benchmark::DoNotOptimize(v);
  }
  // Iterations times document size lets the library report bytes per second beside the time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

void JsonParse_baseline(benchmark::State& state) {
  for (auto _ : state) {
    auto v = nlohmann::json::parse(document());
    // Keeps the compiler from dropping a parse whose result is otherwise unused.
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

void JsonWrite_ours(benchmark::State& state) {
  // Parsed before the loop, so only the writing is timed.
  auto v = dv::json::parse(document()).value();
  for (auto _ : state) {
    auto s = dv::json::to_string(v);
    benchmark::DoNotOptimize(s);
  }
}

void JsonWrite_baseline(benchmark::State& state) {
  auto v = nlohmann::json::parse(document());
  for (auto _ : state) {
    // dump without an indent argument writes compact text, the counterpart of to_string above.
    auto s = v.dump();
    benchmark::DoNotOptimize(s);
  }
}

}  // namespace

BENCHMARK(JsonParse_ours)->Name("json_parse/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(JsonParse_baseline)->Name("json_parse/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(JsonWrite_ours)->Name("json_write/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(JsonWrite_baseline)->Name("json_write/baseline")->Unit(benchmark::kMillisecond);
