/*
 * Keeps the generator's fixed draw tables as constexpr arrays in an anonymous namespace and hands
 * each one out through a free function that returns a span over it. Nothing is computed or
 * allocated: every span points into static storage, so it stays valid for the whole run and each
 * call returns the same view. The foreign-state rows hold spans into the per-country name arrays
 * defined just before them. Letters outside ASCII are written as hex escapes, so each is a single
 * CP1252 byte in the literal rather than a multi-byte UTF-8 sequence.
 */
#include "gen_input/italian_data.h"

namespace zefora::gen {
namespace {

using sv = std::string_view;

// Male and female first names are kept in separate tables, handed out by MaleNames and
// FemaleNames.
constexpr sv kMaleNames[] = {
    "Marco",    "Luca",     "Giuseppe", "Giovanni", "Francesco", "Antonio",  "Alessandro", "Andrea",
    "Matteo",   "Lorenzo",  "Stefano",  "Paolo",    "Roberto",   "Davide",   "Simone",     "Federico",
    "Riccardo", "Fabio",    "Massimo",  "Claudio",  "Enrico",    "Salvatore", "Vincenzo",  "Carlo",
    "Pietro",   "Emanuele", "Gabriele", "Tommaso",  "Christian", "Niccol\xF2", "Mattia",   "Daniele",
};

constexpr sv kFemaleNames[] = {
    "Giulia",   "Francesca", "Chiara", "Sara",   "Martina", "Valentina", "Alessandra", "Elena",
    "Laura",    "Silvia",    "Federica", "Anna", "Maria",   "Paola",     "Roberta",    "Elisa",
    "Ilaria",   "Giorgia",   "Marta",  "Beatrice", "Cristina", "Serena", "Monica",     "Barbara",
    "Lucia",    "Rosa",      "Caterina", "Noemi", "Benedetta", "Annalisa", "Emma",     "Aurora",
};

// Entries are not letters only: several have a space or an apostrophe ("De Luca", "D'Angelo",
// "Dell'Acqua"), and some end in an escaped accented byte, so code that builds other text from a
// surname meets these characters.
constexpr sv kSurnames[] = {
    "Rossi",     "Russo",     "Ferrari",   "Esposito",  "Bianchi",   "Romano",    "Colombo",    "Ricci",
    "Marino",    "Greco",     "Bruno",     "Gallo",     "Conti",     "De Luca",   "Mancini",    "Costa",
    "Giordano",  "Rizzo",     "Lombardi",  "Moretti",   "Barbieri",  "Fontana",   "Santoro",    "Mariani",
    "Rinaldi",   "Caruso",    "Ferrara",   "Galli",     "Martini",   "Leone",     "Longo",      "Gentile",
    "Martinelli", "Vitale",   "Lombardo",  "Serra",     "Coppola",   "De Santis", "D'Angelo",   "Marchetti",
    "Parisi",    "Villa",     "Conte",     "Ferraro",   "Ferri",     "Fabbri",    "Bianco",     "Marini",
    "Grasso",    "Valentini", "Messina",   "Sala",      "De Rosa",   "Gatti",     "Pellegrini", "Palumbo",
    "Sanna",     "Farina",    "Rizzi",     "Monti",     "Cattaneo",  "Morelli",   "Amato",      "Silvestri",
    "Mazza",     "Testa",     "Grassi",    "Carbone",   "Giuliani",  "Benedetti", "Barone",     "Caputo",
    "Montanari", "Guerra",    "Palmieri",  "Bernardi",  "Fiore",     "De Angelis", "Ferretti",  "Bellini",
    "Basile",    "Riva",      "Donati",    "Piras",     "Battaglia", "Sartori",   "Neri",       "Milani",
    "Pagano",    "Sorrentino", "D'Amico",  "Orlando",   "Negri",     "Dell'Acqua", "La Rosa",   "Lo Russo",
    "Nicol\xF2", "Bonf\xE0",  "Cal\xEC",   "Zan\xE8",
};

// Offices and postal codes are those of the demo's reference data.
constexpr Municipality kMunicipalities[] = {
    // name       code    prov first  n  phone region office INPS  INAIL
    {"Roma",      "H501", "RM", 118, 82, "06",   "12", "058", "7001", "91100"},
    {"Milano",    "F205", "MI", 20121, 42, "02", "03", "015", "1300", "11100"},
    {"Torino",    "L219", "TO", 10121, 36, "011", "01", "001", "1200", "12100"},
    {"Napoli",    "F839", "NA", 80121, 27, "081", "15", "063", "5100", "41100"},
    {"Bologna",   "A944", "BO", 40121, 21, "051", "08", "037", "3100", "21100"},
    {"Firenze",   "D612", "FI", 50121, 25, "055", "09", "048", "4900", "30100"},
    {"Genova",    "D969", "GE", 16121, 47, "010", "07", "010", "1500", "13100"},
    {"Palermo",   "G273", "PA", 90121, 31, "091", "19", "082", "8100", "61100"},
    {"Venezia",   "L736", "VE", 30121, 56, "041", "05", "027", "2700", "22100"},
    {"Verona",    "L781", "VR", 37121, 22, "045", "05", "023", "2800", "23100"},
    {"Bari",      "A662", "BA", 70121, 12, "080", "16", "072", "6100", "51100"},
    {"Catania",   "C351", "CT", 95121, 11, "095", "19", "087", "8300", "62100"},
    {"Padova",    "G224", "PD", 35121, 23, "049", "05", "028", "2600", "24100"},
    {"Trieste",   "L424", "TS", 34121, 31, "040", "06", "032", "2900", "25100"},
    {"Brescia",   "B157", "BS", 25121, 16, "030", "03", "017", "1700", "14100"},
    {"Parma",     "G337", "PR", 43121, 6, "0521", "08", "034", "3300", "26100"},
    {"Perugia",   "G478", "PG", 6121, 15, "075", "10", "054", "4700", "32100"},
    {"Cagliari",  "B354", "CA", 9121, 14, "070", "20", "092", "9100", "71100"},
    {"Ancona",    "A271", "AN", 60121, 11, "071", "11", "042", "4500", "33100"},
    {"Salerno",   "H703", "SA", 84121, 15, "089", "15", "065", "5300", "42100"},
    {"Lecce",     "E506", "LE", 73100, 1, "0832", "16", "075", "6500", "52100"},
    {"Trento",    "L378", "TN", 38121, 3, "0461", "04", "022", "2200", "27100"},
};

// These per-country arrays must come before kForeignStates, because its constexpr rows take spans
// of them and a constexpr initializer can only refer to what is already declared.
constexpr sv kGermanSurnames[] = {"M\xFCller", "Schmidt", "Schneider", "Fischer", "Weber", "Wagner"};
constexpr sv kGermanMale[] = {"Hans", "Klaus", "J\xFCrgen", "Stefan"};
constexpr sv kGermanFemale[] = {"Anna", "Petra", "Sabine", "Ute"};
constexpr sv kFrenchSurnames[] = {"Dubois", "Martin", "Bernard", "Lef\xE8vre", "Moreau"};
constexpr sv kFrenchMale[] = {"Jean", "Pierre", "Fran\xE7ois", "Luc"};
constexpr sv kFrenchFemale[] = {"Marie", "Claire", "H\xE9l\xE8ne", "Sophie"};
// The literal is split after the escape because a hex escape runs on through every following hex
// digit: written in one piece, the trailing a would be read as part of the escape and the byte
// would change.
constexpr sv kSpanishSurnames[] = {"Garc\xED" "a", "Fern\xE1ndez", "L\xF3pez", "Mart\xEDnez", "S\xE1nchez"};
constexpr sv kSpanishMale[] = {"Carlos", "Javier", "Jos\xE9", "Miguel"};
// Split for the same reason: a following a would otherwise extend the hex escape.
constexpr sv kSpanishFemale[] = {"Luc\xED" "a", "Carmen", "Isabel", "Pilar"};
constexpr sv kSwissSurnames[] = {"Keller", "Meier", "Brunner", "Baumann"};
constexpr sv kSwissMale[] = {"Urs", "Beat", "Reto"};
constexpr sv kSwissFemale[] = {"Ursula", "Regula", "Corinne"};
constexpr sv kBritishSurnames[] = {"Smith", "Jones", "Taylor", "Brown", "Wilson"};
constexpr sv kBritishMale[] = {"John", "David", "James", "Oliver"};
constexpr sv kBritishFemale[] = {"Emily", "Sarah", "Charlotte", "Jane"};
constexpr sv kAmericanSurnames[] = {"Johnson", "Miller", "Davis", "Anderson"};
constexpr sv kAmericanMale[] = {"Michael", "Robert", "William"};
constexpr sv kAmericanFemale[] = {"Jennifer", "Linda", "Susan"};
constexpr sv kAlbanianSurnames[] = {"Hoxha", "Kola", "Shehu", "Dervishi"};
constexpr sv kAlbanianMale[] = {"Arben", "Ilir", "Gentian"};
constexpr sv kAlbanianFemale[] = {"Elira", "Anila", "Blerina"};
constexpr sv kGreekSurnames[] = {"Papadopoulos", "Nikolaidis", "Georgiou", "Pappas"};
constexpr sv kGreekMale[] = {"Giorgos", "Nikos", "Dimitris"};
constexpr sv kGreekFemale[] = {"Eleni", "Maria", "Katerina"};

// Each row's spans point at that country's own name arrays, so a foreign person's names come from
// their country. Leopoldstraße is split like the Spanish names, since e is also a hex digit. For
// Germania, tax_id_digits is 9, so a tax number of that state has 9 digits after "DE".
constexpr ForeignState kForeignStates[] = {
    {"Germania", "Z112", "094", "DE", "M\xFCnchen", "Leopoldstra\xDF" "e", 9, kGermanSurnames, kGermanMale,
     kGermanFemale},
    {"Francia", "Z110", "029", "FR", "Lyon", "Rue de la R\xE9publique", 11, kFrenchSurnames, kFrenchMale,
     kFrenchFemale},
    {"Spagna", "Z131", "067", "ES", "Barcelona", "Carrer de Balmes", 8, kSpanishSurnames, kSpanishMale,
     kSpanishFemale},
    {"Svizzera", "Z133", "071", "CH", "Lugano", "Via Nassa", 9, kSwissSurnames, kSwissMale, kSwissFemale},
    {"Regno Unito", "Z114", "031", "GB", "London", "Baker Street", 10, kBritishSurnames, kBritishMale,
     kBritishFemale},
    {"Stati Uniti d'America", "Z404", "069", "US", "New York", "Madison Avenue", 9, kAmericanSurnames, kAmericanMale,
     kAmericanFemale},
    {"Albania", "Z100", "002", "AL", "Tirana", "Rruga e Kavaj\xEBs", 9, kAlbanianSurnames, kAlbanianMale,
     kAlbanianFemale},
    {"Grecia", "Z115", "032", "GR", "Atene", "Odos Ermou", 9, kGreekSurnames, kGreekMale, kGreekFemale},
};

// Street names only, each with its own prefix (Via, Corso, Piazza, Largo, Vicolo, Viale). Some
// contain an apostrophe or an escaped byte.
constexpr sv kStreets[] = {
    "Via Roma",           "Via Garibaldi",        "Via Giuseppe Mazzini",    "Corso Vittorio Emanuele II",
    "Via Dante Alighieri", "Piazza della Repubblica", "Via Cavour",           "Via XX Settembre",
    "Via Alessandro Manzoni", "Via Giuseppe Verdi", "Corso Italia",           "Via dei Mille",
    "Via Giacomo Matteotti", "Via Antonio Gramsci", "Viale Europa",          "Via San Francesco",
    "Via della Libert\xE0", "Via Nazionale",        "Largo Augusto",          "Via Guglielmo Marconi",
    "Viale dei Pini",     "Via Papa Giovanni XXIII", "Via Trieste",           "Piazza Garibaldi",
    "Vicolo del Pozzo",   "Via dell'Industria",   "Via delle Rose",         "Corso Cavour",
};

// Activity codes are not unique: Edilizia and Costruzioni both carry 412000, so a code does not
// identify one sector word.
constexpr Sector kSectors[] = {
    {"Edilizia", "412000"},     {"Costruzioni", "412000"}, {"Informatica", "620100"}, {"Trasporti", "494100"},
    {"Consulenze", "702209"},   {"Ingegneria", "711210"},  {"Ristorazione", "561011"}, {"Distribuzione", "469000"},
    {"Alimentari", "107110"},   {"Meccanica", "256200"},   {"Arredamenti", "310900"}, {"Tipografia", "181200"},
    {"Immobiliare", "682001"},
};

// Nature codes repeat: S.r.l. and S.r.l.s. both map to "2", so the suffix, not the code, tells the
// forms apart.
constexpr LegalForm kLegalForms[] = {
    {"S.r.l.", "2"}, {"S.p.A.", "3"}, {"S.n.c.", "17"}, {"S.a.s.", "19"}, {"S.r.l.s.", "2"}, {"Soc. Coop.", "4"},
};

// Pairs an activity code with the service text of an invoice. These codes are separate from the
// company sectors above, though 711210 appears in both tables.
constexpr Profession kProfessions[] = {
    {"691010", "Assistenza legale"},           {"692011", "Consulenza fiscale"},
    {"711210", "Progettazione tecnica"},       {"711100", "Progettazione architettonica"},
    {"862100", "Prestazione medica"},          {"620200", "Consulenza informatica"},
    {"743000", "Traduzione di documenti"},     {"741021", "Progetto grafico"},
};

// Bare domain names, without an @ or any user part.
constexpr sv kMailProviders[] = {"gmail.com", "libero.it", "pec.it", "alice.it", "tiscali.it", "outlook.it"};

}  // namespace

// Every table here is non-empty, and the returned spans view static constexpr arrays, so holding
// one beyond the call is fine.
std::span<const std::string_view> MaleNames() { return kMaleNames; }
std::span<const std::string_view> FemaleNames() { return kFemaleNames; }
std::span<const std::string_view> Surnames() { return kSurnames; }
// Postal codes are stored as an int start and a count, so leading zeros are not kept. Milano's
// 20121 with 42 spans 20121 to 20162, Roma's 118 with 82 spans 118 to 199, and Lecce's count of 1
// gives only 73100.
std::span<const Municipality> Municipalities() { return kMunicipalities; }
// The name spans inside each row also point into static arrays, so a ForeignState copied out of
// this span stays usable.
std::span<const ForeignState> ForeignStates() { return kForeignStates; }
std::span<const std::string_view> Streets() { return kStreets; }
std::span<const Sector> Sectors() { return kSectors; }
std::span<const LegalForm> LegalForms() { return kLegalForms; }
std::span<const Profession> Professions() { return kProfessions; }
std::span<const std::string_view> MailProviders() { return kMailProviders; }

}  // namespace zefora::gen
