// One million evaluations of the starter catalogue's calculated parameters,
// against the same arithmetic written directly in C++ (the interpreter's cost).
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "dv/domain/catalog/formula.h"

namespace {

using dv::catalog::FormulaValues;

// The index ties this list to the baseline: entry n must compute the same as case n of the switch
// in FormulaEval_baseline, so adding, removing or moving a formula means changing that switch and
// its modulus too.
constexpr std::array<const char*, 9> kStarterFormulas = {
    "{PCV} * 10 / {RBC Count}",
    "{Haemoglobin} * 10 / {RBC Count}",
    "{Haemoglobin} * 100 / {PCV}",
    "{Bilirubin Total} - {Bilirubin Direct}",
    "{Total Protein} - {Albumin}",
    "{Albumin} / ({Total Protein} - {Albumin})",
    "{Blood Urea} / 2.14",
    "{Triglycerides} / 5",
    "{Total Cholesterol} / {HDL Cholesterol}",
};
// Not a multiple of nine: 1,000,000 = 9 * 111,111 + 1, so formula 0 runs once more than the others
// in each pass.
constexpr int kEvaluations = 1'000'000;

// Holds each name the formulas use, which the baseline relies on because it dereferences find()
// directly, and keeps the divisors away from zero: Total Protein less Albumin is 7.2 - 4.3 = 2.9.
FormulaValues sample_values() {
  return {{"PCV", 42.0},           {"RBC Count", 4.8},       {"Haemoglobin", 14.1},     {"Bilirubin Total", 1.1},
          {"Bilirubin Direct", 0.3}, {"Total Protein", 7.2},   {"Albumin", 4.3},          {"Blood Urea", 28.0},
          {"Triglycerides", 150.0},  {"Total Cholesterol", 190.0}, {"HDL Cholesterol", 48.0}};
}

void FormulaEval_ours(benchmark::State& state) {
  std::vector<dv::catalog::FormulaExpr> parsed;
  // Parsed before the timed loop, so the figure covers evaluation alone.
  for (const char* f : kStarterFormulas) parsed.push_back(dv::catalog::parse_formula(f).value());
  const FormulaValues values = sample_values();
  for (auto _ : state) {
    for (int i = 0; i < kEvaluations; ++i) {
      benchmark::DoNotOptimize(dv::catalog::evaluate_formula(parsed[i % parsed.size()], values));
    }
  }
  state.SetItemsProcessed(state.iterations() * kEvaluations);
}

void FormulaEval_baseline(benchmark::State& state) {
  const FormulaValues values = sample_values();
  // Finds each value by name at every use, so the lookups count in the baseline's time too.
  auto v = [&](const char* name) { return values.find(name)->second; };
  for (auto _ : state) {
    for (int i = 0; i < kEvaluations; ++i) {
      double r = 0;
      // For i = 9 the remainder is 0, so r = 42 * 10 / 4.8 = 87.5.
      switch (i % 9) {
        case 0: r = v("PCV") * 10 / v("RBC Count"); break;
        case 1: r = v("Haemoglobin") * 10 / v("RBC Count"); break;
        case 2: r = v("Haemoglobin") * 100 / v("PCV"); break;
        case 3: r = v("Bilirubin Total") - v("Bilirubin Direct"); break;
        case 4: r = v("Total Protein") - v("Albumin"); break;
        case 5: r = v("Albumin") / (v("Total Protein") - v("Albumin")); break;
        case 6: r = v("Blood Urea") / 2.14; break;
        case 7: r = v("Triglycerides") / 5; break;
        default: r = v("Total Cholesterol") / v("HDL Cholesterol"); break;
      }
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEvaluations);
}

}  // namespace

BENCHMARK(FormulaEval_ours)->Name("formula_eval/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(FormulaEval_baseline)->Name("formula_eval/baseline")->Unit(benchmark::kMillisecond);
