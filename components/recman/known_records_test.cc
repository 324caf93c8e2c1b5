// KnownRecords keeps a record findable by a unique key value only while it
// is kept with that value.

#include "known_records.h"

#include <gtest/gtest.h>

namespace zefora::recman {
namespace {

StoredRecord Record(uint32_t position, int64_t version, const std::string& bytes) {
  return StoredRecord{position, version, 1, bytes};
}

// The bytes of the record found by key 0 = `value` in file 1, or "-".
std::string ByKey(const KnownRecords& known, const std::string& value) {
  StoredRecord out;
  return known.WithUniqueKey(1, 0, value, &out) ? out.record : "-";
}

TEST(KnownRecordsTest, AKeyValueFindsTheRecordOnlyWhileItIsKeptWithIt) {
  KnownRecords known;
  known.Put(1, Record(7, 1, "v1"), {{0, "X"}});
  known.Put(1, Record(7, 1, "v1"), {{0, "Y"}});
  EXPECT_EQ(ByKey(known, "X"), "v1") << "the same version: key values add up";
  EXPECT_EQ(ByKey(known, "Y"), "v1");

  known.Put(1, Record(7, 2, "v2"), {{0, "Z"}});
  EXPECT_EQ(ByKey(known, "X"), "-") << "a new version forgets what was known of the old one";
  EXPECT_EQ(ByKey(known, "Z"), "v2");
  StoredRecord out;
  ASSERT_TRUE(known.At(1, 7, &out));
  EXPECT_EQ(out.version, 2);

  known.Put(1, Record(8, 1, "other"), {{0, "Z"}});
  EXPECT_EQ(ByKey(known, "Z"), "other") << "the value moved to another record";
  EXPECT_FALSE(known.At(1, 7, &out)) << "the record that held it is no longer known";

  EXPECT_FALSE(known.WithUniqueKey(2, 0, "Z", &out)) << "files apart";
  known.Forget(1, 8);
  EXPECT_EQ(ByKey(known, "Z"), "-");

  for (uint32_t p = 1; p <= KnownRecords::kMaxRecords + 1; ++p) known.Put(3, Record(p, 1, "r"), {});
  EXPECT_TRUE(known.At(3, KnownRecords::kMaxRecords, &out));
  EXPECT_FALSE(known.At(3, KnownRecords::kMaxRecords + 1, &out)) << "full: new records are left out";
  known.Clear();
  EXPECT_FALSE(known.At(3, 1, &out));
}

}  // namespace
}  // namespace zefora::recman
