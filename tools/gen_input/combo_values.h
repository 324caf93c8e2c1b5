// The values the generator writes into input fields whose archive field has
// a value list (the demo procedure's CMB_CER.XML): every value here is in
// that list, so the import stores it as it stands instead of replacing it by
// the list's first value. ComboFields() ties each set to its archive field
// for the test that holds them to the catalogue.
#pragma once

#include <span>
#include <string_view>

namespace zefora::gen::combo {

using sv = std::string_view;

inline constexpr sv kPersonKinds[] = {"0", "1"};  // 0 natural person, 1 other
inline constexpr sv kSexes[] = {"M", "F"};
inline constexpr sv kStates[] = {"1"};
// Legal-nature codes of the legal forms (LegalForms()) and of a professional
// association ("12").
inline constexpr sv kLegalNatures[] = {"2", "3", "4", "12", "17", "19"};
inline constexpr sv kRepresentativeOffices[] = {"1", "2"};
inline constexpr sv kOperationCodes[] = {"0", "1"};
inline constexpr sv kSendingCodes[] = {"0", "1", "2"};
inline constexpr sv kBlockCFirstCodes[] = {"0", "1", "2"};
inline constexpr sv kBlockCSecondCodes[] = {"0", "1", "2", "3"};
// Codes of the sums not subject to withholding (self-employment income).
inline constexpr sv kOtherSumsCodes[] = {"1", "2", "5", "6", "7"};
inline constexpr sv kCommissionCodes[] = {"1", "2", "3"};
inline constexpr sv kCodes012[] = {"0", "1", "2"};
inline constexpr sv kCodes02[] = {"0", "2"};
inline constexpr sv kCodes0123[] = {"0", "1", "2", "3"};
inline constexpr sv kCodes01[] = {"0", "1"};

// How the import turns the input text into the value it checks.
enum class Form {
  kInteger,         // the numeric value, rounded to an integer
  kText,            // the text, blank-padded to the archive field
  kRightJustified,  // the numeric value right-justified in the archive field
};

struct ComboField {
  sv file;             // "CU-ANA"
  sv field;            // field of the input layout
  int table;           // archive table of the value list (Ilin)
  int ip;              // its field number (Ip)
  int archive_length;  // bytes of the archive field
  Form form;
  std::span<const sv> values;
};

inline constexpr ComboField kComboFields[] = {
    {"CU-ANA", "TIPO_PERS", 1, 10, 2, Form::kInteger, kPersonKinds},
    {"CU-ANA", "SESSO", 1, 66, 1, Form::kText, kSexes},
    {"CU-ANA", "STATO", 1, 98, 1, Form::kText, kStates},
    {"CU-ANA", "NATURA_GIUR", 1, 99, 2, Form::kRightJustified, kLegalNatures},
    {"CU-ANA", "RAPPR_CARICA", 1, 115, 2, Form::kInteger, kRepresentativeOffices},
    {"CU-ANA", "RAPPR_SESSO", 1, 108, 1, Form::kText, kSexes},
    {"CU-ANA", "COD_1393", 1, 142, 2, Form::kInteger, kOperationCodes},
    {"CU-ANA", "COD_1395", 1, 143, 2, Form::kInteger, kSendingCodes},
    {"PERC-ANA", "TIPO_PERS", 4, 13, 2, Form::kInteger, kPersonKinds},
    {"PERC-ANA", "SESSO", 4, 20, 1, Form::kText, kSexes},
    {"PERC-ANA", "COD_479", 4, 50, 2, Form::kInteger, kBlockCFirstCodes},
    {"PERC-ANA", "COD_481", 4, 51, 2, Form::kInteger, kBlockCSecondCodes},
    {"CU-AUT", "COD_498", 26, 66, 2, Form::kInteger, kOtherSumsCodes},
    {"CU-AUT", "COD_276", 26, 40, 2, Form::kInteger, kCodes012},
    {"CU-AUT", "COD_294", 26, 43, 2, Form::kInteger, kCodes012},
    {"CU-AUT", "COD_094", 26, 14, 2, Form::kInteger, kCodes02},
    {"CU-AUT", "COD_096", 26, 15, 2, Form::kInteger, kCodes0123},
    {"CU-AUT", "COD_375", 26, 57, 2, Form::kInteger, kCodes01},
    {"CU-AUT", "COD_657", 26, 95, 2, Form::kInteger, kCodes01},
    {"CU-PRO", "COD_498", 23, 66, 2, Form::kInteger, kCommissionCodes},
    {"CU-PRO", "COD_276", 23, 40, 2, Form::kInteger, kCodes012},
    {"CU-PRO", "COD_294", 23, 43, 2, Form::kInteger, kCodes012},
    {"CU-PRO", "COD_094", 23, 14, 2, Form::kInteger, kCodes02},
    {"CU-PRO", "COD_096", 23, 15, 2, Form::kInteger, kCodes0123},
    {"CU-PRO", "COD_375", 23, 57, 2, Form::kInteger, kCodes01},
    {"CU-PRO", "COD_657", 23, 95, 2, Form::kInteger, kCodes01},
};

}  // namespace zefora::gen::combo
