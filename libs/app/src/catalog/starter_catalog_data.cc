// The starter catalogue's data. Ranges read: sex, age window in days, low ..
// high, critical low / critical high; 6570 days are 18 years of 365 days.
#include "dv/app/catalog/starter_catalog.h"

namespace dv::catalog {
namespace {

using Limit = std::optional<double>;
// Fills an absent limit as well as an absent parameter code in the rows below. As a limit, it
// leaves that side of the range open.
constexpr auto kNone = std::nullopt;
// Both the end of the child window and the start of the adult windows use this number, so they
// move together.
constexpr std::uint32_t kAdultDays = 6570;

// Sets the fields by name, so RefRange members not listed here keep their defaults. An empty sex
// means either sex, and an empty upper age means no upper end.
RefRange band(std::optional<Sex> sex, std::uint32_t from, std::optional<std::uint32_t> to, Limit low, Limit high,
              Limit critical_low, Limit critical_high) {
  RefRange r;
  r.sex = sex;
  r.age_min_days = from;
  r.age_max_days = to;
  r.low = low;
  r.high = high;
  r.critical_low = critical_low;
  r.critical_high = critical_high;
  return r;
}

// Any sex, all ages.
RefRange all(Limit low, Limit high, Limit critical_low = kNone, Limit critical_high = kNone) {
  return band(std::nullopt, 0, std::nullopt, low, high, critical_low, critical_high);
}
// Men and women from 6570 days.
RefRange male_adult(Limit low, Limit high, Limit critical_low = kNone, Limit critical_high = kNone) {
  return band(Sex::Male, kAdultDays, std::nullopt, low, high, critical_low, critical_high);
}
// Lists that use the adult helpers finish with an all() band, whose window also takes in the
// adults. The bands therefore overlap, and a change to one limit calls for a look at its
// neighbours.
RefRange female_adult(Limit low, Limit high, Limit critical_low = kNone, Limit critical_high = kNone) {
  return band(Sex::Female, kAdultDays, std::nullopt, low, high, critical_low, critical_high);
}
// Any sex, under 6570 days.
RefRange child(Limit low, Limit high, Limit critical_low = kNone, Limit critical_high = kNone) {
  return band(std::nullopt, 0, kAdultDays, low, high, critical_low, critical_high);
}

// The rows below fill this struct by position, so the field order is part of the data, and a new
// field belongs at the end with a default. A row may stop after its ranges; one that needs a
// formula but no normal text passes "" to reach it.
struct Numeric {
  std::string name;
  std::optional<std::string> code;
  std::string unit;
  std::uint8_t decimals = 0;
  std::vector<RefRange> ranges;
  std::string normal_text = {};
  std::optional<std::string> formula = std::nullopt;
  std::string remarks = {};
};

// Sets no id, so save_test_children treats the parameter as new and inserts it.
ParameterInput numeric(Numeric n) {
  ParameterInput p;
  p.name = std::move(n.name);
  p.code = std::move(n.code);
  p.unit = std::move(n.unit);
  p.result_kind = NumericKind{n.decimals};
  p.normal_text = std::move(n.normal_text);
  p.formula = std::move(n.formula);
  p.remarks = std::move(n.remarks);
  p.ranges = std::move(n.ranges);
  return p;
}

}  // namespace

// The normal answer is not compared with the options, so callers must spell it exactly as it
// stands in the list.
ParameterInput seed_choice_parameter(std::string name, std::vector<std::string> options, std::string normal) {
  ParameterInput p;
  p.name = std::move(name);
  // normal is copied here and moved on the next line. In the reverse order, the kind would receive
  // a string that had already been emptied or left unspecified.
  p.result_kind = ChoiceKind{std::move(options), {normal}};
  p.normal_text = std::move(normal);
  return p;
}

// Has neither unit nor ranges, so normal_text alone tells what to expect.
ParameterInput seed_text_parameter(std::string name, std::string normal_text) {
  ParameterInput p;
  p.name = std::move(name);
  p.result_kind = TextKind{};
  p.normal_text = std::move(normal_text);
  return p;
}

// Each row gives code, name, category, sample type, price in rupees, turnaround in minutes and
// parameters. Codes must be unique, since seed_catalog maps them to ids and the packages look them
// up. The order counts too, because the index of each test is stored with it.
std::vector<StarterTest> build_default_catalog() {
  // Shared by the HBSAG, HIV and HCV rows, which repeat "Non-Reactive" as their normal answer;
  // renaming the option means changing those rows as well.
  const std::vector<std::string> reactive = {"Non-Reactive", "Reactive"};
  // Runs from nothing found to the strongest grade. The Protein and Sugar rows name "Nil" as
  // normal, so that spelling must stay in step.
  const std::vector<std::string> urine_grades = {"Nil", "Trace", "+", "++", "+++"};
  std::vector<StarterTest> tests;

  // Formulas name sibling parameters in braces, so renaming PCV, RBC Count or Haemoglobin means
  // editing the formulas too. With Haemoglobin 15, PCV 45 and RBC Count 5, MCV is 45 * 10 / 5 =
  // 90, MCH is 15 * 10 / 5 = 30 and MCHC is 15 * 100 / 45 = 33.3, each within its range.
  tests.push_back({"CBC", "Complete Blood Count", "Haematology", "EDTA Blood", 350, 60, {
      numeric({"Haemoglobin", "HGB", "g/dL", 1,
               {male_adult(13, 17, 7, 20), female_adult(12, 15, 7, 20), child(11, 16, 7, 20), all(12, 17, 7, 20)}}),
      numeric({"Total WBC Count", "WBC", "10^3/uL", 1, {all(4, 11, 2, 30)}}),
      numeric({"RBC Count", "RBC", "10^6/uL", 2, {male_adult(4.5, 5.5), female_adult(3.8, 4.8), all(3.8, 5.5)}}),
      numeric({"PCV", "HCT", "%", 1, {male_adult(40, 50), female_adult(36, 46), all(36, 50)}}),
      numeric({"MCV", kNone, "fL", 1, {all(83, 101)}, "", "{PCV} * 10 / {RBC Count}"}),
      numeric({"MCH", kNone, "pg", 1, {all(27, 32)}, "", "{Haemoglobin} * 10 / {RBC Count}"}),
      numeric({"MCHC", kNone, "g/dL", 1, {all(31.5, 34.5)}, "", "{Haemoglobin} * 100 / {PCV}"}),
      numeric({"Platelet Count", "PLT", "10^3/uL", 0, {all(150, 410, 50, 1000)}}),
      numeric({"Neutrophils", kNone, "%", 0, {all(40, 80)}}),
      numeric({"Lymphocytes", kNone, "%", 0, {all(20, 40)}}),
      numeric({"Eosinophils", kNone, "%", 0, {all(1, 6)}}),
      numeric({"Monocytes", kNone, "%", 0, {all(2, 10)}}),
      numeric({"Basophils", kNone, "%", 0, {all(0, 2)}}),
  }});
  tests.push_back({"ESR", "ESR", "Haematology", "EDTA Blood", 100, 60, {
      numeric({"ESR", kNone, "mm/hr", 0, {male_adult(0, 15), female_adult(0, 20), all(0, 20)}}),
  }});
  tests.push_back({"FBS", "Glucose Fasting", "Biochemistry", "Fluoride Plasma", 80, 30, {
      numeric({"Glucose Fasting", kNone, "mg/dL", 0, {all(70, 100, 40, 400)}}),
  }});
  // There is no lower normal limit, yet 40 and 400 still stand as the critical limits.
  tests.push_back({"PPBS", "Glucose Post Prandial", "Biochemistry", "Fluoride Plasma", 80, 30, {
      numeric({"Glucose Post Prandial", kNone, "mg/dL", 0, {all(kNone, 140, 40, 400)}}),
  }});
  tests.push_back({"RBS", "Glucose Random", "Biochemistry", "Fluoride Plasma", 80, 30, {
      numeric({"Glucose Random", kNone, "mg/dL", 0, {all(70, 140, 40, 400)}}),
  }});
  // The upper limit 5.6 fits the text "< 5.7", because the value has one decimal. An HbA1c of 6
  // gives an average glucose of 28.7 * 6 - 46.7 = 125.5; that parameter has no ranges, so its list
  // is empty.
  tests.push_back({"HBA1C", "HbA1c", "Biochemistry", "EDTA Blood", 450, 120, {
      numeric({"HbA1c", kNone, "%", 1, {all(kNone, 5.6)},
               "< 5.7 Normal \u00b7 5.7\u20136.4 Prediabetes \u00b7 \u2265 6.5 Diabetes"}),
      numeric({"Estimated Average Glucose", kNone, "mg/dL", 0, {}, "", "28.7 * {HbA1c} - 46.7"}),
  }});
  // A/G Ratio works out the globulin part again from Total Protein and Albumin, so it does not
  // lean on another calculated parameter. With Total Protein 7 and Albumin 4, Globulin is 3 and
  // the ratio is 4 / 3 = 1.33.
  tests.push_back({"LFT", "Liver Function Test", "Biochemistry", "Serum", 600, 120, {
      numeric({"Bilirubin Total", kNone, "mg/dL", 2, {all(0.3, 1.2)}}),
      numeric({"Bilirubin Direct", kNone, "mg/dL", 2, {all(0, 0.3)}}),
      numeric({"Bilirubin Indirect", kNone, "mg/dL", 2, {all(0.1, 1)}, "",
               "{Bilirubin Total} - {Bilirubin Direct}"}),
      numeric({"SGOT (AST)", kNone, "U/L", 0, {all(0, 40)}}),
      numeric({"SGPT (ALT)", kNone, "U/L", 0, {all(0, 41)}}),
      numeric({"Alkaline Phosphatase", kNone, "U/L", 0, {all(44, 147)}}),
      numeric({"Total Protein", kNone, "g/dL", 1, {all(6.4, 8.3)}}),
      numeric({"Albumin", kNone, "g/dL", 1, {all(3.5, 5.2)}}),
      numeric({"Globulin", kNone, "g/dL", 1, {all(2, 3.5)}, "", "{Total Protein} - {Albumin}"}),
      numeric({"A/G Ratio", kNone, "", 2, {all(1, 2.1)}, "", "{Albumin} / ({Total Protein} - {Albumin})"}),
  }});
  // Creatinine has a critical limit on the high side alone, so kNone holds the place of the low
  // one. A Blood Urea of 30 gives a BUN of 30 / 2.14, about 14.0.
  tests.push_back({"RFT", "Renal Function Test", "Biochemistry", "Serum", 450, 120, {
      numeric({"Blood Urea", kNone, "mg/dL", 0, {all(15, 40)}}),
      numeric({"BUN", kNone, "mg/dL", 1, {all(7, 20)}, "", "{Blood Urea} / 2.14"}),
      numeric({"Serum Creatinine", kNone, "mg/dL", 2,
               {male_adult(0.7, 1.3, kNone, 10), female_adult(0.6, 1.1, kNone, 10), all(0.6, 1.3, kNone, 10)}}),
      numeric({"Uric Acid", kNone, "mg/dL", 1, {male_adult(3.4, 7), female_adult(2.4, 5.7), all(2.4, 7)}}),
  }});
  // HDL is the one row here with a lower limit and no upper one. With Total Cholesterol 190, HDL
  // 50 and Triglycerides 150, LDL is (190 - 50) - 150 / 5 = 110, above its limit of 100, while
  // VLDL is 30 and the ratio 3.8. The bound of 400 mg/dL is stated in the remarks and is not part
  // of the formula.
  tests.push_back({"LIPID", "Lipid Profile", "Biochemistry", "Serum", 600, 120, {
      numeric({"Total Cholesterol", kNone, "mg/dL", 0, {all(kNone, 200)}, "< 200 Desirable"}),
      numeric({"Triglycerides", kNone, "mg/dL", 0, {all(kNone, 150)}, "< 150 Normal"}),
      numeric({"HDL Cholesterol", kNone, "mg/dL", 0, {all(40, kNone)}, "> 40"}),
      numeric({"LDL Cholesterol", kNone, "mg/dL", 0, {all(kNone, 100)}, "< 100 Optimal",
               "({Total Cholesterol} - {HDL Cholesterol}) - {Triglycerides} / 5",
               "Friedewald calculation; not valid when triglycerides > 400 mg/dL."}),
      numeric({"VLDL Cholesterol", kNone, "mg/dL", 0, {all(2, 30)}, "", "{Triglycerides} / 5"}),
      numeric({"TC/HDL Ratio", kNone, "", 1, {all(kNone, 5)}, "", "{Total Cholesterol} / {HDL Cholesterol}"}),
  }});
  tests.push_back({"THYROID", "Thyroid Profile (T3 T4 TSH)", "Immunoassay", "Serum", 550, 240, {
      numeric({"T3 (Total)", kNone, "ng/mL", 2, {all(0.8, 2)}}),
      numeric({"T4 (Total)", kNone, "ug/dL", 1, {all(5.1, 14.1)}}),
      numeric({"TSH", kNone, "uIU/mL", 2, {all(0.4, 4)}}),
  }});
  tests.push_back({"CRP", "C-Reactive Protein", "Serology", "Serum", 400, 60, {
      numeric({"C-Reactive Protein", kNone, "mg/L", 1, {all(kNone, 6)}}),
  }});
  tests.push_back({"HBSAG", "HBsAg", "Serology", "Serum", 300, 60, {
      seed_choice_parameter("HBsAg", reactive, "Non-Reactive"),
  }});
  tests.push_back({"HIV", "HIV I & II", "Serology", "Serum", 400, 60, {
      seed_choice_parameter("HIV I & II", reactive, "Non-Reactive"),
  }});
  tests.push_back({"HCV", "Anti-HCV", "Serology", "Serum", 500, 60, {
      seed_choice_parameter("Anti-HCV", reactive, "Non-Reactive"),
  }});
  // Uses its own pair of answers, not the shared reactive list, so its normal answer is
  // "Negative".
  tests.push_back({"NS1", "Dengue NS1 Antigen", "Serology", "Serum", 600, 60, {
      seed_choice_parameter("Dengue NS1 Antigen", {"Negative", "Positive"}, "Negative"),
  }});
  tests.push_back({"WIDAL", "Widal Test", "Serology", "Serum", 200, 60, {
      seed_text_parameter("Widal Test", "Titres below 1:80 not significant"),
  }});
  // Mixes free text, choices and numbers in one test. Specific Gravity keeps three decimals
  // because its lower limit, 1.005, needs them.
  tests.push_back({"URINE", "Urine Routine", "Clinical Pathology", "Urine", 150, 60, {
      seed_text_parameter("Colour", "Pale yellow"),
      seed_choice_parameter("Appearance", {"Clear", "Slightly turbid", "Turbid"}, "Clear"),
      numeric({"pH", kNone, "", 1, {all(4.5, 8)}}),
      numeric({"Specific Gravity", kNone, "", 3, {all(1.005, 1.03)}}),
      seed_choice_parameter("Protein", urine_grades, "Nil"),
      seed_choice_parameter("Sugar", urine_grades, "Nil"),
      seed_text_parameter("Pus Cells", "0\u20135 /hpf"),
      seed_text_parameter("RBCs", "Nil"),
      seed_text_parameter("Epithelial Cells", "Few"),
  }});
  return tests;
}

// Member codes must match build_default_catalog letter for letter, or the seed fails in
// resolve_seed_package_tests. The seed does not pass through check_package_input, so this data
// must itself keep to 1 to 60 members without repeats. A price is set on its own and is not a sum:
// the DIABETES tests cost 80 + 80 + 450 + 600 = 1210 rupees singly, against 999 here.
std::vector<StarterPackage> build_starter_packages() {
  return {
      {"FULLBODY", "Full Body Checkup", 2499, {"CBC", "LFT", "RFT", "LIPID", "THYROID", "FBS", "HBA1C", "URINE"}},
      {"DIABETES", "Diabetes Care", 999, {"FBS", "PPBS", "HBA1C", "LIPID"}},
      {"FEVER", "Fever Panel", 1499, {"CBC", "ESR", "CRP", "WIDAL", "NS1"}},
  };
}

}  // namespace dv::catalog
