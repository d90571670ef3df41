// The catalogue's records as list_tests and list_packages send them, and the
// inputs save_test and save_package take.

export type Sex = 'male' | 'female' | 'other';

export type ResultKind =
  | { kind: 'numeric'; decimals: number }
  | { kind: 'text' }
  | { kind: 'choice'; options: string[]; normal: string[] };

export interface RefRange {
  sex: Sex | null;
  age_min_days: number;
  age_max_days: number | null;
  low: number | null;
  high: number | null;
  critical_low: number | null;
  critical_high: number | null;
  display_text: string | null;
}

export interface CatalogParameter {
  id: string;
  position: number;
  name: string;
  code: string | null;
  unit: string;
  result_kind: ResultKind;
  normal_text: string;
  formula: string | null;
  remarks: string;
  delta_pct: number | null;
  ranges: RefRange[];
}

export interface CatalogTest {
  id: string;
  version: number;
  code: string;
  name: string;
  category: string;
  sample_type: string;
  method: string;
  price: number; // paise
  gst_rate_bp: number;
  tat_minutes: number;
  sort_order: number;
  active: boolean;
  parameters: CatalogParameter[];
}

export interface CatalogPackage {
  id: string;
  version: number;
  code: string;
  name: string;
  price: number; // paise
  gst_rate_bp: number;
  active: boolean;
  test_ids: string[];
}

export interface TestInput {
  code: string;
  name: string;
  category: string;
  sample_type: string;
  method: string;
  price: number;
  gst_rate_bp: number;
  tat_minutes: number;
  sort_order: number;
  active: boolean;
}

export interface ParameterInput {
  id: string | null;
  name: string;
  code: string | null;
  unit: string;
  result_kind: ResultKind;
  normal_text: string;
  formula: string | null;
  remarks: string;
  delta_pct: number | null;
  ranges: RefRange[];
}

export interface TestSave {
  id: string | null;
  version: number | null;
  test: TestInput;
  parameters: ParameterInput[];
}

export interface PackageInput {
  code: string;
  name: string;
  price: number;
  gst_rate_bp: number;
  active: boolean;
  test_ids: string[];
}

// The answer of check_formula.
export interface FormulaCheck {
  ok: boolean;
  message: string;
  uses: string[];
}

// The answer of import_tavrosk_catalog.
export interface TavroskImport {
  created: number;
  skipped: string[];
}
