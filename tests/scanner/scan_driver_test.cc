// The verdict (record-type groups, the priority rule, side findings, result
// fields), the manifest facts, and the scan driver over small APKs generated
// here: the classes.dex entry rules and the dexDigests text.
#include "scanner/scan_driver.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "package/apk_archive.h"
#include "tests/package/dex/dex_builder.h"
#include "tests/package/zip/zip_test_writer.h"
#include "tests/scanner/db_test_support.h"
#include "tests/scanner/scan_test_support.h"

namespace {

using apkscan::ScanEngine;
using apkscan_test::TempDir;

using apkscan_test::TestEngine;

// A record of the given type and priority that matches the package name "p".
oru::MalwareRecord Typed(int32_t id, int32_t recordType, int32_t priority = 0) {
  oru::MalwareRecord r = apkscan_test::MakeRecord(id, {apkscan_test::PackageNameFeature({"p"})});
  r.recordType = recordType;
  r.priority = priority;
  r.text8 = "t8-" + std::to_string(id);
  r.text10 = "t10-" + std::to_string(id);
  r.value11 = id + 11;
  r.value12 = id + 12;
  r.value13 = id + 13;
  r.value14 = id + 14;
  r.texts15 = {"a" + std::to_string(id)};
  r.texts16 = {"b" + std::to_string(id), "c"};
  r.values17 = {id, 17};
  r.value18 = id + 18;
  return r;
}

// A request with a distinct value in every field. The package name "p" is what the records from
// Typed match, and the path names no existing file, so nothing but the key itself can contribute
// facts.
oru::ApkKey KeyP() {
  oru::ApkKey key;
  key.packageName = "p";
  key.keyText1 = "k1";
  key.certMd5 = "C";
  key.keyText3 = "k3";
  key.versionCode = 9;
  key.apkSize = 10;
  key.apkPath = "/nonexistent/x.apk";
  key.keyValue7 = 7;
  return key;
}

// Compares field by field, so that a failure names the field that was lost or changed on the way
// into the result.
void ExpectKeyEq(const oru::ApkKey& a, const oru::ApkKey& b) {
  EXPECT_EQ(a.packageName, b.packageName);
  EXPECT_EQ(a.keyText1, b.keyText1);
  EXPECT_EQ(a.certMd5, b.certMd5);
  EXPECT_EQ(a.keyText3, b.keyText3);
  EXPECT_EQ(a.versionCode, b.versionCode);
  EXPECT_EQ(a.apkSize, b.apkSize);
  EXPECT_EQ(a.apkPath, b.apkPath);
  EXPECT_EQ(a.keyValue7, b.keyValue7);
}

// A result whose every field differs from the reset values.
oru::VelScanResult Dirty() {
  oru::VelScanResult r;
  r.recordType = 99;
  r.text8 = r.text6 = r.text5 = r.text10 = "old";
  r.value4 = r.recordId = r.value11 = r.value12 = r.value18 = 99;
  // This value, the digest text and the earlier match entry below are not among the fields a
  // verdict resets; the tests expect to find them unchanged.
  r.resultValue8 = 77;
  r.dexDigests = "keep";
  oru::MatchedRecordInfo earlier;
  // No record in these tests has the id -1, so the entry can be told apart from findings that the
  // scan appends.
  earlier.recordId = -1;
  r.matchedRecords.push_back(earlier);
  r.values17 = {1, 2, 3};
  return r;
}

// Starts at index 1 because results made by Dirty already hold one entry. It is meant for those
// results; for a fresh one it would hide the first finding.
std::vector<int32_t> SideIds(const oru::VelScanResult& r) {
  std::vector<int32_t> ids;
  for (size_t i = 1; i < r.matchedRecords.size(); ++i) ids.push_back(r.matchedRecords[i].recordId);
  return ids;
}

struct VerdictCase {
  const char* what;
  std::vector<oru::MalwareRecord> records;
  int32_t recordType;  // expected tag 1
  int32_t recordId;    // expected tag 5 (0: reset)
  // Expected in the order the findings are appended, which runs from the last record to the first.
  std::vector<int32_t> sideIds;
};

// The record asks for package "q" and has priority 100. Should it match by mistake, it would win
// over the other records of its group and the case would fail visibly.
oru::MalwareRecord Unmatched(int32_t id, int32_t recordType) {
  oru::MalwareRecord r = Typed(id, recordType, 100);
  r.features = {apkscan_test::PackageNameFeature({"q"})};
  return r;
}

// The same high priority, but no feature at all. A loop that treats "no feature failed" as a match
// would let this record win.
oru::MalwareRecord Featureless(int32_t id, int32_t recordType) {
  oru::MalwareRecord r = Typed(id, recordType, 100);
  r.features.clear();
  return r;
}

// Type 3 records come first, the highest priority winning and the later record on a tie. Type 2
// follows, then the fallback types, both taking the last matching record regardless of priority.
// Side-group records do not become the verdict; without another match the type is 1 and the record
// id 0.
TEST(ScanDriverTest, VerdictGroupsAndPriorities) {
  const VerdictCase cases[] = {
      {"nothing matches", {Unmatched(1, 3), Featureless(2, 3)}, 1, 0, {}},
      {"only side-group records", {Typed(1, 7), Typed(2, 13), Typed(3, 14), Typed(4, 15), Typed(5, 16),
                                   Typed(6, 17)},
       1, 0, {6, 5, 4, 3, 2, 1}},
      {"priorities 5 then 9", {Typed(1, 3, 5), Typed(2, 3, 9)}, 3, 2, {}},
      {"priorities 9 then 5", {Typed(1, 3, 9), Typed(2, 3, 5)}, 3, 1, {}},
      {"equal priorities go to the later record", {Typed(1, 3, 4), Typed(2, 3, 4), Typed(3, 3, 1)}, 3, 2, {}},
      {"negative priorities", {Typed(1, 3, -5), Typed(2, 3, -9)}, 3, 1, {}},
      {"type 3 before type 2", {Typed(1, 3, -100), Typed(2, 2)}, 3, 1, {}},
      {"type 2 before type 5", {Typed(1, 2), Typed(2, 5)}, 2, 1, {}},
      {"highest type-2 record", {Typed(1, 2), Typed(2, 2), Typed(3, 0)}, 2, 2, {}},
      {"type 1 alone", {Typed(1, 1)}, 1, 1, {}},
      {"fallback types take the highest index", {Typed(1, 0), Typed(2, -1), Typed(3, 18), Typed(4, 12)}, 12, 4,
       {}},
      {"side records beside a verdict", {Typed(1, 7), Typed(2, 3, 1), Typed(3, 17), Unmatched(4, 13)}, 3, 2,
       {3, 1}},
      {"a record without features never matches", {Typed(1, 2), Featureless(2, 3), Featureless(3, 7)}, 2, 1, {}},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestEngine t(c.records);
    oru::VelScanResult result = Dirty();
    // The three empty lists leave the request key as the only source of facts, so matching depends
    // on the package name alone.
    apkscan::ScanExtractedFeatures(*t.engine, KeyP(), {}, {}, {}, &result);
    EXPECT_EQ(result.recordType, c.recordType);
    // The id is needed beside the type: a matching record of type 1 and a scan without any match
    // both give type 1, but the ids are 1 and 0.
    EXPECT_EQ(result.recordId, c.recordId);
    EXPECT_EQ(SideIds(result), c.sideIds);
    // Stops this test if the list was emptied, since the next check reads its first element.
    ASSERT_FALSE(result.matchedRecords.empty());
    EXPECT_EQ(result.matchedRecords[0].recordId, -1);  // not cleared
    EXPECT_EQ(result.resultValue8, 77);                // never written
    EXPECT_EQ(result.dexDigests, "keep");              // the driver's alone
    ExpectKeyEq(result.apkKey, KeyP());
  }
}

// Both halves begin with a filled result. The first has no match and so shows the reset alone; the
// second has one verdict and one side finding and shows where the fields of each record go.
TEST(ScanDriverTest, ResetAndVerdictFields) {
  {
    SCOPED_TRACE("reset");
    TestEngine t({Unmatched(1, 3)});
    oru::VelScanResult r = Dirty();
    apkscan::ScanExtractedFeatures(*t.engine, KeyP(), {}, {}, {}, &r);
    EXPECT_EQ(r.recordType, 1);
    EXPECT_EQ(r.text8, "");
    EXPECT_EQ(r.text6, "");
    EXPECT_EQ(r.text5, "");
    EXPECT_EQ(r.text10, "");
    EXPECT_EQ(r.value4, 0);
    EXPECT_EQ(r.recordId, 0);
    EXPECT_EQ(r.value11, 0);
    EXPECT_EQ(r.value12, 0);
    EXPECT_EQ(r.value18, 0);
    EXPECT_TRUE(r.values17.empty());
    // The entry from Dirty is still there. The reset does not clear this list, so findings
    // accumulate if a caller passes the same result again.
    EXPECT_EQ(r.matchedRecords.size(), 1u);
  }
  {
    SCOPED_TRACE("verdict and side finding");
    const oru::MalwareRecord verdict = Typed(20, 3, 1);
    const oru::MalwareRecord side = Typed(21, 15);
    TestEngine t({verdict, side});
    oru::VelScanResult r = Dirty();
    apkscan::ScanExtractedFeatures(*t.engine, KeyP(), {}, {}, {}, &r);
    EXPECT_EQ(r.recordType, 3);
    EXPECT_EQ(r.text8, verdict.text8);
    EXPECT_EQ(r.text6, verdict.text6);
    EXPECT_EQ(r.value4, verdict.value4);
    EXPECT_EQ(r.recordId, 20);
    EXPECT_EQ(r.text5, verdict.text5);
    EXPECT_EQ(r.text10, verdict.text10);
    EXPECT_EQ(r.value11, verdict.value11);
    EXPECT_EQ(r.value12, verdict.value12);
    // Dirty put three numbers in this list; equality with the record's two, 20 and 17, shows that
    // nothing of the old content remains.
    EXPECT_EQ(r.values17, verdict.values17);  // replaces the list
    EXPECT_EQ(r.value18, verdict.value18);
    ASSERT_EQ(r.matchedRecords.size(), 2u);
    // Index 0 is the entry from Dirty, so the side finding comes second. It carries its own id,
    // type and texts, while the top-level fields describe the verdict.
    const oru::MatchedRecordInfo& m = r.matchedRecords[1];
    EXPECT_EQ(m.recordId, 21);
    EXPECT_EQ(m.recordType, 15);
    EXPECT_EQ(m.value13, side.value13);
    EXPECT_EQ(m.value14, side.value14);
    EXPECT_EQ(m.texts15, side.texts15);
    EXPECT_EQ(m.texts16, side.texts16);
    EXPECT_EQ(m.text5, side.text5);
  }
}

// The engine gets a path that does not exist and is not loaded. Scanning with it must still work
// and give the result of a scan without matches, even though facts are passed in.
TEST(ScanDriverTest, EmptyEngineTestsNoRecord) {
  ScanEngine engine("/nonexistent/none.db");
  oru::VelScanResult r;
  apkscan::ScanExtractedFeatures(engine, KeyP(), {"a"}, {}, {"b"}, &r);
  EXPECT_EQ(r.recordType, 1);
  EXPECT_TRUE(r.matchedRecords.empty());
}

struct ManifestCase {
  const char* what;
  const char* text;
  const char* packageName;  // expected, from "keep" before
  int32_t versionCode;      // expected, from 5 before
};

// The attributes are found as plain text, name and opening quote together, and the value ends at
// the next quote. In the row without closing quotes the package value therefore runs up to the
// quote after "versionCode=", while the version has no closing quote and keeps 5.
TEST(ScanDriverTest, ManifestFacts) {
  const ManifestCase cases[] = {
      {"both", "<manifest versionCode=\"42\" package=\"com.a\">", "com.a", 42},
      {"hexadecimal-typed version", "<m android:versionCode=\"0x0000002a\" package=\"x\"/>", "x", 0},
      {"white space and sign", "package=\"\" versionCode=\" \t-17x\"", "", -17},
      {"plus sign", "versionCode=\"+8\"", "keep", 8},
      {"no digits", "versionCode=\"abc\"", "keep", 0},
      {"overflow clamps high", "versionCode=\"99999999999\"", "keep", INT32_MAX},
      {"overflow clamps low", "versionCode=\"-99999999999\"", "keep", INT32_MIN},
      {"lowest value", "versionCode=\"-2147483648\"", "keep", INT32_MIN},
      {"no closing quotes", "package=\"com.a versionCode=\"3", "com.a versionCode=", 5},
      {"first occurrence wins", "package=\"one\" package=\"two\"", "one", 5},
      {"a longer attribute name still counts", "xpackage=\"t\" package=\"p\"", "t", 5},
      {"without the quote", "package=com.a versionCode=7", "keep", 5},
      {"nothing", "", "keep", 5},
  };
  for (const ManifestCase& c : cases) {
    SCOPED_TRACE(c.what);
    oru::ApkKey key;
    // Values that no row has as its input, so an attribute that was not found can be recognized by
    // the old value still being there.
    key.packageName = "keep";
    key.versionCode = 5;
    // The length is passed separately and does not include the terminating zero.
    apkscan::ReadManifestFacts(c.text, std::strlen(c.text), &key);
    EXPECT_EQ(key.packageName, c.packageName);
    EXPECT_EQ(key.versionCode, c.versionCode);
  }
}

// Walks a range that includes the neighbours of every special type, such as 1 and 4, 6 and 8, 12
// and 18, so a group boundary that is off by one is caught. The two extreme integers check that
// unknown types fall back as well.
TEST(ScanDriverTest, RecordTypeGroups) {
  for (int32_t t = -3; t <= 20; ++t) {
    apkscan::RecordGroup expected = apkscan::RecordGroup::kFallback;
    if (t == 3) expected = apkscan::RecordGroup::kPriority;
    if (t == 2) expected = apkscan::RecordGroup::kSecond;
    if (t == 7 || (t >= 13 && t <= 17)) expected = apkscan::RecordGroup::kSide;
    EXPECT_EQ(apkscan::GroupOfRecordType(t), expected) << t;
  }
  EXPECT_EQ(apkscan::GroupOfRecordType(INT32_MIN), apkscan::RecordGroup::kFallback);
  EXPECT_EQ(apkscan::GroupOfRecordType(INT32_MAX), apkscan::RecordGroup::kFallback);
}

// --- Scans of generated APKs ---

// A DEX image with one class "Lgen/ImageN;" and the string "gen-string-N".
std::vector<uint8_t> ImageDex(int n) {
  apkscan_test::DexBuilder dex;
  dex.strings.push_back("gen-string-" + std::to_string(n));
  dex.addClass("Lgen/Image" + std::to_string(n) + ";");
  return dex.build();
}

using apkscan_test::DigestOf;
using apkscan_test::Entry;

// A fixed text that is not computed from any image. Finding it in the result shows that the digest
// was taken from MANIFEST.MF and not calculated.
const char kListedDigest[] = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";

std::string ManifestMf() {
  return std::string("Manifest-Version: 1.0\r\n\r\nName: classes.dex\r\nSHA1-Digest: ") + kListedDigest + "\r\n\r\n";
}

// Holds the archive file for one case. Keep the object in scope while its path is being scanned.
struct GeneratedApk {
  explicit GeneratedApk(const apkscan_test::ZipTestArchive& zip) : file(zip.build()) {}
  apkscan_test::ZipTempFile file;
};

// Records: prefix "gen.ImageN" for N = 1..7 (id N, side group), so the side
// findings name the images whose class names reached the facts; id 100 the
// string of image 3.
std::vector<oru::MalwareRecord> ImageRecords() {
  std::vector<oru::MalwareRecord> records;
  for (int n = 1; n <= 7; ++n) {
    oru::MalwareRecord r =
        apkscan_test::MakeRecord(n, {apkscan_test::ClassPrefixFeature({"gen.Image" + std::to_string(n)})});
    // Type 13 is in the side group, so every matching record is reported. With a verdict type, one
    // winner would hide which other images were loaded.
    r.recordType = 13;
    records.push_back(r);
  }
  oru::MalwareRecord s = apkscan_test::MakeRecord(100, {apkscan_test::ConstantStringFeature({"gen-string-3"})});
  s.recordType = 13;
  records.push_back(s);
  return records;
}

// One archive with any number of entries that share the name classes.dex, and the digest text and
// findings that a scan of it must give.
struct DexCase {
  const char* what;
  std::vector<int> images;  // entries named classes.dex, in order; 0 is a broken one
  bool withManifestMf;
  std::string expectedDigests;  // "" and the digests of the images, built below
  std::vector<int32_t> sideIds;
};

// Computes the expected digest text from the images, separated by commas. Pass only images that
// load: the 0 for a broken entry would produce a valid image here, not the broken bytes.
std::string Join(const std::vector<int>& images) {
  std::string out;
  for (int n : images) {
    if (!out.empty()) out += ",";
    out += DigestOf(ImageDex(n));
  }
  return out;
}

// With at most one classes.dex entry, a digest listed in MANIFEST.MF is used, even if the entry is
// absent or broken; otherwise it is computed. With several entries the digests of those that load
// are computed and joined, and in the row with seven entries the first five are taken.
TEST(ScanDriverTest, ClassesDexEntriesAndDigests) {
  const DexCase cases[] = {
      {"one entry listed in MANIFEST.MF", {1}, true, kListedDigest, {1}},
      {"one entry not listed", {1}, false, Join({1}), {1}},
      {"no entry, MANIFEST.MF names one", {}, true, kListedDigest, {}},
      {"no entry, no MANIFEST.MF", {}, false, "", {}},
      {"three entries, MANIFEST.MF not consulted", {1, 2, 3}, true, Join({1, 2, 3}), {100, 3, 2, 1}},
      {"seven entries, five loaded", {1, 2, 3, 4, 5, 6, 7}, false, Join({1, 2, 3, 4, 5}), {100, 5, 4, 3, 2, 1}},
      {"failed first entry: no leading separator", {0, 2, 3}, false, Join({2, 3}), {100, 3, 2}},
      {"failed middle entry", {1, 0, 3}, false, Join({1, 3}), {100, 3, 1}},
      {"one broken entry listed in MANIFEST.MF", {0}, true, kListedDigest, {}},
  };
  // One engine serves all rows, so a row would also fail if facts from an earlier scan were
  // carried over.
  TestEngine t(ImageRecords());
  for (const DexCase& c : cases) {
    SCOPED_TRACE(c.what);
    apkscan_test::ZipTestArchive zip;
    zip.entries.push_back(Entry("AndroidManifest.xml", {1, 2, 3}));
    for (int n : c.images) {
      // The 200 equal bytes do not begin with the DEX magic, so this entry fails to load while the
      // scan goes on with the others.
      zip.entries.push_back(Entry("classes.dex", n == 0 ? std::vector<uint8_t>(200, 0x5A) : ImageDex(n)));
    }
    if (c.withManifestMf) {
      const std::string mf = ManifestMf();
      zip.entries.push_back(Entry("META-INF/MANIFEST.MF", std::vector<uint8_t>(mf.begin(), mf.end())));
    }
    GeneratedApk apk(zip);
    oru::ApkKey key;
    key.packageName = "given";
    key.apkPath = apk.file.path();
    oru::VelScanResult result;
    EXPECT_EQ(t.engine->scanApk(key, &result), apkscan::kScanOk);
    EXPECT_EQ(result.dexDigests, c.expectedDigests);
    std::vector<int32_t> ids;
    // The result is fresh, so all entries count here. Record 100 comes first whenever image 3 was
    // loaded, because findings run from the last record to the first.
    for (const auto& m : result.matchedRecords) ids.push_back(m.recordId);
    EXPECT_EQ(ids, c.sideIds);
    EXPECT_EQ(result.recordType, 1);
  }
}

// A path that cannot be opened is not an error for scanApk. The scan goes on with the facts from
// the request, so a package name can still match, while records that need archive or class facts
// do not.
TEST(ScanDriverTest, MissingPathTestsTheRequestAlone) {
  oru::MalwareRecord byName = apkscan_test::MakeRecord(1, {apkscan_test::PackageNameFeature({"p"})});
  oru::MalwareRecord byZip = apkscan_test::MakeRecord(2, {apkscan_test::ZipEntryFeature("classes.dex", -1, "*")});
  // Any class name starts with an empty prefix, so the absence of this record from the findings
  // shows that no class names were present.
  oru::MalwareRecord byPrefix = apkscan_test::MakeRecord(3, {apkscan_test::ClassPrefixFeature({""})});
  byName.recordType = byZip.recordType = byPrefix.recordType = 13;
  TestEngine t({byName, byZip, byPrefix});
  oru::VelScanResult result;
  const oru::ApkKey key = KeyP();
  EXPECT_EQ(t.engine->scanApk(key, &result), apkscan::kScanOk);
  ExpectKeyEq(result.apkKey, key);
  EXPECT_EQ(result.dexDigests, "");
  ASSERT_EQ(result.matchedRecords.size(), 1u);
  EXPECT_EQ(result.matchedRecords[0].recordId, 1);
  EXPECT_EQ(result.recordType, 1);
}

}  // namespace
