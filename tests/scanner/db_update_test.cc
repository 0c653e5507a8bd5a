/*
 * Exercises the path of a database update, from the text of an update feature to the merged record
 * list and the rewritten file. The text tests encode with MalwareDbFile::encodeFeature and read
 * the blob back into its struct, so splitting, number parsing and escapes show up as plain field
 * values. The merge tests start from an unsorted list with a duplicate id and compare ids and
 * text5 labels afterwards, because ids alone cannot tell the duplicates apart. The round trip then
 * joins load, applyUpdate and saveInPlace on a real file, in that order.
 */
#include "scanner/db_update.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/malware_db_file.h"
#include "tests/scanner/db_test_support.h"

namespace {

using apkscan::MalwareDbFile;
using apkscan_test::MakeEntry;
using apkscan_test::MakeRecord;
using apkscan_test::TempDir;
using apkscan_test::ToHex;

// Codes as an update carries them. A stored record holds the code minus 0x4000: 17386 - 16384 =
// 1002, the kind that AddReplacesFirstOrAppends expects for a certificate feature.
constexpr int32_t kPackageName = 17385;
constexpr int32_t kCertMd5 = 17386;
constexpr int32_t kApkSize = 17387;
constexpr int32_t kClassPrefix = 17388;
constexpr int32_t kClassSuffix = 17389;
constexpr int32_t kZipEntry = 17390;
constexpr int32_t kConstantString = 17391;
constexpr int32_t kApkVersion = 17392;
constexpr int32_t kMinClassSuffix = 17393;

using Strings = std::vector<std::string>;
using Ints = std::vector<int32_t>;

// Encodes the text, then decodes the blob into the struct of the caller's choice, which must match
// the code. If the blob stays empty, decoding is skipped and a default-constructed struct comes
// back.
template <typename Feature>
Feature Encoded(int32_t code, const std::string& text) {
  std::vector<char> blob;
  // EXPECT rather than ASSERT, because ASSERT macros can only be used in functions returning void.
  // After a refusal the helper therefore records the failure and carries on.
  EXPECT_TRUE(MalwareDbFile::encodeFeature(code, text, blob)) << code << " " << text;
  Feature f;
  if (!blob.empty()) oru::DecodeFeatureBlob(blob, f);
  return f;
}

TEST(FeatureTextTest, PiecesAtBars) {
  struct Case {
    std::string text;
    Strings pieces;
  };
  // One trailing bar ends the last piece and adds no empty one, while inner and leading empty
  // pieces stay. So "a||" gives "a" and one empty piece, and "|" gives a single empty piece
  // instead of two.
  const Case cases[] = {
      {"", {}},           {"a", {"a"}},           {"a|b", {"a", "b"}},      {"a|b|", {"a", "b"}},
      {"a||b", {"a", "", "b"}}, {"a||", {"a", ""}}, {"|", {""}},              {"||", {"", ""}},
      {"|a", {"", "a"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.pieces, apkscan::SplitFeaturePieces(c.text)) << c.text;
    // The string kinds take the pieces as they are.
    for (int32_t code : {kPackageName, kCertMd5, kClassPrefix, kClassSuffix}) {
      std::vector<char> blob;
      ASSERT_TRUE(MalwareDbFile::encodeFeature(code, c.text, blob));
      oru::PackageName f;  // every string kind is one list of strings at tag 0
      oru::DecodeFeatureBlob(blob, f);
      EXPECT_EQ(c.pieces, f.names) << code << " " << c.text;
    }
  }
}

TEST(FeatureTextTest, DecimalRule) {
  struct Case {
    std::string text;
    int32_t value;
  };
  // Leading blanks come first, then at most one sign, then digits up to the first other character.
  // In " - 3" the blank after the sign ends the number before any digit, so the result is 0.
  const Case cases[] = {
      {"123", 123},  {"  \t42", 42},    {"+7", 7},    {"-7", -7},         {"12abc", 12}, {"abc", 0},
      {"", 0},       {"-", 0},          {" - 3", 0},  {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
      // Outside the 32-bit range the value saturates.
      {"2147483648", INT32_MAX},        {"-99999999999999999999", INT32_MIN},
      {"000000000000000000000012", 12},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, apkscan::ParseDecimal(c.text)) << c.text;
  // A piece that is no number becomes 0 and keeps its place in the list; it neither disappears nor
  // causes a refusal.
  EXPECT_EQ((Ints{123, 0, -7}), Encoded<oru::ApkSize>(kApkSize, "123|abc|-7").sizes);
}

TEST(FeatureTextTest, ZipEntryTakesExactlyThreePieces) {
  struct Case {
    std::string text;
    std::string name;
    int32_t size;
    std::string crc;
  };
  // A wrong number of pieces is still accepted by encodeFeature, and the struct reads back with
  // its default fields. The size piece "*" becomes -1, but only when it stands alone: "**" goes
  // through the decimal rule and gives 0.
  const Case cases[] = {
      {"classes.dex|*|*", "classes.dex", -1, "*"},
      {"lib/x.so|1024|1a2b3c", "lib/x.so", 1024, "1a2b3c"},
      {"a| 12x|", "", 0, ""},  // the final '|' is dropped: two pieces
      {"a| 12x||", "a", 12, ""},  // three pieces, the last one empty
      {"classes.dex|*", "", 0, ""},
      {"a||", "", 0, ""},
      {"a|b|c|d", "", 0, ""},
      {"", "", 0, ""},
      {"n|**|c", "n", 0, "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    oru::ZipEntry f = Encoded<oru::ZipEntry>(kZipEntry, c.text);
    EXPECT_EQ(c.name, f.name);
    EXPECT_EQ(c.size, f.size);
    EXPECT_EQ(c.crc, f.crc);
  }
}

TEST(FeatureTextTest, ApkVersionRanges) {
  struct Case {
    std::string text;
    Ints lows, highs;
  };
  // Lows and highs are parallel lists with one pair per piece. A missing side counts as 0, so
  // "100" gives 100 and 0, and "-5" is an empty low with high 5, not a negative number. In "1-2-3"
  // the text after the second number is ignored.
  const Case cases[] = {
      {"100-200|300-400", {100, 300}, {200, 400}},
      {"100", {100}, {0}},
      {"-5", {0}, {5}},
      {"1-2-3", {1}, {2}},
      {"7-", {7}, {0}},
      {"", {}, {}},
      {"|", {0}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    oru::ApkVersion f = Encoded<oru::ApkVersion>(kApkVersion, c.text);
    EXPECT_EQ(c.lows, f.lows);
    EXPECT_EQ(c.highs, f.highs);
  }
}

TEST(FeatureTextTest, MinClassSuffixNeedsACountOfAtLeastOne) {
  oru::MinClassSuffix f = Encoded<oru::MinClassSuffix>(kMinClassSuffix, "2|Foo|Bar");
  EXPECT_EQ(2, f.minCount);
  EXPECT_EQ((Strings{"Foo", "Bar"}), f.suffixes);
  // A count with no suffixes after it is accepted; only the count decides about refusal.
  f = Encoded<oru::MinClassSuffix>(kMinClassSuffix, "3");
  EXPECT_EQ(3, f.minCount);
  EXPECT_TRUE(f.suffixes.empty());
  for (const char* refused : {"0|Foo", "x|Foo", "", "-1|Foo", "|Foo"}) {
    // The blob is filled beforehand to show that a refusal leaves the caller's output untouched,
    // neither cleared nor partly written.
    std::vector<char> blob = {'k', 'e', 'p', 't'};
    EXPECT_FALSE(MalwareDbFile::encodeFeature(kMinClassSuffix, refused, blob)) << refused;
    EXPECT_EQ((std::vector<char>{'k', 'e', 'p', 't'}), blob);
  }
}

TEST(FeatureTextTest, ConstantStringEscapes) {
  struct Case {
    std::string text;
    Strings strings;
  };
  const Case cases[] = {
      {"a\\|b|c", {"a|b", "c"}},
      {"x\\\\y", {"x\\y"}},
      {"a\\\\|b", {"a|b"}},
      {"z\\", {"z\\"}},
      {"q|z\\", {"q", "z\\"}},
      {"a\\|", {"a\\"}},
      {"\\|x", {"|x"}},  // the piece "\" joins the next one through '|'
      {"plain|text", {"plain", "text"}},
      {"a\\||b", {"a|", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.strings, Encoded<oru::ConstantString>(kConstantString, c.text).strings);
  }
}

TEST(FeatureTextTest, BlobBytes) {
  std::vector<char> blob;
  ASSERT_TRUE(MalwareDbFile::encodeFeature(kPackageName, "a", blob));
  EXPECT_EQ("08 00 01 06 02 66 74 1D 00 00 08 0A 09 00 01 06 01 61 0B", ToHex(blob));
  ASSERT_TRUE(MalwareDbFile::encodeFeature(kZipEntry, "classes.dex|*|*", blob));
  // The iterator arithmetic below needs at least six bytes, so a shorter blob must end the test
  // here.
  ASSERT_GE(blob.size(), 6u);
  EXPECT_EQ("10 FF 26 01 2A 0B", ToHex(std::vector<char>(blob.end() - 6, blob.end())));
}

TEST(FeatureTextTest, CodesOutsideTheUpdateRangeAreRefused) {
  // 17384 and 17394 lie just outside the two ends of the range. 1001 is the stored kind of a
  // package name feature, which is not valid as an update code.
  for (int32_t code : {17384, 17394, 1001, 0, -1, 0x4000}) {
    std::vector<char> blob = {'x'};
    EXPECT_FALSE(MalwareDbFile::encodeFeature(code, "com.a", blob)) << code;
    EXPECT_EQ(std::vector<char>{'x'}, blob);
  }
}

std::vector<int32_t> Ids(const MalwareDbFile& db) {
  std::vector<int32_t> ids;
  for (const oru::MalwareRecord& r : db.records()) ids.push_back(r.id);
  return ids;
}

// The text5 labels in list order, which show which of two records with the same id survived and
// where it ended up.
std::vector<std::string> Texts(const MalwareDbFile& db) {
  std::vector<std::string> texts;
  for (const oru::MalwareRecord& r : db.records()) texts.push_back(r.text5);
  return texts;
}

oru::MalwareRecord Named(int32_t id, const std::string& text5) {
  oru::MalwareRecord r = MakeRecord(id, {apkscan_test::PackageNameFeature({"old"})});
  r.text5 = text5;
  return r;
}

// Loaded list: ids 9, 5 (first), 2, 5 (second), 7.
class MergeTest : public ::testing::Test {
 protected:
  // These tests neither load nor save, so the path does not have to name a real file.
  MergeTest() : db("unused") {
    db.records() = {Named(9, "nine"), Named(5, "five-a"), Named(2, "two"), Named(5, "five-b"), Named(7, "seven")};
  }
  MalwareDbFile db;
};

TEST_F(MergeTest, EmptyUpdateSortsStablyAndSetsDataVersion) {
  oru::VirusServerInfo server;
  server.dataVersion = 20240101;
  // The sort does not depend on there being entries: an empty update still reorders the list.
  db.applyUpdate(server, {});
  EXPECT_EQ((Ints{2, 5, 5, 7, 9}), Ids(db));
  // Equal ids keep their relative order.
  EXPECT_EQ((Strings{"two", "five-a", "five-b", "seven", "nine"}), Texts(db));
  EXPECT_EQ(20240101, db.dataVersion());
}

TEST_F(MergeTest, AddReplacesFirstOrAppends) {
  // Entry 5 takes the place of "five-a", the first record with that id, and leaves "five-b" alone.
  // Ids 1 and -3 have no match and are appended. The stable sort that follows puts the replacement
  // at index 3, after -3, 1 and 2 and still ahead of "five-b".
  db.mergeVirusInfos({MakeEntry(5, apkscan::kUpdateAddOrReplace, {{kCertMd5, "ABC"}}),
                      MakeEntry(1, apkscan::kUpdateAddOrReplace, {{kPackageName, "com.new"}}),
                      MakeEntry(-3, apkscan::kUpdateAddOrReplace)});
  EXPECT_EQ((Ints{-3, 1, 2, 5, 5, 7, 9}), Ids(db));
  EXPECT_EQ((Strings{"upd--3", "upd-1", "two", "upd-5", "five-b", "seven", "nine"}), Texts(db));
  const oru::MalwareRecord& replaced = db.records()[3];
  ASSERT_EQ(1u, replaced.features.size());
  EXPECT_EQ(1002, replaced.features[0].kind);
  EXPECT_EQ(oru::EncodeFeatureBlob(oru::CertMd5{{"ABC"}}), replaced.features[0].blob);
  // Replacement is whole: the old record's fields are gone.
  EXPECT_EQ(0, replaced.value4);
  // An add without features stores a record with no features.
  EXPECT_TRUE(db.records()[0].features.empty());
}

TEST_F(MergeTest, DeleteErasesOnlyTheFirst) {
  // Id 42 is not in the list; deleting it is a no-op and does not stop the update.
  db.mergeVirusInfos({MakeEntry(5, apkscan::kUpdateDelete), MakeEntry(42, apkscan::kUpdateDelete)});
  EXPECT_EQ((Strings{"two", "five-b", "seven", "nine"}), Texts(db));
}

TEST_F(MergeTest, OrderOfOperationsWithinOneUpdate) {
  // Entries take effect one after another, each seeing the result of the previous ones. Id 100 is
  // added and then removed, and id 2 is removed and then added anew; handling all deletes first
  // would leave 100 in the list.
  db.mergeVirusInfos({MakeEntry(100, apkscan::kUpdateAddOrReplace, {{kApkSize, "1"}}),
                      MakeEntry(100, apkscan::kUpdateDelete), MakeEntry(2, apkscan::kUpdateDelete),
                      MakeEntry(2, apkscan::kUpdateAddOrReplace, {{kApkSize, "2"}})});
  EXPECT_EQ((Ints{2, 5, 5, 7, 9}), Ids(db));
  EXPECT_EQ("upd-2", db.records()[0].text5);
}

TEST_F(MergeTest, EntryWithARefusedFeatureIsDroppedWhole) {
  // One refused feature discards its whole entry, even when a valid feature precedes it, as for id
  // 9. The old record then stays and no partial one is stored; the absent id 8 is not added
  // either. The third entry uses a stored kind, 17385 - 0x4000 = 1001, in place of an update code.
  db.mergeVirusInfos({MakeEntry(9, apkscan::kUpdateAddOrReplace, {{kPackageName, "com.a|com.b"}, {17394, "x"}}),
                      MakeEntry(8, apkscan::kUpdateAddOrReplace, {{kMinClassSuffix, "0|Foo"}}),
                      MakeEntry(7, apkscan::kUpdateAddOrReplace, {{kPackageName - 0x4000, "com.a"}})});
  EXPECT_EQ((Strings{"two", "five-a", "five-b", "seven", "nine"}), Texts(db));
  // Index 4 is id 9 after the sort; its feature is still the one that Named gave it.
  EXPECT_EQ(oru::EncodeFeatureBlob(oru::PackageName{{"old"}}), db.records()[4].features[0].blob);
}

TEST_F(MergeTest, OtherOperationsDoNothing) {
  // Ids 9 and 5 exist and 50 does not, so an unknown operation is seen neither to change a record
  // nor to add one. The list is sorted all the same.
  db.mergeVirusInfos({MakeEntry(9, 0, {{kPackageName, "x"}}), MakeEntry(5, 3), MakeEntry(50, -1)});
  EXPECT_EQ((Strings{"two", "five-a", "five-b", "seven", "nine"}), Texts(db));
}

TEST(MergeFieldsTest, EntryFieldsReachTheRecordUnderTheirNames) {
  oru::VirusInfo e =
      MakeEntry(77, apkscan::kUpdateAddOrReplace, {{kZipEntry, "classes.dex|*|*"}, {kClassPrefix, "Lcom/a/"}});
  // The numbers differ from field to field, as do the texts, so that two fields swapped during the
  // copy would fail the comparison.
  e.value1 = 1;
  e.recordType = 2;
  e.value3 = 3;
  e.value4 = 4;
  e.text5 = "t5";
  e.text6 = "t6";
  e.text8 = "t8";
  e.priority = 9;
  e.text10 = "t10";
  e.value11 = 11;
  e.value12 = 12;
  e.value13 = 13;
  e.value14 = 14;
  e.texts15 = {"a", "b"};
  e.texts16 = {"c"};
  e.values17 = {17, -17};
  e.value18 = 18;
  // These three have no counterpart in the expected record below; setting them to nonzero values
  // shows that they do not leak into its fields.
  e.infoByte3 = 5;
  e.infoValue12 = 99;
  e.infoValue14 = 98;
  MalwareDbFile db("unused");
  db.mergeVirusInfos({e});
  ASSERT_EQ(1u, db.records().size());
  oru::MalwareRecord expected;
  expected.id = 77;
  expected.value1 = 1;
  expected.recordType = 2;
  expected.value3 = 3;
  expected.value4 = 4;
  expected.text5 = "t5";
  expected.text6 = "t6";
  expected.text8 = "t8";
  expected.priority = 9;
  expected.text10 = "t10";
  expected.value11 = 11;
  expected.value12 = 12;
  expected.value13 = 13;
  expected.value14 = 14;
  expected.texts15 = {"a", "b"};
  expected.texts16 = {"c"};
  expected.values17 = {17, -17};
  expected.value18 = 18;
  expected.features = {apkscan_test::ZipEntryFeature("classes.dex", -1, "*"),
                       apkscan_test::ClassPrefixFeature({"Lcom/a/"})};
  EXPECT_EQ(expected, db.records()[0]);
}

TEST(RecordIdLessTest, SignedOrder) {
  EXPECT_TRUE(apkscan::recordIdLess(MakeRecord(-1), MakeRecord(0)));
  // A comparison by subtraction would overflow on this pair and could give the wrong sign.
  EXPECT_TRUE(apkscan::recordIdLess(MakeRecord(INT32_MIN), MakeRecord(INT32_MAX)));
  // Equal ids must compare as not less: the standard sorts require a strict ordering, and
  // stability depends on ties being recognised.
  EXPECT_FALSE(apkscan::recordIdLess(MakeRecord(3), MakeRecord(3)));
  EXPECT_FALSE(apkscan::recordIdLess(MakeRecord(4), MakeRecord(3)));
}

// The road of an update: load, merge, save in place; the body format stays.
TEST(UpdateRoundTripTest, SavedInTheFormatItWasReadIn) {
  for (uint32_t format : {4u, 3u}) {
    SCOPED_TRACE(format);
    TempDir dir;
    const std::string path = dir.file("db");
    // The helper writes the file without MalwareDbFile::save. Ids 3 and 1 are out of order and the
    // data version is 10, so the sorted ids and the version 11 seen later must come from the
    // update.
    apkscan_test::WriteDatabaseFile(path, {MakeRecord(3), MakeRecord(1)}, format, 10);
    MalwareDbFile db(path);
    ASSERT_EQ(apkscan::kDbOk, db.load());
    oru::VirusServerInfo server;
    server.dataVersion = 11;
    db.applyUpdate(server, {MakeEntry(2, apkscan::kUpdateAddOrReplace, {{kConstantString, "a\\|b"}})});
    ASSERT_EQ(apkscan::kDbOk, db.saveInPlace());
    // A second object reads the file again, so the checks below see what reached the disk and not
    // what the first object holds in memory.
    MalwareDbFile again(path);
    ASSERT_EQ(apkscan::kDbOk, again.load());
    EXPECT_EQ(format, again.formatVersion());
    EXPECT_EQ(11, again.dataVersion());
    EXPECT_EQ((Ints{1, 2, 3}), Ids(again));
    EXPECT_EQ(db.records(), again.records());
  }
}

// The values are those an update text and the host carry.
TEST(UpdateOperationTest, ValuesAndNames) {
  const struct {
    int32_t operation;
    int32_t value;
    const char* name;
  } cases[] = {{apkscan::kUpdateAddOrReplace, 1, "add or replace"}, {apkscan::kUpdateDelete, 2, "delete"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.operation, c.value);
    EXPECT_STREQ(apkscan::UpdateOperationName(c.operation), c.name);
  }
  // Operations that the merge skips have no name, so a caller must check for null before using the
  // result as a string.
  for (int32_t skipped : {-1, 0, 3}) EXPECT_EQ(apkscan::UpdateOperationName(skipped), nullptr) << skipped;
}

}  // namespace
