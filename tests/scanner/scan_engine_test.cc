/*
 * Builds engines from small databases in temporary directories and checks what a build leaves
 * behind: an entry per feature, kept parallel to the loaded records, and three flat string lists
 * gathered from those features. Most tests hand records to MakeEngine, read back the status, then
 * compare tables and lists with expected values. SampleRecords is shared by three tests whose
 * expectations depend on it, so a string changed there means working those out again. The rebuild
 * test runs its steps on one engine and one path, and their order matters because a failed load
 * must still find the earlier build in place.
 */
#include "scanner/scan_engine.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/scanner/db_test_support.h"

namespace {

using apkscan::FeatureEntry;
using apkscan::ReverseStringLess;
using apkscan::ScanEngine;
using apkscan_test::MakeEngine;
using apkscan_test::MakeRecord;
using apkscan_test::RawFeature;
using apkscan_test::TempDir;
using Strings = std::vector<std::string>;

// Strings compare from the last byte backwards, as unsigned bytes, and a string that is a suffix
// of the other sorts first. So "za" is below "ab" because 'a' < 'b' at the end, "ab" is below "cb"
// only at the second step, and "a;" is below "xa;" because it runs out first.
TEST(ReverseStringLessTest, SuffixOrder) {
  struct Case {
    std::string a, b;
    bool less;
  };
  const Case cases[] = {
      {"", "a", true},     {"a", "", false},   {"", "", false},      {"b", "ab", true},  {"ab", "b", false},
      {"ab", "ab", false}, {"ab", "cb", true}, {"cb", "ab", false},  {"za", "ab", true}, {"a", "\x80", true},
      {"\xff", "a", false}, {"xa;", "a;", false}, {"a;", "xa;", true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.less, ReverseStringLess(c.a, c.b)) << c.a << " < " << c.b;
  // Only "a" ends in 'a', so it leads. The other three tie on 'b': "b" is exhausted and comes
  // next, then 'a' < 'c' puts "ab" before "cb".
  Strings s = {"ab", "b", "cb", "a"};
  std::sort(s.begin(), s.end(), ReverseStringLess);
  EXPECT_EQ((Strings{"a", "b", "ab", "cb"}), s);
}

TEST(ScanEngineTest, NewEngineIsEmptyAndReadsNothing) {
  TempDir dir;
  // Nothing is written at this path and init() is not called, so construction alone must leave the
  // lists empty and just remember the path.
  ScanEngine engine(dir.file("db"));
  EXPECT_EQ(dir.file("db"), engine.database().path());
  EXPECT_TRUE(engine.records().empty());
  EXPECT_TRUE(engine.recordTables().empty());
  EXPECT_TRUE(engine.classPrefixes().empty());
  EXPECT_TRUE(engine.classSuffixes().empty());
  EXPECT_TRUE(engine.constantStrings().empty());
}

TEST(ScanEngineTest, EmptyDatabase) {
  TempDir dir;
  // With -99 in place beforehand, the kDbOk check also shows that MakeEngine stored a status.
  int32_t status = -99;
  auto engine = MakeEngine(dir.file("db"), {}, &status);
  EXPECT_EQ(apkscan::kDbOk, status);
  EXPECT_TRUE(engine->recordTables().empty());
  EXPECT_TRUE(engine->classPrefixes().empty());
  EXPECT_TRUE(engine->classSuffixes().empty());
  EXPECT_TRUE(engine->constantStrings().empty());
}

// The strings overlap on purpose of the list checks: "Lcom/a/" repeats within record 1 and again
// in record 4, "Sms;" occurs under two suffix kinds, "dup" in two records, and "" and "\xff" mark
// the ends of byte order. Tests index by position, so tables[2] belongs to record id 3.
std::vector<oru::MalwareRecord> SampleRecords() {
  using namespace apkscan_test;
  return {
      MakeRecord(1, {PackageNameFeature({"com.a", "com.b"}), ClassPrefixFeature({"Lcom/z/", "Lcom/a/", "Lcom/a/"}),
                     ConstantStringFeature({"http://x", "dup"})}),
      MakeRecord(2),
      MakeRecord(3, {ClassSuffixFeature({"Pay;", "Sms;"}), MinClassSuffixFeature(2, {"Sms;", "Boot;", ""}),
                     ApkSizeFeature({100, -1}), ZipEntryFeature("lib/a.so", -1, "*")}),
      MakeRecord(4, {ClassPrefixFeature({"Lcom/a/", "", "\xff"}), ConstantStringFeature({"dup"}),
                     CertMd5Feature({"0123"}), ApkVersionFeature({1, 10}, {5, 20})}),
  };
}

TEST(ScanEngineTest, TablesFollowRecordsAndFeatures) {
  TempDir dir;
  int32_t status = -99;
  auto engine = MakeEngine(dir.file("db"), SampleRecords(), &status);
  ASSERT_EQ(apkscan::kDbOk, status);
  const auto& tables = engine->recordTables();
  ASSERT_EQ(4u, tables.size());
  // Sizes are asserted rather than expected because the loops below index both sides with the same
  // i and j.
  ASSERT_EQ(engine->records().size(), tables.size());
  for (size_t i = 0; i < tables.size(); ++i) {
    const auto& features = engine->records()[i].features;
    ASSERT_EQ(features.size(), tables[i].entries.size()) << i;
    for (size_t j = 0; j < features.size(); ++j) {
      EXPECT_EQ(features[j].kind, tables[i].entries[j].kind);
      EXPECT_TRUE(tables[i].entries[j].hasTable()) << i << "," << j;
    }
  }
  // A record without features has an empty table.
  EXPECT_TRUE(tables[1].entries.empty());

  const auto& r0 = tables[0].entries;
  // An accessor gives a pointer only when the table holds its kind of data and null otherwise, so
  // the null check has to be fatal before the dereference.
  ASSERT_NE(nullptr, r0[0].strings());
  EXPECT_EQ((Strings{"com.a", "com.b"}), *r0[0].strings());
  EXPECT_EQ(nullptr, r0[0].zipEntry());
  const auto& r2 = tables[2].entries;
  ASSERT_NE(nullptr, r2[1].minClassSuffix());
  EXPECT_EQ(2, r2[1].minClassSuffix()->minCount);
  // A feature's own table keeps file order and the empty string. Sorting and removal of repeats
  // apply to the engine-wide list only.
  EXPECT_EQ((Strings{"Sms;", "Boot;", ""}), r2[1].minClassSuffix()->suffixes);
  ASSERT_NE(nullptr, r2[2].sizes());
  EXPECT_EQ((std::vector<int32_t>{100, -1}), *r2[2].sizes());
  ASSERT_NE(nullptr, r2[3].zipEntry());
  EXPECT_EQ("lib/a.so", r2[3].zipEntry()->name);
  EXPECT_EQ(-1, r2[3].zipEntry()->size);
  EXPECT_EQ("*", r2[3].zipEntry()->crc);
  const auto& r3 = tables[3].entries;
  ASSERT_NE(nullptr, r3[3].apkVersion());
  EXPECT_EQ((std::vector<int32_t>{1, 10}), r3[3].apkVersion()->lows);
  EXPECT_EQ((std::vector<int32_t>{5, 20}), r3[3].apkVersion()->highs);
  EXPECT_EQ((Strings{"0123"}), *r3[2].strings());

  // Prefixes: unsigned byte order, once each, the empty string first.
  EXPECT_EQ((Strings{"", "Lcom/a/", "Lcom/z/", "\xff"}), engine->classPrefixes());
  // Suffixes of ClassSuffix and MinClassSuffix in one list, suffix order, once each.
  EXPECT_EQ((Strings{"", "Sms;", "Boot;", "Pay;"}), engine->classSuffixes());
  // Constant strings in build order, duplicates kept.
  EXPECT_EQ((Strings{"http://x", "dup", "dup"}), engine->constantStrings());
}

// A feature that cannot be decoded costs only itself: init still reports kDbOk, the entry keeps
// its kind without a table, and the valid feature placed after it is built as usual.
TEST(ScanEngineTest, UndecodableOrUnknownFeaturesGetNoTable) {
  using namespace apkscan_test;
  // This encodes to a well-formed map, but the struct sits under "fx", so the lookup of "ft" is
  // what fails.
  oru::UniAttribute noFt;
  noFt.put("fx", oru::ClassPrefix{{"Lno/"}});
  const std::vector<char> good = oru::EncodeFeatureBlob(oru::ClassPrefix{{"Lyes/"}});
  struct Case {
    const char* name;
    oru::FeatureItem item;
  };
  const Case cases[] = {
      {"kind 1010", RawFeature(1010, good)},
      {"kind 0", RawFeature(0, good)},
      {"not an attribute map", RawFeature(1004, {'\x01', '\x02', '\x03'})},
      {"empty blob", RawFeature(1007, {})},
      {"map without ft", RawFeature(1004, noFt.encode())},
      {"truncated blob", RawFeature(1005, std::vector<char>(good.begin(), good.end() - 3))},
      // A PackageName struct where a ZipEntry is expected: tag 0 is a list, not a string.
      {"struct of another kind", RawFeature(1006, oru::EncodeFeatureBlob(oru::PackageName{{"x"}}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    int32_t status = -99;
    auto engine = MakeEngine(dir.file("db"), {MakeRecord(1, {c.item, RawFeature(1004, good)})}, &status);
    EXPECT_EQ(apkscan::kDbOk, status);
    ASSERT_EQ(1u, engine->recordTables().size());
    const auto& entries = engine->recordTables()[0].entries;
    // The failed feature still takes up its slot. Dropping it would shift later entries away from
    // the features they describe.
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(c.item.kind, entries[0].kind);
    EXPECT_FALSE(entries[0].hasTable());
    EXPECT_TRUE(entries[1].hasTable());
    // Nothing from the failed or unknown feature reaches the lists.
    EXPECT_EQ((Strings{"Lyes/"}), engine->classPrefixes());
    EXPECT_TRUE(engine->constantStrings().empty());
  }
}

// Calls the builder directly to see the status that a whole-database build does not pass on: an
// unknown kind is kDbOk with no table, a known kind with unreadable bytes is kDbBadFile.
TEST(BuildFeatureTableTest, StatusAndListSideEffects) {
  ScanEngine engine("unused");
  std::unique_ptr<apkscan::FeatureTable> table;
  const std::vector<char> junk = {'\x08', '\x00', '\x7F'};
  // The two calls that yield no table come first, while the pointer is still null. After a
  // successful call, these null checks would depend on the builder clearing the pointer.
  EXPECT_EQ(apkscan::kDbOk, apkscan::BuildFeatureTable(engine, 1010, junk, table));
  EXPECT_EQ(nullptr, table);
  EXPECT_EQ(apkscan::kDbBadFile, apkscan::BuildFeatureTable(engine, 1004, junk, table));
  EXPECT_EQ(nullptr, table);
  EXPECT_EQ(apkscan::kDbOk,
            apkscan::BuildFeatureTable(engine, 1007, oru::EncodeFeatureBlob(oru::ConstantString{{"s"}}), table));
  ASSERT_NE(nullptr, table);
  EXPECT_EQ((Strings{"s"}), std::get<Strings>(*table));
  // Success has two effects: the table is handed back and its strings are appended to the engine's
  // matching list, here without any init().
  EXPECT_EQ((Strings{"s"}), engine.constantStrings());
  EXPECT_TRUE(engine.classPrefixes().empty());
}

TEST(ScanEngineTest, InitAgainRebuildsFromTheFileOrKeepsTheEarlierBuild) {
  TempDir dir;
  const std::string path = dir.file("db");
  int32_t status = -99;
  auto engine = MakeEngine(path, SampleRecords(), &status);
  ASSERT_EQ(apkscan::kDbOk, status);
  // These are copies. A reference would follow the engine's list through the rebuild and compare
  // it with itself.
  const Strings prefixes = engine->classPrefixes();
  const Strings suffixes = engine->classSuffixes();
  const Strings strings = engine->constantStrings();

  // Unchanged file: the same build, nothing of the first one left over.
  ASSERT_EQ(apkscan::kDbOk, engine->init());
  EXPECT_EQ(4u, engine->recordTables().size());
  EXPECT_EQ(prefixes, engine->classPrefixes());
  EXPECT_EQ(suffixes, engine->classSuffixes());
  // This list keeps repeats, so a build that appended to the old one would show six strings here
  // instead of three.
  EXPECT_EQ(strings, engine->constantStrings());
  EXPECT_EQ(3u, engine->recordTables()[0].entries.size());

  // A damaged file, then a deleted one: the load status, and the earlier build stays.
  apkscan_test::WriteBytes(path, apkscan_test::Concat(apkscan_test::HeaderBytes(4, 1), {1, 2, 3, 4, 5}));
  EXPECT_EQ(apkscan::kDbBadFile, engine->init());
  // Removing the file separates the two failures: content that does not parse gives kDbBadFile, a
  // path that cannot be opened gives kDbOpenFailed.
  ASSERT_EQ(0, unlink(path.c_str()));
  EXPECT_EQ(apkscan::kDbOpenFailed, engine->init());
  // The records must survive along with the tables, since the two are read side by side by index.
  EXPECT_EQ(SampleRecords(), engine->records());
  EXPECT_EQ(4u, engine->recordTables().size());
  EXPECT_EQ(prefixes, engine->classPrefixes());
  EXPECT_EQ(strings, engine->constantStrings());

  // A changed file replaces everything.
  apkscan_test::WriteDatabaseFile(path, {MakeRecord(8, {apkscan_test::ClassSuffixFeature({"Z;"})})});
  ASSERT_EQ(apkscan::kDbOk, engine->init());
  ASSERT_EQ(1u, engine->recordTables().size());
  // The new record has only a suffix, so prefixes or constant strings still present here would be
  // left over from the earlier build.
  EXPECT_TRUE(engine->classPrefixes().empty());
  EXPECT_EQ((Strings{"Z;"}), engine->classSuffixes());
  EXPECT_TRUE(engine->constantStrings().empty());
}

TEST(ScanEngineTest, LegacyDatabaseBuildsTheSameTables) {
  TempDir dir;
  const std::string path = dir.file("db");
  apkscan_test::WriteDatabaseFile(path, SampleRecords(), 1);
  // The constructor receives only a path, so init() has to tell the file's format from its
  // content.
  ScanEngine engine(path);
  ASSERT_EQ(apkscan::kDbOk, engine.init());
  EXPECT_EQ(4u, engine.recordTables().size());
  EXPECT_EQ((Strings{"", "Sms;", "Boot;", "Pay;"}), engine.classSuffixes());
}

// The one value is what the native method hands to the host.
TEST(ScanStatusTest, ValueAndName) {
  EXPECT_EQ(apkscan::kScanOk, 0);
  EXPECT_STREQ(apkscan::ScanStatusName(apkscan::kScanOk), "ok");
  // Neighbouring values have no name and give null rather than a placeholder text, so a caller
  // must check before printing the result.
  for (int32_t unused : {-2, -1, 1}) EXPECT_EQ(apkscan::ScanStatusName(unused), nullptr) << unused;
}

}  // namespace
