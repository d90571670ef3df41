#pragma once
// What the front end needs to print an order's bill: the lab's settings
// (letterhead, bill paper and layout) and the order's full detail. Asking
// for it leaves one "billing.invoice_print" entry in the trail; nothing else
// is written.
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/app/orders/order_detail.h"
#include "dv/core/json/writer.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"
#include "dv/domain/settings/lab_settings.h"
#include "dv/domain/settings/lab_settings_record.h"

namespace dv::billing {

struct InvoicePrint {
  settings::LabSettings lab;
  orders::OrderDetail detail;
};

// billing_write; the detail (an unknown order ends here, with no entry), the
// audit entry in a transaction of its own, then the settings: three holds of
// the lock one after the other. No check of the status nor of the invoice:
// a bill-less order answers "invoice": null and is audited all the same.
Result<InvoicePrint> invoice_print(app::AppCore& app, std::string_view token, const Uuid& order_id);

// {"lab": the settings as get_settings writes them, "detail": as order_detail}.
constexpr auto declare_record(record::Of<InvoicePrint>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<InvoicePrint>("InvoicePrint", field<Record<settings::LabSettings>>("lab", &InvoicePrint::lab),
                                     field<Record<orders::OrderDetail>>("detail", &InvoicePrint::detail));
}

using record::write_json;

}  // namespace dv::billing
