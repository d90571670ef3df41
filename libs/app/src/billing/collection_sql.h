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

// The largest 500 dues, each row also carrying the total of every due of the
// span (the window is taken before the limit).
inline constexpr const char* kDues =
    "SELECT order_id, invoice_no, issued_at, name, phone, grand_total, due, sum(due) OVER () FROM ("
    "SELECT i.order_id, i.invoice_no, i.issued_at, p.name, p.phone, i.grand_total, i.grand_total - coalesce(("
    "SELECT sum(CASE pm.kind WHEN 'payment' THEN pm.amount ELSE -pm.amount END) FROM payments pm "
    "WHERE pm.invoice_id = i.id AND pm.deleted_at IS NULL), 0) AS due "
    "FROM orders o JOIN invoices i ON i.order_id = o.id AND i.deleted_at IS NULL JOIN patients p ON p.id = o.patient_id "
    "WHERE o.ordered_at >= ?1 AND o.ordered_at < ?2 AND i.issued_at >= ?1 AND i.issued_at < ?2 "
    "AND o.status <> 'cancelled') WHERE due > 0 ORDER BY due DESC LIMIT 500";

#define DV_LOCAL_DAY(column) "strftime('%Y-%m-%d', " column " / 1000 + 19800, 'unixepoch')"

inline constexpr const char* kDaily =
    "WITH pay AS (SELECT " DV_LOCAL_DAY("at") " AS day, "
    "sum(CASE kind WHEN 'payment' THEN amount ELSE -amount END) AS v "
    "FROM payments WHERE deleted_at IS NULL AND at >= ?1 AND at < ?2 GROUP BY 1), "
    "bill AS (SELECT " DV_LOCAL_DAY("i.issued_at") " AS day, sum(i.grand_total) AS v " DV_SPAN_BILLS "GROUP BY 1) "
    "SELECT d.day, coalesce(pay.v, 0), coalesce(bill.v, 0) FROM (SELECT day FROM pay UNION SELECT day FROM bill) d "
    "LEFT JOIN pay ON pay.day = d.day LEFT JOIN bill ON bill.day = d.day ORDER BY d.day";

inline constexpr const char* kByStaff =
    "SELECT coalesce(u.display_name, 'System'), sum(CASE pm.kind WHEN 'payment' THEN pm.amount ELSE -pm.amount END), "
    "count(*) FROM payments pm LEFT JOIN users u ON u.id = pm.created_by "
    "WHERE pm.deleted_at IS NULL AND pm.at >= ?1 AND pm.at < ?2 GROUP BY 1 ORDER BY 2 DESC";

#undef DV_LOCAL_DAY
#undef DV_SPAN_BILLS

}  // namespace dv::billing::sql
