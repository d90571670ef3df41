/*
 * Writes orders, order lines and samples as JSON through their record tables. A test goes out as
 * bare members with no braces, so the caller must have an object open.
 */
#include "dv/domain/orders/order_json.h"

#include <type_traits>

namespace dv::orders {

void write_order(json::Writer& w, const Order& o) { record::write_json(w, o); }

void write_order_line(json::Writer& w, const OrderLine& l) { record::write_json(w, l); }

void write_sample(json::Writer& w, const Sample& s) { record::write_json(w, s); }

void write_order_test_members(json::Writer& w, const OrderTest& t) {
  record::for_each_field(record::table_of<OrderTest>, [&](const auto& f) {
    using F = std::remove_cvref_t<decltype(f)>;
    w.key(f.key);
    F::Codec::write(w, t.*f.member);
  });
}

}  // namespace dv::orders
