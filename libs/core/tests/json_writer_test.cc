/*
 * Pins the exact text the JSON writer gives for doubles, escapes and key order. Doubles are also
 * parsed again, to show that their short form loses nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"

namespace dv::json {
namespace {

TEST(FormatDouble, Forms) {
  struct Case {
    double x;
    const char* text;
  };
  // From 1e-5 up to just below 1e16 the digits are written out, with ".0" on whole values so that
  // they still read as reals. Outside that range an exponent is used. JSON has no NaN or infinity,
  // so these become null.
  for (auto c : {Case{0.0, "0.0"}, Case{2.0, "2.0"}, Case{12.0, "12.0"}, Case{100.0, "100.0"}, Case{-1.5, "-1.5"},
                 Case{0.5, "0.5"}, Case{12.25, "12.25"}, Case{0.1, "0.1"}, Case{1e-5, "0.00001"},
                 Case{9.999999999999998e15, "9999999999999998.0"}, Case{1e16, "1e+16"}, Case{1.5e-7, "1.5e-7"},
                 Case{1e-6, "1e-6"}, Case{1.25e20, "1.25e+20"}, Case{-3e-9, "-3e-9"}, Case{123456.789, "123456.789"},
                 Case{5e-324, "5e-324"}, Case{1.7976931348623157e308, "1.7976931348623157e+308"},
                 Case{std::nan(""), "null"}, Case{std::numeric_limits<double>::infinity(), "null"},
                 Case{-std::numeric_limits<double>::infinity(), "null"}}) {
    EXPECT_EQ(format_double(c.x), c.text) << c.text;
  }
}

TEST(FormatDouble, ReadsBackTheSameValue) {
  for (double x : {0.1, 1.0 / 3, 2.5e-5, 6.02214076e23, 123.456, 1e15 + 0.5}) {
    auto v = parse(format_double(x));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->as_number(), x);
  }
}

TEST(Writer, EscapesAndKeepsOrder) {
  Writer w;
  w.begin_object();
  w.member("b", std::string("q\"\\\b\f\n\r\t\x01\x1f é"));
  // An empty optional is written as null and its key is kept.
  w.member("a", std::optional<int>{});
  w.member("list", std::vector<int>{1, -2});
  w.key("empty").begin_array().end_array();
  w.end_object();
  EXPECT_EQ(w.str(), R"({"b":"q\"\\\b\f\n\r\t\u0001\u001f é","a":null,"list":[1,-2],"empty":[]})");
}

TEST(Writer, SortedKeysAtEveryLevel) {
  auto v = parse(R"({"z":1,"a":{"y":true,"b":null},"m":[{"d":1,"c":2}]})");
  ASSERT_TRUE(v);
  // Sorting reaches objects inside arrays, but array elements keep their order.
  EXPECT_EQ(to_string(*v, true), R"({"a":{"b":null,"y":true},"m":[{"c":2,"d":1}],"z":1})");
  EXPECT_EQ(to_string(*v), R"({"z":1,"a":{"y":true,"b":null},"m":[{"d":1,"c":2}]})");
}

}  // namespace
}  // namespace dv::json
