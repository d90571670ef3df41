#pragma once
// The records of quality control as the commands send and receive them and
// as the store keeps them, each declared once by its field table: the JSON
// (keys in table order), the reader of the form's input, the TypeScript
// types and the stored columns all come from these tables.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dv/core/api_error.h"
#include "dv/core/id_version.h"
#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"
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
using QcMaterialKey = IdVersion;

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
  std::vector<QcRun> runs;                            // oldest first
  std::vector<double> z;                              // one per run
  std::optional<std::pair<double, double>> observed;  // mean and SD, from two runs on
};

// The names as one compact JSON array, as qc_runs.violations stores them.
std::string violations_text(std::span<const WestgardRule> broken);
// A stored violations text: a JSON array of texts; anything else reads as
// no violations.
std::vector<std::string> read_violations(std::string_view text);

// A run's rule names: a JSON array of texts, stored as its compact text and
// read back whatever the column holds (read_violations).
struct ViolationNames {
  using Value = std::vector<std::string>;
  static constexpr record::Stored stored = record::Stored::Text;
  static void write(json::Writer& w, const Value& names) { w.value(names); }
  static json::Status read(const json::Value& j, Value& out) { return json::read(j, out); }
  static record::Converted<Value> from_stored(const std::string& raw) { return read_violations(raw); }
  static std::string to_stored(const Value& names);
  static std::string ts(record::TsSink&) { return "string[]"; }
};

constexpr record::EnumNames<WestgardRule> declare_enum(record::Of<WestgardRule>) {
  return {"WestgardRule", westgard_rule_name, 6};
}

// Read from qc_materials (alias q) joined to its parameter (p) and test (t).
constexpr auto declare_record(record::Of<QcMaterial>) {
  using namespace record::fields;
  return record::table<QcMaterial>("QcMaterial", id("id", &QcMaterial::id), integer("version", &QcMaterial::version),
                                   text("label", &QcMaterial::label).selected_as("t.name || ' · ' || p.name"),
                                   id("parameter_id", &QcMaterial::parameter_id), text("name", &QcMaterial::name),
                                   text("level", &QcMaterial::level), text("lot", &QcMaterial::lot),
                                   real("mean", &QcMaterial::mean), real("sd", &QcMaterial::sd),
                                   boolean("active", &QcMaterial::active));
}

// The columns a save writes, and the form's input (an object, or an array in
// this order).
constexpr auto declare_record(record::Of<QcMaterialInput>) {
  using namespace record::fields;
  return record::table<QcMaterialInput>(
             "QcMaterialInput", id("parameter_id", &QcMaterialInput::parameter_id),
             text("name", &QcMaterialInput::name), text("level", &QcMaterialInput::level),
             text("lot", &QcMaterialInput::lot), real("mean", &QcMaterialInput::mean),
             real("sd", &QcMaterialInput::sd), boolean("active", &QcMaterialInput::active))
      .accepting_array();
}

constexpr auto declare_record(record::Of<QcRun>) {
  using namespace record::fields;
  return record::table<QcRun>("QcRun", id("id", &QcRun::id), real("value", &QcRun::value),
                              time_ms("at", &QcRun::at), field<ViolationNames>("violations", &QcRun::violations),
                              boolean("rejected", &QcRun::rejected), text("comment", &QcRun::comment));
}

constexpr auto declare_record(record::Of<QcRunOutcome>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<QcRunOutcome>(
      "QcRunOutcome",
      // The screen takes the names as text, as it takes a stored run's.
      field<List<AsText<Enum<WestgardRule>>>>("violations", &QcRunOutcome::violations),
      boolean("rejected", &QcRunOutcome::rejected));
}

constexpr auto declare_record(record::Of<QcChart>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<QcChart>("QcChart", field<Record<QcMaterial>>("material", &QcChart::material),
                                field<List<Record<QcRun>>>("runs", &QcChart::runs),
                                field<List<RealOrNull>>("z", &QcChart::z),
                                field<Optional<Pair<RealOrNull, RealOrNull>>>("observed", &QcChart::observed));
}

// The JSON of every record above.
using record::write_json;
std::string qc_materials_json(const std::vector<QcMaterial>& materials);

}  // namespace dv::qc
