/*
 * Describes the fixed-width records of the four input files and builds lines of them. Each file's
 * fields are a constant table of name, one-based column and length, with a note of what the
 * generator writes there. InputLayout wraps one table with its file name, record type and record
 * length, and indexes the fields by name. The four layouts are built once, on first use, and
 * AllLayouts lists them in import order. RecordLine starts as a record of spaces with its type
 * written in; each Set or SetRight writes one value into its field and records the first value
 * that has no field or does not fit.
 */
#include "gen_input/input_layouts.h"

namespace zefora::gen {
namespace {

// CU-ANA: one withholding agent.
constexpr LayoutField kAnaFields[] = {
    // name                column len  what the generator writes
    {"TIPO_REC",              1,   3, "record type ANA"},
    {"CF",                    4,  16, "fiscal code; a company's VAT number"},
    {"TIPO_CF",              20,   1, "type of the code: 1"},
    {"TIPO_PERS",            21,   1, "0 natural person, 1 other"},
    {"FLAG_177",             22,   1, "X for some agents"},
    {"TELEFONO",             23,  14, "telephone"},
    {"FAX",                  37,  14, "fax, companies"},
    {"EMAIL",                51,  50, "e-mail, lower case (kept)"},
    {"FLAG_A",              101,   1, "block A (fiscal domicile): X"},
    {"N2_A",                102,   2, "month since, 2 digits"},
    {"N4_A",                104,   4, "year since"},
    {"COM_COD_A",           108,   4, "municipality code"},
    {"COMUNE_A",            112,  28, "municipality"},
    {"CAP_A",               140,   5, "postal code"},
    {"PROV_A",              145,   2, "province"},
    {"INDIRIZZO_A",         147,  30, "street and number"},
    {"COD_ATTIVITA",        177,   6, "ATECO activity code"},
    {"TXT_279",             183,  50, ""},
    {"PIVA_PF",             233,  11, "the person's VAT number"},
    {"TXT_384",             244,  60, ""},
    {"COGNOME",             304,  20, "surname"},
    {"NOME",                324,  20, "first name"},
    {"SESSO",               344,   1, "M or F"},
    {"DATA_NASC",           345,   8, "date of birth"},
    {"COM_NASC_COD",        353,   4, "code of the place of birth"},
    {"COMUNE_NASC",         357,  28, "place of birth"},
    {"PROV_NASC",           385,   2, "its province"},
    {"FLAG_B",              387,   1, "block B (residence): X"},
    {"DATA_B",              388,   8, "resident since"},
    {"COM_COD_B",           396,   4, "municipality code"},
    {"COMUNE_B",            400,  28, "municipality"},
    {"CAP_B",               428,   5, "postal code"},
    {"PROV_B",              433,   2, "province"},
    {"INDIRIZZO_B",         435,  30, "street and number"},
    {"PIVA_PNF",            465,  11, "VAT number"},
    {"RAG_SOC",             476,  60, "company name"},
    {"STATO",               536,   1, "state: 1"},
    {"NATURA_GIUR",         537,   2, "legal nature of the form"},
    {"SITUAZIONE",          539,   1, "situation: 0 (normal)"},
    {"FLAG_C",              540,   1, "block C (registered office): X"},
    {"N2_C",                541,   2, "month since"},
    {"N4_C",                543,   4, "year since"},
    {"COM_COD_C",           547,   4, "municipality code"},
    {"COMUNE_C",            551,  28, "municipality"},
    {"CAP_C",               579,   5, "postal code"},
    {"PROV_C",              584,   2, "province"},
    {"INDIRIZZO_C",         586,  30, "street and number"},
    {"FLAG_D",              616,   1, ""},
    {"N2_D",                617,   2, ""},
    {"N4_D",                619,   4, ""},
    {"COM_COD_D",           623,   4, ""},
    {"COMUNE_D",            627,  28, ""},
    {"CAP_D",               655,   5, ""},
    {"PROV_D",              660,   2, ""},
    {"INDIRIZZO_D",         662,  30, ""},
    {"RAPPR_CF",            692,  16, "representative's fiscal code"},
    {"RAPPR_CARICA",        708,   2, "representative's office: 1 or 2"},
    {"RAPPR_COGNOME",       710,  24, "surname"},
    {"RAPPR_NOME",          734,  20, "first name"},
    {"RAPPR_TELEFONO",      754,  14, "telephone"},
    {"RAPPR_DATA_NASC",     768,   8, "date of birth"},
    {"RAPPR_SESSO",         776,   1, "M or F"},
    {"RAPPR_COM_COD",       777,   4, "code of the place of birth"},
    {"RAPPR_COMUNE",        781,  28, "place of birth"},
    {"RAPPR_PROV",          809,   2, "its province"},
    {"FLAG_E",              811,   1, "block E (representative's residence): X"},
    {"RAPPR_COM_RES_COD",   812,   4, "municipality code"},
    {"RAPPR_COMUNE_RES",    816,  28, "municipality"},
    {"RAPPR_CAP",           844,   5, "postal code"},
    {"RAPPR_PROV_RES",      849,   2, "province"},
    {"RAPPR_INDIRIZZO",     851,  30, "street and number"},
    {"RAPPR_EMAIL",         881,  50, "e-mail (kept)"},
    {"COD_1393",            931,   1, "operation code 0-3"},
    {"COD_1395",            932,   1, "sending code 0-2"},
    {"NUM_1381",            933,   5, ""},
    {"NUM_1386",            938,   5, ""},
    {"NUM_1391",            943,   2, ""},
    {"TXT_1378",            945,   3, ""},
    {"TXT_1350",            948,  28, ""},
    {"SEDE_INPS",           976,   4, "INPS office of the domicile"},
    {"TXT_1441",            980,   6, ""},
    {"NAZIONE",             986,   3, "nation code, some agents"},
    {"SEDE_INAIL",          989,   5, "INAIL office of the domicile"},
    {"NUM_1535",            994,   9, ""},
    {"NUM_1544",           1003,   2, ""},
    {"NUM_1546",           1005,   6, ""},
    {"TXT_1552",           1011,   4, ""},
    {"NUM_1556",           1015,   3, ""},
    {"NUM_1558",           1018,   3, ""},
    {"FLAG_1568",          1021,   1, "X for some agents"},
};

// PERC-ANA: one payee.
constexpr LayoutField kPercFields[] = {
    // name                column len  what the generator writes
    {"TIPO_REC",              1,   3, "record type PER"},
    {"CF",                    4,  16, "fiscal code; a company's VAT number"},
    {"TIPO_CF_2",            20,   1, "type of the code: 1"},
    {"TIPO_PERS",            21,   1, "0 natural person, 1 other"},
    {"FLAG_124",             22,   1, "X for some payees"},
    {"COGNOME_DENOM",        23,  41, "surname or company name"},
    {"NOME",                 64,  18, "first name"},
    {"PIVA",                 82,  11, "VAT number, professionals and companies"},
    {"DATA_NASC",            93,   8, "date of birth"},
    {"SESSO",               101,   1, "M or F"},
    {"COM_NASC_COD",        102,   4, "code of the place of birth"},
    {"COMUNE_NASC",         106,  28, "place of birth"},
    {"PROV_NASC",           134,   2, "its province, EE abroad"},
    {"FLAG_BLOCCO_A",       136,   1, "block A (residence in Italy): X"},
    {"COM_COD_A",           137,   4, "municipality code"},
    {"COMUNE_A",            141,  28, "municipality"},
    {"PROV_A",              169,   2, "province"},
    {"INDIRIZZO_A",         171,  30, "street and number"},
    {"CAP_A",               201,   5, "postal code"},
    {"FLAG_BLOCCO_B",       206,   1, "block B (resident abroad): X"},
    {"FLAG_B",              207,   1, "X"},
    {"TXT_330",             208,  30, "city abroad"},
    {"STATO_ESTERO",        238,   3, "nation code"},
    {"ID_ESTERO",           241,  22, "foreign tax number (alternative key)"},
    {"TIPO_ID_ESTERO",      263,   1, "its kind: 1"},
    {"TXT_383",             264,   2, ""},
    {"TXT_385",             266,   2, "ISO code of the state"},
    {"TXT_387",             268,  40, "street abroad"},
    {"TXT_427",             308,   4, ""},
    {"NUM_431",             312,   2, ""},
    {"COD_433",             314,   1, ""},
    {"IMP_435",             315,   5, ""},
    {"FLAG_443",            320,   1, ""},
    {"IMP_444",             321,   5, ""},
    {"COD_452",             326,   2, ""},
    {"NUM_454",             328,   2, ""},
    {"TXT_456",             330,   4, ""},
    {"NUM_462",             334,   8, ""},
    {"FLAG_470",            342,   1, ""},
    {"IMP_471",             343,   5, ""},
    {"FLAG_BLOCCO_C",       348,   1, "block C: X for some payees"},
    {"COD_479",             349,   1, "code 0-2"},
    {"COD_481",             350,   1, "code 0-3"},
    {"NUM_483",             351,   3, "number of days"},
    {"NUM_485",             354,   3, "number of months"},
    {"IMP_487",             357,  12, "amount"},
    {"IMP_495",             369,  12, ""},
    {"IMP_503",             381,  12, ""},
    {"IMP_511",             393,  12, ""},
    {"FLAG_BLOCCO_D",       405,   1, "block D (fiscal domicile): X for some"},
    {"NUM_519",             406,   2, "region code"},
    {"NUM_521",             408,   3, ""},
    {"TXT_524",             411,   2, "province"},
    {"TXT_526",             413,   4, "municipality code"},
    {"EMAIL",               417,  50, "e-mail (kept)"},
};

// CU-AUT: one certification of self-employment income.
constexpr LayoutField kAutFields[] = {
    // name                column len  what the generator writes
    {"TIPO_REC",              1,   3, "record type AUT"},
    {"CF_SOST",               4,  16, "agent's fiscal code (CU-ANA)"},
    {"TIPO_CF_SOST",         20,   1, "its type: 1"},
    {"CF_PERC",              21,  16, "payee's fiscal code (PERC-ANA)"},
    {"TIPO_CF_PERC",         37,   1, "its type: 1"},
    {"ID_ESTERO_PERC",       38,  22, "payee's foreign tax number, if any"},
    {"TIPO_ID_PERC",         60,   1, "its kind"},
    {"NUM_069",              61,   1, "1"},
    {"FLAG_159",             62,   1, "X for a few lines"},
    {"NUM_540",              63,   1, "code 0-2"},
    {"TXT_160",              64,  10, "year: 2023"},
    {"DATA_106",             74,   8, "date of payment, 2023"},
    {"NUM_210",              82,   2, "1"},
    {"TXT_831",              84,   4, ""},
    {"TXT_114",              88,   2, "reason code (A, B, M, M2, V)"},
    {"TXT_170",              90,  40, "description of the service"},
    {"TXT_542",             130,   1, ""},
    {"NUM_543",             131,   4, ""},
    {"IMP_212",             135,  12, "gross amount"},
    {"IMP_220",             147,  12, "0"},
    {"IMP_228",             159,  12, "taxable amount"},
    {"IMP_519",             171,  12, "tax withheld (20%)"},
    {"IMP_236",             183,  12, "tax withheld"},
    {"IMP_244",             195,  12, "sums not subject to withholding"},
    {"COD_498",             207,   2, "code of those sums"},
    {"IMP_482",             209,  12, ""},
    {"IMP_252",             221,  12, ""},
    {"IMP_260",             233,  12, ""},
    {"IMP_268",             245,  12, ""},
    {"IMP_076",             257,   5, ""},
    {"COD_276",             262,   1, "code 0-2"},
    {"COD_294",             263,   1, "code 0-2"},
    {"IMP_278",             264,  12, ""},
    {"IMP_286",             276,  12, ""},
    {"IMP_296",             288,  12, ""},
    {"DATA_135",            300,   8, ""},
    {"IMP_511",             308,  12, ""},
    {"NUM_151",             320,   2, ""},
    {"NUM_153",             322,   4, ""},
    {"IMP_837",             326,  12, "expenses refunded, some lines"},
    {"IMP_547",             338,  12, ""},
    {"IMP_555",             350,  12, ""},
    {"IMP_563",             362,  12, ""},
    {"IMP_571",             374,  12, ""},
    {"IMP_579",             386,  12, ""},
    {"IMP_587",             398,  12, ""},
    {"IMP_595",             410,  12, ""},
    {"IMP_603",             422,  12, ""},
    {"IMP_796",             434,  12, ""},
    {"NUM_124",             446,  11, ""},
    {"NUM_611",             457,   4, ""},
    {"NUM_615",             461,   4, ""},
    {"TXT_619",             465,   4, ""},
    {"FLAG_510",            469,   1, ""},
    {"COD_094",             470,   1, "code 0 or 2"},
    {"NUM_537",             471,   3, ""},
    {"COD_096",             474,   1, "code 0-3"},
    {"DATA_143",            475,   8, ""},
    {"NUM_098",             483,   2, ""},
    {"NUM_100",             485,   2, ""},
    {"TXT_374",             487,   1, ""},
    {"TXT_304",             488,   2, ""},
    {"TXT_102",             490,   4, ""},
    {"NUM_306",             494,   2, ""},
    {"NUM_084",             496,   5, ""},
    {"NUM_089",             501,   5, ""},
    {"IMP_308",             506,  12, ""},
    {"IMP_318",             518,  12, ""},
    {"IMP_822",             530,  12, ""},
    {"FLAG_830",            542,   1, ""},
    {"IMP_326",             543,  12, ""},
    {"IMP_334",             555,  12, ""},
    {"IMP_342",             567,   5, ""},
    {"IMP_350",             572,  12, ""},
    {"IMP_358",             584,  12, ""},
    {"IMP_458",             596,  12, ""},
    {"IMP_466",             608,  12, ""},
    {"IMP_716",             620,  12, ""},
    {"NUM_724",             632,   3, ""},
    {"NUM_726",             635,   3, ""},
    {"IMP_728",             638,  12, ""},
    {"NUM_736",             650,   3, ""},
    {"NUM_738",             653,   1, ""},
    {"IMP_739",             654,  12, ""},
    {"IMP_747",             666,  12, ""},
    {"NUM_755",             678,   1, ""},
    {"IMP_756",             679,  12, ""},
    {"IMP_764",             691,  12, ""},
    {"IMP_772",             703,  12, ""},
    {"IMP_780",             715,  12, ""},
    {"IMP_788",             727,  12, ""},
    {"IMP_623",             739,  12, ""},
    {"IMP_812",             751,  12, ""},
    {"IMP_631",             763,  12, ""},
    {"IMP_639",             775,  12, ""},
    {"IMP_366",             787,  12, ""},
    {"IMP_500",             799,  12, ""},
    {"IMP_377",             811,  12, ""},
    {"COD_375",             823,   1, "code 0-1"},
    {"TXT_385",             824,  72, ""},
    {"IMP_649",             896,  12, ""},
    {"COD_657",             908,   1, "code 0-1"},
    {"FLAG_667",            909,   1, ""},
    {"IMP_659",             910,  12, ""},
    {"IMP_116",             922,   5, ""},
    {"IMP_668",             927,  12, ""},
    {"IMP_676",             939,  12, ""},
    {"NUM_684",             951,   8, ""},
    {"NUM_692",             959,   8, ""},
    {"FLAG_700",            967,   1, ""},
    {"NUM_701",             968,   3, ""},
};

// CU-PRO: one certification of commissions.
constexpr LayoutField kProFields[] = {
    // name                column len  what the generator writes
    {"TIPO_REC",              1,   3, "record type PRO"},
    {"CF_SOST",               4,  16, "agent's fiscal code (CU-ANA)"},
    {"TIPO_CF_SOST",         20,   1, "its type: 1"},
    {"CF_PERC",              21,  16, "payee's fiscal code (PERC-ANA)"},
    {"TIPO_CF_PERC",         37,   1, "its type: 1"},
    {"ID_ESTERO_PERC",       38,  22, "payee's foreign tax number, if any"},
    {"TIPO_ID_PERC",         60,   1, "its kind"},
    {"NUM_069",              61,   1, "1"},
    {"TXT_160",              62,  10, "year: 2023"},
    {"DATA_106",             72,   8, "date of payment, 2023"},
    {"TXT_114",              80,   2, "reason code (Q, R, S, T, U)"},
    {"TXT_170",              82,  40, "description"},
    {"IMP_244",             122,  12, "gross commissions"},
    {"IMP_474",             134,  12, "part not subject to withholding"},
    {"IMP_861",             146,  12, "tax withheld (23% of the rest)"},
    {"COD_498",             158,   2, "code 0-30"},
    {"IMP_490",             160,  12, "0"},
    {"IMP_268",             172,  12, "0"},
    {"IMP_076",             184,   5, ""},
    {"COD_276",             189,   1, "code 0-2"},
    {"COD_294",             190,   1, "code 0-2"},
    {"IMP_278",             191,  12, ""},
    {"IMP_286",             203,  12, ""},
    {"IMP_296",             215,  12, ""},
    {"DATA_135",            227,   8, ""},
    {"IMP_511",             235,  12, ""},
    {"NUM_151",             247,   2, ""},
    {"NUM_153",             249,   4, ""},
    {"IMP_796",             253,  12, ""},
    {"IMP_804",             265,  12, ""},
    {"FLAG_510",            277,   1, ""},
    {"COD_094",             278,   1, "code 0 or 2"},
    {"NUM_537",             279,   3, ""},
    {"COD_096",             282,   1, "code 0-3"},
    {"DATA_143",            283,   8, ""},
    {"NUM_098",             291,   2, ""},
    {"NUM_100",             293,   2, ""},
    {"TXT_374",             295,   1, ""},
    {"TXT_304",             296,   2, ""},
    {"TXT_102",             298,   4, ""},
    {"NUM_306",             302,   2, ""},
    {"NUM_084",             304,   5, ""},
    {"NUM_089",             309,   5, ""},
    {"IMP_308",             314,  12, ""},
    {"IMP_318",             326,  12, ""},
    {"IMP_822",             338,  12, ""},
    {"FLAG_830",            350,   1, ""},
    {"IMP_334",             351,  12, ""},
    {"IMP_342",             363,   5, ""},
    {"IMP_350",             368,  12, ""},
    {"IMP_358",             380,  12, ""},
    {"IMP_458",             392,  12, ""},
    {"IMP_466",             404,  12, ""},
    {"IMP_527",             416,  12, ""},
    {"IMP_623",             428,  12, ""},
    {"IMP_631",             440,  12, ""},
    {"IMP_366",             452,  12, ""},
    {"IMP_500",             464,  12, ""},
    {"IMP_377",             476,  12, ""},
    {"COD_375",             488,   1, "code 0-1"},
    {"TXT_385",             489,  72, ""},
    {"COD_657",             561,   1, "code 0-1"},
    {"FLAG_667",            562,   1, ""},
    {"IMP_659",             563,  12, ""},
    {"IMP_116",             575,   5, ""},
    {"IMP_668",             580,  12, ""},
    {"IMP_676",             592,  12, ""},
    {"NUM_684",             604,   8, ""},
    {"NUM_692",             612,   8, ""},
    {"FLAG_700",            620,   1, ""},
    {"NUM_701",             621,   3, ""},
};

}  // namespace

// fields is kept as a span, a view over the table, so the table must outlive the layout; the
// tables here are static constants, and so are the addresses stored in by_name_.
InputLayout::InputLayout(std::string_view file_name, std::string_view record_type, int record_length,
                         std::span<const LayoutField> fields)
    : file_name_(file_name), record_type_(record_type), record_length_(record_length), fields_(fields) {
  // Each field is indexed by its name for Find; the index holds pointers into the table, not
  // copies of the fields.
  for (const LayoutField& f : fields_) by_name_.emplace(f.name, &f);
}

// Returns the field of that name, or nullptr when the layout has none; RecordLine and the tests
// rely on the null to report unknown names instead of writing anywhere.
const LayoutField* InputLayout::Find(std::string_view name) const {
  auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : found->second;
}

// Built on the first call and kept for the program's life, so the references and pointers handed
// out stay valid. 1021 is where the last field, FLAG_1568 at column 1021 with length 1, ends.
const InputLayout& AnaLayout() {
  static const InputLayout layout("CU-ANA", "ANA", 1021, kAnaFields);
  return layout;
}

// 466 is where EMAIL ends: column 417 plus 50 characters, less one.
const InputLayout& PercLayout() {
  static const InputLayout layout("PERC-ANA", "PER", 466, kPercFields);
  return layout;
}

// 970 is where NUM_701 ends: column 968, length 3.
const InputLayout& AutLayout() {
  static const InputLayout layout("CU-AUT", "AUT", 970, kAutFields);
  return layout;
}

// 623 is where NUM_701 ends: column 621, length 3.
const InputLayout& ProLayout() {
  static const InputLayout layout("CU-PRO", "PRO", 623, kProFields);
  return layout;
}

// Import order: agents, payees, income, commissions. GenerationReport's lines and bytes and the
// tests' table numbers 801 to 804 follow this order, so it must not change on its own.
std::span<const InputLayout* const> AllLayouts() {
  static const InputLayout* const layouts[] = {&AnaLayout(), &PercLayout(), &AutLayout(), &ProLayout()};
  return layouts;
}

// The text starts as record_length spaces, so every field left unset is blank and the line has its
// full length before any Set.
RecordLine::RecordLine(const InputLayout& layout)
    : layout_(layout), text_(static_cast<size_t>(layout.record_length()), ' ') {
  // TIPO_REC, columns 1 to 3, receives the record type, e.g. "PRO"; a record type that did not fit
  // would be refused like any other value.
  Set("TIPO_REC", layout.record_type());
}

// Shared check of Set and SetRight: returns the field when the value fits, otherwise nullptr, so
// the caller writes nothing.
const LayoutField* RecordLine::Place(std::string_view field, std::string_view value) {
  const LayoutField* f = layout_.Find(field);
  if (f == nullptr) {
    // Only the first fault is kept, so a later one never hides the one that came first; the line
    // can still be filled after a fault.
    if (fault_.empty()) fault_ = std::string(layout_.file_name()) + ": no field " + std::string(field);
    return nullptr;
  }
  // A value of exactly the field's length fits; an empty value fits any field and blanks it.
  if (value.size() > static_cast<size_t>(f->length)) {
    if (fault_.empty()) {
      // For "QQQ" into CU-PRO's TXT_114 the text reads: CU-PRO: "QQQ" is longer than TXT_114 (2).
      fault_ = std::string(layout_.file_name()) + ": \"" + std::string(value) + "\" is longer than " +
               std::string(field) + " (" + std::to_string(f->length) + ")";
    }
    return nullptr;
  }
  // The field returned points into the static table, so it stays valid after Place returns.
  return f;
}

// Writes a value left-justified into the named field. An unknown field or a value too long leaves
// the line as it was and sets fault().
void RecordLine::Set(std::string_view field, std::string_view value) {
  const LayoutField* f = Place(field, value);
  // Place has already recorded the reason in fault().
  if (f == nullptr) return;
  // The value, then spaces up to the field's length, so "Q" in TXT_114 becomes "Q " at indexes 79
  // and 80. The replacement is exactly length characters, so the line never changes size.
  text_.replace(static_cast<size_t>(f->column - 1), static_cast<size_t>(f->length),
                std::string(value) + std::string(static_cast<size_t>(f->length) - value.size(), ' '));
}

// Like Set, but the value is aligned to the right end of the field.
void RecordLine::SetRight(std::string_view field, std::string_view value) {
  const LayoutField* f = Place(field, value);
  if (f == nullptr) return;
  // Spaces first, then the value, so "3" in CU-PRO's COD_498 becomes " 3" at indexes 157 and 158;
  // a value of full length fills the field as it is.
  text_.replace(static_cast<size_t>(f->column - 1), static_cast<size_t>(f->length),
                std::string(static_cast<size_t>(f->length) - value.size(), ' ') + std::string(value));
}

}  // namespace zefora::gen
