/*
 * Checks that run ids have their fixed form and that run-history entries and completed-import
 * records come back from their text as written. It also checks that damaged texts are refused as
 * Invalid, and that storing, listing and finding work over ProgressKeepingComponent, whose records
 * the tests also write directly.
 */
#include "run/run_history.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "archive/fake_recman_component.h"
#include "run/run_id.h"

namespace zefora {
namespace {

// Fills only files 0 and 2, so files 1 and 3 encode as absent, and leaves ended empty so it is
// written as "-".
RunHistoryEntry SampleEntry(const std::string& run_id) {
  RunHistoryEntry e;
  e.run_id = run_id;
  e.archive = "001";
  e.input_folder = "C:\\DATI\xE8 CU\\";  // CP1252, a blank
  e.input_host_folder = "/srv/naro/DATI\xE8 CU";
  e.started = "2026-12-13 14:55:01";
  // In order: the identity {present, size, hash}, then lines done, imported, skipped, not reached
  // and completed.
  e.files[0] = {{true, 3069, 0x0123456789abcdefull}, 3, 2, 1, 0, true};
  e.files[2] = {{true, 1944, 0xfedcba9876543210ull}, 1, 1, 0, 1, false};
  e.status = "stopped";
  e.resumes = 2;
  return e;
}

TEST(RunIdTest, SortsByTimeAndHoldsOnlyNameSafeCharacters) {
  // Only the part before the first dot is kept, and the dash is dropped: "ws-1" gives "WS1".
  EXPECT_EQ(RunIdWorkstation("ws-1.office.example"), "WS1");
  EXPECT_EQ(RunIdWorkstation(""), "WS");
  // Bytes at or above 0x80 and dashes are all dropped, leaving nothing, hence "WS".
  EXPECT_EQ(RunIdWorkstation("\xC3\xA8--"), "WS") << "nothing usable";
  // Cut at fifteen characters: "averyveryverylo" upper-cased.
  EXPECT_EQ(RunIdWorkstation("averyveryverylongworkstationname"), "AVERYVERYVERYLO");
  const std::string id = MakeRunId(Env::Default());
  EXPECT_TRUE(IsRunId(id)) << id;
  // Each is refused for one reason: empty, empty workstation, lower case, a seven-digit date, no
  // process digits, a letter in the process, '_' after the date.
  for (const char* bad : {"", "20261213-145501--4242", "20261213-145501-ws1-4242", "2026121-145501-WS1-4242",
                          "20261213-145501-WS1-", "20261213-145501-WS1-42a", "20261213_145501-WS1-4242"}) {
    EXPECT_FALSE(IsRunId(bad)) << bad;
  }
  EXPECT_TRUE(IsRunId("20261213-145501-WS1-4242"));
}

TEST(RunHistoryTest, EntriesReadBackAsWritten) {
  RunHistoryEntry e = SampleEntry("20261213-145501-WS1-4242");
  RunHistoryEntry read;
  ASSERT_TRUE(DecodeRunHistory(EncodeRunHistory(e), &read).ok()) << EncodeRunHistory(e);
  EXPECT_EQ(read, e);
  // The second round trip covers filled undone and ended fields, and an empty host folder written
  // as "-".
  e.undone = "2026-12-13 16:00:00 by run 20261213-160000-WS2-77";
  e.ended = "2026-12-13 14:56:00";
  e.input_host_folder.clear();
  ASSERT_TRUE(DecodeRunHistory(EncodeRunHistory(e), &read).ok());
  EXPECT_EQ(read, e);
  // A line a later version adds is passed over.
  ASSERT_TRUE(DecodeRunHistory(EncodeRunHistory(e) + "X\tnew\n", &read).ok());
  EXPECT_EQ(read, e);
}

TEST(RunHistoryTest, DamagedEntriesAreRefused) {
  const std::string good = EncodeRunHistory(SampleEntry("20261213-145501-WS1-4242"));
  // Removes the whole line that starts with line_start. The line is found after a newline, so the
  // head line is never matched.
  auto without = [&good](const std::string& line_start) {
    size_t at = good.find("\n" + line_start);
    return good.substr(0, at + 1) + good.substr(good.find('\n', at + 1) + 1);
  };
  // Replaces only the first occurrence of from.
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Each case breaks one rule of the decoder. "\t3\t2\t1\t0\t1\n" is the tail of file 0's line (3
  // done, 2 imported, 1 skipped, 0 not reached, completed), so x spoils one count; CU-PRO at index
  // 1 mismatches the expected PERC-ANA.
  const std::map<std::string, std::string> cases = {
      {"cut short", good.substr(0, good.size() - 1)},
      {"another format", replaced("ZEFORA-RUN\t1", "ZEFORA-RUN\t2")},
      {"no archive line", without("A\t")},
      {"a file missing", without("F\t3")},
      {"no state", without("S\t")},
      {"no undone line", without("U\t")},
      {"a count not a number", replaced("\t3\t2\t1\t0\t1\n", "\t3\tx\t1\t0\t1\n")},
      {"a file of another name", replaced("F\t1\tPERC-ANA", "F\t1\tCU-PRO")},
      {"a short hash", replaced("0123456789abcdef", "0123")},
  };
  for (const auto& [what, text] : cases) {
    RunHistoryEntry read;
    EXPECT_TRUE(DecodeRunHistory(text, &read).code() == Status::Code::kInvalid) << what << ":\n" << text;
  }
}

TEST(RunHistoryTest, EntriesAreListedOldestFirstAndDamagedOnesNamed) {
  ProgressKeepingComponent component;
  // Written in reverse id order; the listing below must still give the older id first.
  ASSERT_TRUE(PutRunHistory(&component, SampleEntry("20261213-150000-WS2-7")).ok());
  ASSERT_TRUE(PutRunHistory(&component, SampleEntry("20261213-145501-WS1-4242")).ok());
  // Written straight into the fake's records. The damaged "history-" value must be named in
  // unreadable, while the "run-" record lies outside the prefix and is neither listed nor named.
  component.records["history-20261213-160000-WS1-1"] = "damaged";
  component.records["run-0123456789abcdef"] = "a progress record";
  std::vector<RunHistoryEntry> entries;
  std::vector<std::string> unreadable;
  ASSERT_TRUE(ListRunHistory(&component, &entries, &unreadable).ok());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].run_id, "20261213-145501-WS1-4242");
  EXPECT_EQ(entries[1].run_id, "20261213-150000-WS2-7");
  ASSERT_EQ(unreadable.size(), 1u);
  // rfind at position 0 tests that the message starts with the record name and ": ".
  EXPECT_EQ(unreadable[0].rfind("history-20261213-160000-WS1-1: ", 0), 0u) << unreadable[0];

  RunHistoryEntry e = SampleEntry("20261213-145501-WS1-4242");
  e.input_folder = "C:\\A\tB\\";
  EXPECT_TRUE(PutRunHistory(&component, e).code() == Status::Code::kInvalid) << "a tab would break the entry";
  RunHistoryEntry read;
  EXPECT_TRUE(GetRunHistory(&component, "20261213-000000-WS1-1", &read).IsNotFound());
}

TEST(RunHistoryTest, CompletedImportsAreFoundByNameSizeAndHash) {
  ProgressKeepingComponent component;
  CompletedImport done{"CU-AUT", {true, 1944, 0xfedcba9876543210ull}, "001", "20261213-145501-WS1-4242",
                       "C:\\IMPORT\\", "2026-12-13 14:55:03"};
  ASSERT_TRUE(PutCompletedImport(&component, done).ok());
  CompletedImport found;
  ASSERT_TRUE(FindCompletedImport(&component, "CU-AUT", done.input, &found).ok());
  EXPECT_EQ(found, done);
  // Name, size and hash each form part of the record name, so changing any one of them finds
  // nothing.
  EXPECT_TRUE(FindCompletedImport(&component, "CU-PRO", done.input, &found).IsNotFound());
  EXPECT_TRUE(FindCompletedImport(&component, "CU-AUT", {true, 1944, 1}, &found).IsNotFound());
  EXPECT_TRUE(FindCompletedImport(&component, "CU-AUT", {true, 1943, done.input.hash}, &found).IsNotFound());
  // Same key but a value that does not decode: Invalid, not NotFound.
  component.records[CompletedImportName("CU-AUT", done.input)] = "damaged\n";
  EXPECT_TRUE(FindCompletedImport(&component, "CU-AUT", done.input, &found).code() == Status::Code::kInvalid);
}

}  // namespace
}  // namespace zefora
