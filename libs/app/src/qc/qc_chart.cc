/*
 * Builds the chart of one control material from its latest runs. The z scores are taken against
 * the material's own mean and sd, while the observed figures come from the run values alone.
 */
#include "dv/app/qc/qc_chart.h"

#include "dv/app/qc/qc_materials.h"
#include "dv/app/qc/qc_runs.h"
#include "dv/domain/qc/westgard.h"

namespace dv::qc {

Result<QcChart, StoreError> load_qc_chart(storage::DatabaseGuard& g, const Uuid& material_id) {
  QcChart chart;
  chart.material = DV_TRY(find_qc_material(g, material_id));
  chart.runs = DV_TRY(list_qc_runs(g, material_id, kChartRuns));
  std::vector<double> values;
  values.reserve(chart.runs.size());
  for (const QcRun& r : chart.runs) values.push_back(r.value);
  chart.z = z_scores(values, chart.material.mean, chart.material.sd);
  chart.observed = observed_mean_sd(values);
  return chart;
}

}  // namespace dv::qc
