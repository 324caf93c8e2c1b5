#include "run/run_progress.h"

#include <cinttypes>
#include <cstdio>

#include "platform/cp1252.h"
#include "platform/sequential_file.h"

namespace zefora {
namespace {

constexpr char kHeaderTag[] = "ZEFORA-PROGRESS";
constexpr char kVersion[] = "1";
constexpr size_t kReadPiece = 1 << 20;

constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

uint64_t Fnv1a(uint64_t hash, const std::string& bytes) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= kFnvPrime;
  }
  return hash;
}

std::string Hex64(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

std::string HexBytes(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

bool FromHexBytes(const std::string& hex, std::string* bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    if (std::sscanf(hex.c_str() + i, "%2x", &value) != 1) return false;
    bytes->push_back(static_cast<char>(value));
  }
  return true;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return fields;
    at = tab + 1;
  }
}

bool ToNumber(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

std::string Header(const std::string& procedure_folder, const std::string& input_folder, const std::string& archive) {
  return std::string(kHeaderTag) + "\t" + kVersion + "\t" + procedure_folder + "\t" + input_folder + "\t" + archive;
}

}  // namespace

Status IdentifyInputFile(Env* env, const std::string& host_path, InputIdentity* identity) {
  *identity = InputIdentity();
  FileInfo info;
  Status s = env->GetFileInfo(host_path, &info);
  if (s.IsNotFound()) return Status::Ok();
  if (!s.ok()) return s;
  std::unique_ptr<SequentialFile> file;
  s = OpenSequentialFile(host_path, &file);
  if (!s.ok()) return s;
  identity->present = true;
  identity->hash = kFnvOffset;
  std::string piece;
  do {
    s = file->Read(kReadPiece, &piece);
    if (!s.ok()) return s;
    identity->size += piece.size();
    identity->hash = Fnv1a(identity->hash, piece);
  } while (!piece.empty());
  return Status::Ok();
}

std::string RunProgress::JournalPath(const std::string& prefix, const std::string& procedure_folder,
                                     const std::string& input_folder, const std::string& archive) {
  // Windows paths name the same folder whatever their case.
  uint64_t hash = Fnv1a(kFnvOffset, UpperCp1252(procedure_folder) + "\t" + UpperCp1252(input_folder));
  return prefix + "/progress/" + archive + "-" + Hex64(hash) + ".journal";
}

Status RunProgress::Begin(const std::string& procedure_folder, const std::string& input_folder,
                          const std::string& archive, const std::array<InputIdentity, 4>& inputs) {
  std::string text = Header(procedure_folder, input_folder, archive) + "\n";
  for (size_t i = 0; i < inputs.size(); ++i) {
    text += "F\t" + std::to_string(i) + "\t";
    text += inputs[i].present ? std::to_string(inputs[i].size) + "\t" + Hex64(inputs[i].hash) : std::string("absent");
    text += "\n";
  }
  size_t slash = path_.rfind('/');
  if (slash != std::string::npos) env_->CreateDir(path_.substr(0, slash));
  status_ = env_->WriteFileAtomic(path_, text);
  return status_;
}

Status RunProgress::Load(const std::string& procedure_folder, const std::string& input_folder,
                         const std::string& archive, bool* interrupted, std::array<InputIdentity, 4>* inputs,
                         std::array<FileProgress, 4>* files) {
  *interrupted = false;
  *inputs = {};
  *files = {};
  std::string text;
  Status s = env_->ReadFile(path_, &text);
  if (!s.ok()) return s;

  // Whole lines only: a last line cut by the death of the process is not one.
  size_t end = text.rfind('\n');
  text.resize(end == std::string::npos ? 0 : end + 1);
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  if (lines.empty() || lines[0] != Header(procedure_folder, input_folder, archive)) {
    return Status::Invalid("the progress journal " + path_ + " is not one of this run");
  }
  size_t identities = 0;
  bool finished = false;
  // The last group entry of the journal: its group may not be stored.
  size_t last_file = 4;
  uint64_t last_line = 0;
  std::string last_key;
  for (size_t n = 1; n < lines.size(); ++n) {
    std::vector<std::string> f = Fields(lines[n]);
    uint64_t index = 0, line = 0;
    bool indexed = f.size() >= 2 && ToNumber(f[1], &index) && index < 4;
    bool ok = true;
    if (f[0] == "F" && indexed && f.size() == 3 && f[2] == "absent") {
      (*inputs)[index] = InputIdentity();
      ++identities;
    } else if (f[0] == "F" && indexed && f.size() == 4) {
      InputIdentity& id = (*inputs)[index];
      id.present = true;
      ok = ToNumber(f[2], &id.size) && f[3].size() == 16 &&
           std::sscanf(f[3].c_str(), "%16" SCNx64, &id.hash) == 1;
      ++identities;
    } else if (f[0] == "P" && indexed && f.size() == 4 && ToNumber(f[2], &line)) {
      // The group before this one was committed.
      if (last_file < 4) (*files)[last_file].lines_done = last_line;
      std::string key;
      ok = FromHexBytes(f[3], &key);
      last_file = index;
      last_line = line;
      last_key = key;
    } else if (f[0] == "C" && indexed && f.size() == 2) {
      (*files)[index].completed = true;
      if (last_file == index) {
        (*files)[index].lines_done = last_line;
        last_file = 4;
      }
    } else if (f[0] == "E" && f.size() == 1) {
      finished = true;
    } else {
      ok = false;
    }
    if (!ok) return Status::Invalid("the progress journal " + path_ + " has an unreadable line " + std::to_string(n + 1));
  }
  if (identities != 4) return Status::Invalid("the progress journal " + path_ + " lacks the input files' identities");
  if (last_file < 4) {
    (*files)[last_file].pending_line = last_line;
    (*files)[last_file].pending_key = last_key;
  }
  *interrupted = !finished;
  return Status::Ok();
}

void RunProgress::GroupCommitting(size_t file, uint64_t last_line, const std::string& last_insert_key) {
  Append("P\t" + std::to_string(file) + "\t" + std::to_string(last_line) + "\t" + HexBytes(last_insert_key) + "\n");
}

void RunProgress::FileCompleted(size_t file) { Append("C\t" + std::to_string(file) + "\n"); }

void RunProgress::RunFinished() { Append("E\n"); }

void RunProgress::Append(const std::string& entry) {
  if (!status_.ok()) return;
  status_ = env_->AppendFile(path_, entry);
}

}  // namespace zefora
