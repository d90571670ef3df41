/*
 * Checks how a vendor profile's JSON text is read and which decoder the result leads to. Each text
 * is reduced to a single string, either the error message or all the profile's fields joined by
 * slashes, so a table of text and outcome pairs covers defaults, errors and both accepted shapes.
 * A second test passes profiles on to decoder_for and looks at the type of receiver that comes
 * back.
 */
#include <gtest/gtest.h>

#include "dv/analyzers/astm_receiver.h"
#include "dv/analyzers/hl7_receiver.h"
#include "dv/analyzers/vendor_profile.h"

namespace dv::analyzers {
namespace {

// Map entries and ignored codes each end in a comma, so an empty collection leaves nothing between
// its slashes: the defaults print as "Generic/astm///2/3/OBR-3/0".
std::string read_outcome(std::string_view text) {
  auto p = read_vendor_profile(text);
  if (!p) return p.error().message;
  std::string out = p->name + "/" + (p->protocol == AnalyzerProtocol::hl7 ? "hl7" : "astm") + "/";
  for (const auto& [k, v] : p->code_map) out += k + "=" + v + ",";
  out += "/";
  for (const auto& c : p->ignore_codes) out += c + ",";
  out += "/" + std::to_string(p->astm_sample_field) + "/" + std::to_string(p->astm_code_component) + "/" +
         p->hl7_sample_field + "/" + std::to_string(p->hl7_code_component);
  return out;
}

TEST(VendorProfile, ReadsObjectsAndArraysWithDefaults) {
  struct Case {
    const char* text;
    const char* outcome;
  };
  // Unknown keys are skipped but repeated known ones are an error. The code map prints GLU before
  // HGB although the text has them the other way round, so it is compared in key order. The last
  // row gives the fields by position, in the order read_outcome prints them.
  for (auto c : {
           Case{"{}", "Generic/astm///2/3/OBR-3/0"},
           Case{R"({"colour":"red"})", "Generic/astm///2/3/OBR-3/0"},
           Case{R"({"protocol":"hl7"})", "Generic/hl7///2/3/OBR-3/0"},
           Case{R"({"protocol":"HL7"})", "unknown variant `HL7`, expected `astm` or `hl7`"},
           Case{R"({"name":"A","name":"B"})", "duplicate field `name`"},
           Case{R"({"astm_sample_field":-1})", "invalid value: integer `-1`, expected u64"},
           Case{R"({"hl7_code_component":1.5})", "invalid type: floating point `1.5`, expected u64"},
           Case{R"({"code_map":{"HGB":"HB","GLU":"GLUCOSE FASTING"},"ignore_codes":["QC"]})",
                "Generic/astm/GLU=GLUCOSE FASTING,HGB=HB,/QC,/2/3/OBR-3/0"},
           Case{R"({"code_map":["HGB"]})", "invalid type: sequence, expected a map"},
           Case{R"(["XN","hl7",{"A":"B"},["Q"],1,4,"PID-3",2])", "XN/hl7/A=B,/Q,/1/4/PID-3/2"},
       }) {
    EXPECT_EQ(read_outcome(c.text), c.outcome) << c.text;
  }
}

TEST(VendorProfile, DecoderFollowsTheProtocol) {
  auto hl7 = decoder_for(*read_vendor_profile(R"({"protocol":"hl7"})"));
  auto astm = decoder_for(default_vendor_profile());
  // The cast yields null for any other receiver type, so this checks the class actually built.
  EXPECT_NE(dynamic_cast<Hl7Receiver*>(hl7.get()), nullptr);
  EXPECT_NE(dynamic_cast<AstmReceiver*>(astm.get()), nullptr);
}

}  // namespace
}  // namespace dv::analyzers
