#pragma once
// Control materials in the store: the one list every QC command reads, and
// the save of one material with its audit entry.
#include <optional>
#include <vector>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/domain/qc/qc_records.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::qc {

// Every live material, inactive ones included, by test name, the parameter's
// position in its test, then level (byte order). Only the material's own
// deleted_at counts: a material of a deleted test or parameter is listed.
Result<std::vector<QcMaterial>, StoreError> list_qc_materials(storage::DatabaseGuard& g);

// The row of that list with this id; NotFound "QC material" when it has none.
Result<QcMaterial, StoreError> find_qc_material(storage::DatabaseGuard& g, const Uuid& id);

// check_material_input (before the lock), then one transaction: the parameter
// must exist (NotFound "parameter") and be numeric ("QC needs a number
// parameter"; a calculated or deleted one is accepted), the material is
// inserted, or updated at the version the form read (Conflict when stale),
// and "qc.material_save" is audited. Texts are stored as received. Answers
// the material's id.
Result<Uuid> run_save_qc_material(storage::Database& db, const storage::WriterIdentity& writer,
                                  const std::optional<QcMaterialKey>& key, const QcMaterialInput& input);

}  // namespace dv::qc
