#pragma once
// The statements of the collection reports. Each takes the span as ?1 (start,
// inclusive) and ?2 (end, exclusive), UTC milliseconds. The invoice's issue
// time is the order's booking time, so bills are found through the orders'
// time index and then kept by their own issue time.
namespace dv::billing::sql {

inline constexpr const char* kByMode =
    "SELECT mode, coalesce(sum(CASE kind WHEN 'payment' THEN amount ELSE 0 END), 0), "
    "coalesce(sum(CASE kind WHEN 'refund' THEN amount ELSE 0 END), 0), count(*) "
    "FROM payments WHERE deleted_at IS NULL AND at >= ?1 AND at < ?2 GROUP BY mode ORDER BY mode";

// Bills of the span through the orders' time index: live invoices only.
#define DV_SPAN_BILLS                                                              \
  "FROM orders o JOIN invoices i ON i.order_id = o.id AND i.deleted_at IS NULL " \
  "WHERE o.ordered_at >= ?1 AND o.ordered_at < ?2 AND i.issued_at >= ?1 AND i.issued_at < ?2 "

inline constexpr const char* kBilled =
    "SELECT coalesce(sum(i.grand_total), 0), coalesce(sum(i.discount), 0), count(*) " DV_SPAN_BILLS
    "AND o.status <> 'cancelled'";

inline constexpr const char* kTransactions =
    "SELECT pm.at, pm.kind, pm.amount, pm.mode, pm.reference, pm.reason, i.invoice_no, i.order_id, p.name, "
    "u.display_name FROM payments pm JOIN invoices i ON i.id = pm.invoice_id JOIN orders o ON o.id = i.order_id "
    "JOIN patients p ON p.id = o.patient_id LEFT JOIN users u ON u.id = pm.created_by "
    "WHERE pm.deleted_at IS NULL AND pm.at >= ?1 AND pm.at < ?2 ORDER BY pm.at DESC LIMIT 2000";

#define DV_LOCAL_DAY(column) "strftime('%Y-%m-%d', " column " / 1000 + 19800, 'unixepoch')"

// The detail reads each table of the span once. The span's live payments
// with their local day and their creator's name ("System" for none).
inline constexpr const char* kSpanPayments =
    "SELECT pm.mode, pm.kind, pm.amount, " DV_LOCAL_DAY("pm.at") ", coalesce(u.display_name, 'System') "
    "FROM payments pm LEFT JOIN users u ON u.id = pm.created_by "
    "WHERE pm.deleted_at IS NULL AND pm.at >= ?1 AND pm.at < ?2";

// The span's live bills with their local day, whether their order stands,
// and what is still owed on a standing one (all of its live payments,
// whatever their dates).
inline constexpr const char* kSpanBills =
    "SELECT " DV_LOCAL_DAY("i.issued_at") ", i.grand_total, i.discount, o.status <> 'cancelled', i.order_id, "
    "i.invoice_no, i.issued_at, o.patient_id, CASE WHEN o.status <> 'cancelled' THEN i.grand_total - coalesce(("
    "SELECT sum(CASE pm.kind WHEN 'payment' THEN pm.amount ELSE -pm.amount END) FROM payments pm "
    "WHERE pm.invoice_id = i.id AND pm.deleted_at IS NULL), 0) END " DV_SPAN_BILLS;

// The name and phone of the listed dues' patients.
inline constexpr const char* kPatientsOf =
    "SELECT id, name, phone FROM patients WHERE id IN (SELECT value FROM json_each(?1))";

#undef DV_LOCAL_DAY
#undef DV_SPAN_BILLS

}  // namespace dv::billing::sql
