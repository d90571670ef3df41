#pragma once
// The records of quality control as the commands send and receive them, with
// their JSON forms (keys in the order written here).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <utility>
#include <vector>

#include "dv/core/api_error.h"
#include "dv/core/json/decode.h"
#include "dv/core/json/writer.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"
#include "dv/domain/qc/westgard.h"

namespace dv::qc {

// A control material: one product at one level and lot, with the target of
// one numeric parameter.
struct QcMaterial {
  Uuid id;
  std::int64_t version = 0;
  std::string label;  // test name " · " parameter name
  Uuid parameter_id;
  std::string name;
  std::string level;
  std::string lot;
  double mean = 0;
  double sd = 0;
  bool active = true;

  bool operator==(const QcMaterial&) const = default;
};

// What the material form sends; all seven keys are required.
struct QcMaterialInput {
  Uuid parameter_id;
  std::string name;
  std::string level;
  std::string lot;  // may be empty
  double mean = 0;
  double sd = 0;
  bool active = true;

  bool operator==(const QcMaterialInput&) const = default;
};

// The material an edit names and the version the form read.
struct QcMaterialKey {
  Uuid id;
  std::int64_t version = 0;
};

inline constexpr std::string_view kMaterialFieldsMessage = "Name, level, mean and a positive SD are required";

// The checks before anything is read: a name and a level that are not blank
// once trimmed, a finite mean and a finite SD above 0. The input itself is
// left as received.
Result<void> check_material_input(const QcMaterialInput& input);

// A stored run as the chart sends it.
struct QcRun {
  Uuid id;
  double value = 0;
  std::int64_t at = 0;                  // UTC milliseconds
  std::vector<std::string> violations;  // rule names as stored
  bool rejected = false;
  std::string comment;

  bool operator==(const QcRun&) const = default;
};

// The answer of recording a run.
struct QcRunOutcome {
  std::vector<WestgardRule> violations;
  bool rejected = false;
};

// What the Levey-Jennings chart of one material is drawn from.
struct QcChart {
  QcMaterial material;
  std::vector<QcRun> runs;                        // oldest first
  std::vector<double> z;                          // one per run
  std::optional<std::pair<double, double>> observed;  // mean and SD, from two runs on
};

// The names as one compact JSON array, as qc_runs.violations stores them.
std::string violations_text(std::span<const WestgardRule> broken);
// A stored violations text: a JSON array of texts; anything else reads as
// no violations.
std::vector<std::string> read_violations(std::string_view text);

void write_json(json::Writer& w, const QcMaterial& m);
void write_json(json::Writer& w, const QcRun& r);
void write_json(json::Writer& w, const QcRunOutcome& o);
void write_json(json::Writer& w, const QcChart& c);
std::string qc_materials_json(const std::vector<QcMaterial>& materials);

}  // namespace dv::qc

namespace dv::json {
template <>
struct Decode<qc::QcMaterialInput> {
  static Status read(const Value& v, qc::QcMaterialInput& out);
};
}  // namespace dv::json
