#pragma once
// The JSON forms of the order records: compact, keys in field order, ids as
// lower-case hyphenated text, absent values as null, no key ever omitted.
#include "dv/core/json/writer.h"
#include "dv/domain/orders/order.h"
#include "dv/domain/orders/order_records.h"

namespace dv::orders {

void write_order(json::Writer& w, const Order& o);
void write_order_line(json::Writer& w, const OrderLine& l);
void write_sample(json::Writer& w, const Sample& s);
// The 22 members of an order test without the enclosing braces, so that the
// order detail can add its own keys behind them.
void write_order_test_members(json::Writer& w, const OrderTest& t);

}  // namespace dv::orders
