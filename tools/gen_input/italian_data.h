// The material the generator draws its people, companies and places from:
// Italian first names and surnames, municipalities with their cadastral
// codes, foreign states, streets, company sectors and legal forms. Texts are
// CP1252, as the input files are.
//
// The INPS and INAIL office codes of the municipalities, and the nation
// codes of the foreign states, are rows of the demo's reference database
// (demo/reference/reference.sql), so that the import finds their
// descriptions.
#pragma once

#include <span>
#include <string_view>

namespace zefora::gen {

struct Municipality {
  std::string_view name;
  std::string_view belfiore;      // cadastral code, 4 characters
  std::string_view province;      // 2 letters
  int first_cap;                  // postal codes first_cap .. first_cap + cap_count - 1
  int cap_count;
  std::string_view phone_prefix;  // "06"
  std::string_view region;        // ISTAT region code, 2 digits
  std::string_view tax_office;    // office digits 8-10 of a VAT number given there
  std::string_view inps_office;   // 4 digits
  std::string_view inail_office;  // 5 digits
};

struct ForeignState {
  std::string_view name;        // Italian name, as a place of birth
  std::string_view belfiore;    // "Z112"
  std::string_view nation;      // nation code of the reference table, 3 digits
  std::string_view iso;         // 2 letters
  std::string_view city;
  std::string_view street;
  int tax_id_digits;            // digits of a tax number of the state, after the ISO code
  std::span<const std::string_view> surnames;
  std::span<const std::string_view> male_names;
  std::span<const std::string_view> female_names;
};

struct Sector {
  std::string_view word;   // "Edilizia"
  std::string_view ateco;  // activity code, 6 digits
};

// A profession of a natural person who is agent or payee.
struct Profession {
  std::string_view ateco;    // activity code, 6 digits
  std::string_view service;  // what an invoice of it says
};

struct LegalForm {
  std::string_view suffix;  // "S.r.l."
  std::string_view nature;  // legal-nature code of the agent record (1-59)
};

std::span<const std::string_view> MaleNames();
std::span<const std::string_view> FemaleNames();
std::span<const std::string_view> Surnames();
std::span<const Municipality> Municipalities();
std::span<const ForeignState> ForeignStates();
std::span<const std::string_view> Streets();
std::span<const Sector> Sectors();
std::span<const LegalForm> LegalForms();
std::span<const Profession> Professions();
std::span<const std::string_view> MailProviders();

}  // namespace zefora::gen
