// The archive catalogue of a procedure: its files, keys, key segments,
// tables and combo fields, read from the XML files FIL_, IND_, TAB_ and CMB_
// of each procedure code in the procedure folder.
//
// The run loads "CER" and then "IMP" into the same arrays. A load works on a
// copy and puts it in place only when every file was read: a catalogue that
// failed to load is never used, and its failure ends the program (a message
// box with the error icon, then ExitProgram).
//
// The lookups by table number and by index report message 90042 (the list's
// label and the number) when the number is out of range, and answer 0, False
// or an empty text; the caller goes on with that value.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "env/messages.h"
#include "env/program_exit.h"
#include "platform/host.h"

namespace zefora {

// One archive file (a FILE of the FIL file). Fixed-width texts are padded
// with spaces; an entry never loaded holds zeros and blanks.
struct DesFile {
  std::string ID = std::string(3, ' ');
  int16_t DB = 0;
  std::string NAME = std::string(12, ' ');
  char COMP = ' ';
  char VAR = ' ';
  int16_t KEY = 0;
  int16_t PAGE = 0;
  int16_t RECLEN = 0;
  int16_t FIXLEN = 0;
  int16_t NumSeg = 0;  // SEG elements of all keys of the file in the IND file
  std::string PATH = std::string(3, ' ');
  int16_t OPEN = 0;
  char MINV = '\0';  // the character with the attribute's code
  char ACTV = '\0';
  bool CHKV = false;
  std::string YEAR_DB = std::string(4, ' ');
  std::string PREFIX_TAB = std::string(3, ' ');
};

// One key: code = file ID (3) + key ID (2) + "00".
struct DesKey {
  std::string Code = std::string(7, ' ');
  int16_t NumSeg = 0;
  int16_t LenKey = 0;  // sum of the segments' LEN
};

// One key segment: code = file ID (3) + key ID (2) + segment ID (2).
struct DesSeg {
  std::string Code = std::string(7, ' ');
  int16_t POS = 0;   // 1-based position in the record
  int16_t LEN = 0;
  int16_t ATTR = 0;  // flag 32: case-insensitive segment
  int16_t TYPE = 0;  // 0: text
};

// One table (a TAB of the TAB file).
struct DesTab {
  int16_t FILE = 0;
  int16_t DB = 0;
  int16_t PADRE = 0;
  int16_t LEN = 0;
  std::string DEF = std::string(2, ' ');  // key flags, read as a number
  int16_t MAXMOV = 0;
  char TXT = ' ';
  int16_t T_MEMO = 0;
  char SKIPCMBVALUE = ' ';
  std::string ID_RACC;  // empty when the catalogue gives none
};

// One combo field: key = table number (3) + field number Ip (3).
struct DesCombo {
  std::string Key = std::string(6, ' ');
  std::string FieldName = std::string(20, ' ');
  std::string DescrField = std::string(40, ' ');
  std::string DescrTable = std::string(40, ' ');
  int16_t FieldType = 0;
  char DisableCheck = ' ';    // '0': values are checked
  std::vector<std::string> Values;  // in record form, the first at index 0
};

// Everything one or more loads have read. Every array keeps an empty entry
// 0; g_aDesFile and g_aTree are indexed by file index and table number,
// g_aDesKey and g_aDesSeg hold the keys and segments in document order,
// g_aDesCombo the combos sorted by key from entry 1 on.
struct CatalogueData {
  std::vector<DesFile> g_aDesFile = std::vector<DesFile>(1);
  std::vector<DesKey> g_aDesKey = std::vector<DesKey>(1);
  std::vector<DesSeg> g_aDesSeg = std::vector<DesSeg>(1);
  std::vector<DesTab> g_aTree = std::vector<DesTab>(1);
  std::vector<DesCombo> g_aDesCombo = std::vector<DesCombo>(1);
  // First entry of each key and segment code (codes compared as 7 bytes).
  std::unordered_map<std::string, int> key_by_code;
  std::unordered_map<std::string, int> seg_by_code;
  bool CatalogueLoaded = false;
};

class Catalogue {
 public:
  // Called after a load has been put in place, with the new upper bound of
  // g_aDesFile and whether it was the first load (the open-file list of the
  // record access then starts empty; later loads only grow it).
  using FilesResized = std::function<void(int16_t upper_bound, bool first_load)>;

  Catalogue(Host* host, MessageService* messages, ProgramExit* program_exit);

  // Loads the catalogue of procedure code `code` from the folder
  // F = drive + proc_folder + "\" (`proc_folder` is the procedure folder
  // without its drive; no drive means the current drive), then the message
  // file F + "MESSAGGI.XML". False when the program was ended.
  bool LoadCatalogue(std::string_view code, std::string_view proc_folder, std::string_view drive = "");

  void set_files_resized(FilesResized hook) { files_resized_ = std::move(hook); }

  const CatalogueData& data() const { return data_; }

  // Upper bounds of g_aDesFile, g_aDesKey, g_aDesSeg and g_aTree.
  int16_t GetNumDesFile() const { return UpperBound(data_.g_aDesFile); }
  int16_t GetNumDesKey() const { return UpperBound(data_.g_aDesKey); }
  int16_t GetNumDesSeg() const { return UpperBound(data_.g_aDesSeg); }
  int16_t GetNumDesTab() const { return UpperBound(data_.g_aTree); }

  // Copy an entry into the current record; out of range: 90042 and the
  // current record stays as it was.
  void LoadDesFile(int index);
  void LoadDesKey(int index);
  void LoadDesSeg(int index);
  const DesFile& DesFileCorrente() const { return des_file_corrente_; }
  const DesKey& DesKeyCorrente() const { return des_key_corrente_; }
  const DesSeg& DesSegCorrente() const { return des_seg_corrente_; }

  // Lookups by table number (90042 when out of range).
  int16_t NrTabIdx(int table);             // FILE
  std::string SkipCmbValue(int table);     // SKIPCMBVALUE, empty on error
  bool TabMov(int table);                  // DEF has flag 4 or 8
  bool TabTxt(int table);                  // TXT is "Y" (any case)
  bool TabDefFlag8(int table);             // DEF has flag 8
  int16_t NrTabLen(int table);             // LEN
  int16_t GetPadre(int table);             // PADRE
  int16_t GetFlagKey(int table);           // DEF as a number

  // Index in g_aDesKey / g_aDesSeg of the first entry with that 7-character
  // code; 0 when there is none.
  int FindDesKey(std::string_view code) const;
  int FindDesSeg(std::string_view code) const;

 private:
  template <typename T>
  static int16_t UpperBound(const std::vector<T>& v) {
    return static_cast<int16_t>(v.size() - 1);
  }
  // The table entry for a lookup, or nullptr after reporting 90042.
  const DesTab* TreeEntry(int table, const char* label, bool positive_only);
  void ReportBound(const char* label, int index);
  // Shows the load failure and ends the program.
  void FailLoad(const std::string& text);

  Host* host_;
  MessageService* messages_;
  ProgramExit* program_exit_;
  FilesResized files_resized_;
  CatalogueData data_;
  DesFile des_file_corrente_;
  DesKey des_key_corrente_;
  DesSeg des_seg_corrente_;
};

// DEF read as a number (flag 2 custom segment, 4 progressive, 8 see the
// working buffers).
int16_t DefAsNumber(std::string_view def);

}  // namespace zefora
