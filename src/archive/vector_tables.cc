/*
 * Loads, per procedure code, a VET file of 8-byte field records and an ILI file whose 8-byte
 * entries give each table's first record and record count, both little-endian. A later code's VET
 * bytes are appended and its entries shifted past the earlier records; a missing file or a table
 * claimed twice shows an error box and exits through ProgramExit. LoadFieldDesc decodes one record
 * of the current table into campo_corrente_; GetNumCampi and FieldPlaces read the index.
 */
#include "archive/vector_tables.h"

#include <algorithm>

#include "archive/procedure_xml.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/message_boxes.h"

namespace zefora {

namespace {

constexpr const char kBoxTitle[] = "ZEFORA";

// Assembles width bytes lowest first, so bytes 34 12 with width 2 give 0x1234; the caller keeps at
// + width within bytes.
uint32_t LittleEndian(std::string_view bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// The whole file at a Windows path; empty when it is missing or unreadable.
std::string ReadWholeFile(const Host& host, const std::string& windows_path) {
  std::string host_path;
  std::string data;
  // An unmapped path and a failed read both give an empty string, which the loader treats as a
  // missing file.
  if (host.drives == nullptr || host.env == nullptr || !host.drives->ToHostPath(windows_path, &host_path).ok()) {
    return data;
  }
  if (!host.env->ReadFile(host_path, &data).ok()) data.clear();
  return data;
}

}  // namespace

VectorTables::VectorTables(Host* host, ProgramExit* program_exit, CurrentTable* current)
    : host_(host), program_exit_(program_exit), current_(current) {}

void VectorTables::Fail(const std::string& text) {
  if (host_ != nullptr && host_->boxes != nullptr) host_->boxes->Show(text, kBoxTitle, kMbIconError);
  if (program_exit_ != nullptr) program_exit_->ExitProgram();
}

bool VectorTables::LoadVectorTables(std::string_view code, std::string_view drive, std::string_view proc_folder) {
  std::string folder = drive.empty() ? std::string() : ProcedureFolder(*host_, proc_folder, drive);
  std::string vet_path = folder + "VET_" + std::string(code) + ".TAB";
  std::string ili_path = folder + "ILI_" + std::string(code) + ".TAB";

  std::string vet = ReadWholeFile(*host_, vet_path);
  if (vet.empty()) {
    Fail("File " + vet_path + " non trovato");
    return false;
  }
  std::string ili = ReadWholeFile(*host_, ili_path);
  if (ili.empty()) {
    Fail("File " + ili_path + " non trovato");
    return false;
  }

  // Changes go to a copy, so a failure part-way leaves earlier tables as they were.
  VectorTableData fresh = data_;
  size_t offset = fresh.VetLoaded ? fresh.VetData.size() : 0;
  if (fresh.VetLoaded) {
    fresh.VetData.append(vet);
  } else {
    fresh.VetData = std::move(vet);
  }
  for (int table = 1; table <= VectorTableData::kTables; ++table) {
    size_t at = 8 * static_cast<size_t>(table - 1);
    IliEntry entry;
    if (at + 8 <= ili.size()) {
      entry.first = static_cast<int32_t>(LittleEndian(ili, at, 4));
      entry.count = static_cast<int32_t>(LittleEndian(ili, at + 4, 4));
    }
    // The first load takes every entry as is; later loads skip tables left at first 0 and refuse
    // one already set.
    if (!fresh.VetLoaded) {
      fresh.IliIndex[static_cast<size_t>(table)] = entry;
      continue;
    }
    if (entry.first == 0) continue;
    IliEntry& slot = fresh.IliIndex[static_cast<size_t>(table)];
    if (slot.first != 0) {
      Fail("Errore caricamento del file " + ili_path + " Tabella n. " + std::to_string(table));
      return false;
    }
    // After a first VET of 800 bytes (100 records), an entry with first 5 becomes 105.
    slot.first = entry.first + static_cast<int32_t>(offset / 8);
    slot.count = entry.count;
  }
  fresh.VetLoaded = true;
  data_ = std::move(fresh);
  return true;
}

void VectorTables::LoadFieldDesc(int n) {
  int table = current_ != nullptr ? current_->TabCorrente : 0;
  // Cleared first, so an unknown table or a record past the data leaves every slot 0.
  campo_corrente_.fill(0);
  if (table < 1 || table > VectorTableData::kTables) return;
  // n counts from 1; the 64-bit sum lets the bound check catch a negative or oversized record.
  int64_t record = static_cast<int64_t>(data_.IliIndex[static_cast<size_t>(table)].first) + n - 1;
  if (record < 0 || static_cast<uint64_t>(record) * 8 + 8 > data_.VetData.size()) return;
  size_t at = static_cast<size_t>(record) * 8;
  const std::string& vet = data_.VetData;
  campo_corrente_[kCampoByte0] = static_cast<unsigned char>(vet[at]);
  campo_corrente_[kCampoNumero] = static_cast<int16_t>(LittleEndian(vet, at + 1, 2));
  campo_corrente_[kCampoTipo] = static_cast<unsigned char>(vet[at + 3]);
  campo_corrente_[kCampoLen] = static_cast<unsigned char>(vet[at + 4]);
  campo_corrente_[kCampoDec] = static_cast<signed char>(vet[at + 5]);
  campo_corrente_[kCampoPrg] = static_cast<int16_t>(LittleEndian(vet, at + 6, 2));
}

int16_t VectorTables::GetNumCampi(int table) const {
  if (table < 1 || table > VectorTableData::kTables) return 0;
  const IliEntry& entry = data_.IliIndex[static_cast<size_t>(table)];
  if (entry.first == 0) return 0;
  // first 0 marks a table not loaded; the count is clamped to 0 through 32767.
  return static_cast<int16_t>(std::clamp<int32_t>(entry.count, 0, 32767));
}

std::vector<FieldPlace> VectorTables::FieldPlaces(int table) const {
  std::vector<FieldPlace> places;
  const int16_t count = GetNumCampi(table);
  const std::string& vet = data_.VetData;
  for (int n = 0; n < count; ++n) {
    const int64_t record = static_cast<int64_t>(data_.IliIndex[static_cast<size_t>(table)].first) + n;
    if (record < 0 || static_cast<uint64_t>(record) * 8 + 8 > vet.size()) break;
    const size_t at = static_cast<size_t>(record) * 8;
    FieldPlace place;
    place.length = static_cast<unsigned char>(vet[at + 4]);
    // The stored start is halved, so 20 gives 10; zero-length fields are left out and a record
    // past the data ends the list.
    place.first = static_cast<int>(LittleEndian(vet, at + 6, 2) / 2);
    if (place.length > 0) places.push_back(place);
  }
  return places;
}

int16_t VectorTables::FoldTypeCode(int code) {
  // Codes below 50 stay, 51-99 lose 50, 101-199 lose 100, above 200 lose 200, so 75 gives 25 and
  // 253 gives 53; exactly 50, 100 and 200 give 0.
  if (code < 50) return static_cast<int16_t>(code);
  if (code > 50 && code < 100) return static_cast<int16_t>(code - 50);
  if (code > 100 && code < 200) return static_cast<int16_t>(code - 100);
  if (code > 200) return static_cast<int16_t>(code - 200);
  return 0;
}

}  // namespace zefora
