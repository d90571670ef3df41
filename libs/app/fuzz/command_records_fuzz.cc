// The readers of the commands' arguments. The first byte picks a record, the
// rest is the argument's JSON text, read the way the command bridge reads it
// and then checked the way the command checks it before any lock.
#include <cstdint>
#include <string_view>

#include "dv/analyzers/analyzer_config.h"
#include "dv/analyzers/vendor_profile.h"
#include "dv/app/analytics/analytics_query.h"
#include "dv/app/audit/audit_reading.h"
#include "dv/app/backup/backup_keys_json.h"
#include "dv/app/catalog/catalog_save.h"
#include "dv/core/json/core_types.h"
#include "dv/core/json/reader.h"
#include "dv/domain/auth/role.h"
#include "dv/domain/billing/bill.h"
#include "dv/domain/billing/payment.h"
#include "dv/domain/catalog/inputs.h"
#include "dv/domain/catalog/test_rules.h"
#include "dv/domain/orders/create_order_input.h"
#include "dv/domain/patients/patient_input.h"
#include "dv/domain/qc/qc_records.h"
#include "dv/domain/results/save_results_input.h"
#include "dv/domain/settings/lab_settings_json.h"
#include "dv/domain/settings/validate_lab_settings.h"

namespace {

using dv::json::Value;
using Reader = void (*)(const Value&);

// Serves the records that have no further check: reading is the whole test, and both a value and
// an error are acceptable outcomes. Each instantiation has the plain Reader signature, so it can
// sit in the table beside the lambdas.
template <class T>
void read_only(const Value& v) {
  (void)dv::json::read_as<T>(v);
}

// The position in this table is what the first input byte selects, so inserting, removing or
// reordering entries changes which record a saved input exercises; even an addition at the end
// changes the modulus. The lambdas capture nothing, which lets them convert to function pointers.
constexpr Reader kReaders[] = {
    [](const Value& v) {
      // The validator runs only on settings that were read successfully, as it takes a complete
      // record.
      if (auto s = dv::settings::lab_settings_from_value(v)) (void)dv::settings::validate_lab_settings(*s);
    },
    [](const Value& v) {
      if (auto t = dv::json::read_as<dv::catalog::TestSave>(v)) (void)dv::catalog::validate_test_input(*t);
    },
    [](const Value& v) {
      if (auto p = dv::json::read_as<dv::catalog::PackageInput>(v)) (void)dv::catalog::check_package_input(*p);
    },
    read_only<dv::catalog::PackageKey>,
    read_only<dv::catalog::ResultKind>,
    read_only<dv::catalog::RefRange>,
    read_only<dv::patients::PatientInput>,
    read_only<dv::orders::CreateOrder>,
    read_only<dv::billing::PaymentInput>,
    read_only<dv::billing::LineTotal>,
    read_only<dv::results::SaveResults>,
    read_only<dv::qc::QcMaterialInput>,
    read_only<dv::auth::Role>,
    read_only<dv::analyzers::AnalyzerInput>,
    read_only<dv::analyzers::TransportConfig>,
    read_only<dv::analyzers::VendorProfile>,
    [](const Value& v) {
      if (auto q = dv::json::read_as<dv::analytics::AnalyticsQuery>(v)) (void)dv::analytics::check_analytics_query(*q);
    },
    [](const Value& v) {
      if (auto q = dv::json::read_as<dv::audit::AuditQuery>(v)) (void)dv::audit::check_audit_query(*q);
    },
    read_only<dv::backup::BackupKeys>,
    read_only<dv::Uuid>,
    read_only<dv::Sex>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is nothing to pick a reader with, and size - 1 would wrap round to
  // a huge length.
  if (size == 0) return 0;
  // The length is passed along because the fuzzer's bytes have no terminating zero. Text that is
  // not JSON stops here, before any record reader.
  auto value = dv::json::parse({reinterpret_cast<const char*>(data + 1), size - 1});
  if (!value) return 0;
  // The modulo makes every byte value a valid choice. With the 21 entries above, a first byte of
  // 45 gives 45 % 21 = 3, the PackageKey reader.
  kReaders[data[0] % std::size(kReaders)](*value);
  return 0;
}
