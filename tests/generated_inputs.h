// The four input files of a set written by the input-file generator, as the
// end-to-end tests hand them to a demo installation (file name -> bytes).
#pragma once

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "gen_input/generator.h"
#include "gen_input/input_layouts.h"

namespace zefora::e2e {

// Generates the set `options` describes in a temporary folder and reads it
// back. A generator failure fails the calling test and answers what was
// written.
inline std::map<std::string, std::string> GeneratedFiles(const gen::GeneratorOptions& options) {
  TempDir dir;
  gen::GenerationReport report;
  Status s = gen::GenerateInputFiles(Env::Default(), options, dir.path(), &report);
  EXPECT_TRUE(s.ok()) << s.ToString();
  std::map<std::string, std::string> files;
  for (const gen::InputLayout* layout : gen::AllLayouts()) {
    std::string name(layout->file_name());
    files[name] = ReadHostFile(dir.Sub(name));
  }
  return files;
}

}  // namespace zefora::e2e
