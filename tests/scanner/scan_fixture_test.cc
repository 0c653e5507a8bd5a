// End-to-end scans of the committed fixture APKs against databases whose
// records come through the update merge, one kind of feature per record,
// with the facts taken from the tools' reports under tests/fixtures/expected.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scanner/db_update.h"
#include "scanner/scan_driver.h"
#include "scanner/scan_engine.h"
#include "tests/common/test_util.h"
#include "tests/scanner/db_test_support.h"
#include "tests/scanner/scan_test_support.h"

namespace {

using apkscan::ScanEngine;
using apkscan_test::TempDir;

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string, which
// surfaces later as a missing key in the parsed facts.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Drops one trailing '\r' per line and keeps empty lines; a final newline adds no extra line.
// "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::map<std::string, std::string> Facts(const std::string& fixture) {
  std::map<std::string, std::string> facts;
  for (const std::string& line : Lines(ReadText(apkscan_test::FixturePath("expected/" + fixture + "/facts.txt")))) {
    // Splitting at the first '=' matters because values may contain more of them: base64 digests
    // end in '=', so "k=ab=" must give "ab=". Lines without '=' are skipped, and a repeated key
    // keeps its last value.
    const size_t eq = line.find('=');
    if (eq != std::string::npos) facts[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return facts;
}

// name -> {uncompressed size, crc32 text} from entries.tsv.
std::map<std::string, std::pair<std::string, std::string>> Entries(const std::string& fixture) {
  std::map<std::string, std::pair<std::string, std::string>> entries;
  for (const std::string& line :
       Lines(ReadText(apkscan_test::FixturePath("expected/" + fixture + "/entries.tsv")))) {
    std::vector<std::string> cols;
    std::istringstream in(line);
    for (std::string col; std::getline(in, col, '\t');) cols.push_back(col);
    // Name, size and checksum are columns 0, 3 and 4, and the row starting with "name" is the
    // heading. getline yields no column after a trailing tab, so a row with an empty fifth column
    // has only four and is left out. For a repeated name the last row wins.
    if (cols.size() >= 5 && cols[0] != "name") entries[cols[0]] = {cols[3], cols[4]};
  }
  return entries;
}

// The dotted form of a descriptor "Lcom/a/B;".
std::string Dotted(std::string descriptor) {
  // The length test keeps front() and back() away from an empty string. Text of another shape is
  // not stripped but still has its slashes replaced, so "[Lcom/a/B;" becomes "[Lcom.a.B;".
  if (descriptor.size() >= 2 && descriptor.front() == 'L' && descriptor.back() == ';') {
    descriptor = descriptor.substr(1, descriptor.size() - 2);
  }
  for (char& c : descriptor) {
    if (c == '/') c = '.';
  }
  return descriptor;
}

// One database record and what a scan should make of it. The text is in update syntax, with '|'
// between parts. Merge never looks at the matches flag; only the tests do, when they work out the
// expected ids.
struct ExpectedRecord {
  int32_t id;
  int32_t code;  // update code of the feature
  std::string text;
  bool matches;
};

// Builds the records through the update merge, each record of the given type.
std::vector<oru::MalwareRecord> Merge(const std::vector<ExpectedRecord>& wanted, int32_t recordType,
                                      const TempDir& dir) {
  std::vector<oru::VirusInfo> entries;
  for (const ExpectedRecord& w : wanted) {
    oru::VirusInfo e = apkscan_test::MakeEntry(w.id, apkscan::kUpdateAddOrReplace, {{w.code, w.text}});
    e.recordType = recordType;
    // Using the id as priority gives records with different ids different priorities.
    e.priority = w.id;
    entries.push_back(e);
  }
  apkscan::MalwareDbFile db(dir.file("merge.db"));
  db.mergeVirusInfos(entries);
  // A record lost in the merge could never match, so the entries expected not to match would pass
  // without testing anything. This count rules that out.
  EXPECT_EQ(db.records().size(), wanted.size());
  return db.records();
}

using apkscan_test::TestEngine;

// The defaults stand for facts the request does not supply, which leaves the engine to read them
// from the APK. The status is expected to be kScanOk even for damaged files, so a broken APK shows
// in the result's content and not in the status.
oru::VelScanResult Scan(const ScanEngine& engine, const std::string& path, const std::string& packageName = "",
                        int32_t apkSize = 0, int32_t versionCode = -1) {
  oru::ApkKey key;
  key.packageName = packageName;
  key.apkSize = apkSize;
  key.versionCode = versionCode;
  key.apkPath = path;
  oru::VelScanResult result;
  EXPECT_EQ(engine.scanApk(key, &result), apkscan::kScanOk);
  return result;
}

// A set drops order and repeats, so comparisons built on it say which records matched, not in what
// sequence or how often.
std::set<int32_t> SideIds(const oru::VelScanResult& r) {
  std::set<int32_t> ids;
  for (const auto& m : r.matchedRecords) ids.insert(m.recordId);
  return ids;
}

// One record per kind of fact that basic.apk really has, and beside each one
// that must not match.
std::vector<ExpectedRecord> BasicRecords() {
  // Values are fetched with at(), which throws when a report lacks the key, so an absent report
  // stops the test instead of producing records with empty text.
  const auto facts = Facts("basic");
  const auto entries = Entries("basic");
  const std::vector<std::string> classes = [&] {
    std::vector<std::string> out;
    // The report lists classes separated by commas, and the fixed positions 0 and 2 below rely on
    // its order.
    std::istringstream in(facts.at("dex.classes.dex.classes"));
    for (std::string c; std::getline(in, c, ',');) out.push_back(Dotted(c));
    return out;
  }();
  // Record 120 leaves a gap exactly at this version: for 5 it would read "0-4|6-1000". That needs
  // a version from 1 to 999.
  const int version = std::stoi(facts.at("versionCode"));
  const std::string& readmeSize = entries.at("assets/readme.txt").first;
  const std::string& readmeCrc = entries.at("assets/readme.txt").second;
  const std::string cert = facts.at("cert.META-INF/CERT.RSA");
  // The report's digest is upper case, so record 103 matches only if the comparison ignores case.
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  std::string lowerCert = cert;
  for (char& c : lowerCert) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string sender = classes.at(0);  // com.evil.payload.Sender
  const std::string helper = classes.at(2);  // com.example.basic.util.StringHelper
  // Strings on both sides of a length limit: one of 63 bytes must still be found by record 112,
  // while those of 64 or more must not be found by record 113.
  std::vector<std::string> kept, blanked;
  for (const std::string& s : Lines(ReadText(apkscan_test::FixturePath("expected/basic/classes.dex.strings")))) {
    if (s.size() == 63) kept.push_back(s);
    if (s.size() >= 64) blanked.push_back(s);
  }
  // The counts guard the at(0) and at(1) calls below and reveal a regenerated fixture that no
  // longer covers the limit.
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_EQ(blanked.size(), 2u);
  // Non-matching rows are near misses. Record 102 offers a longer name and a bare beginning of the
  // package, so only whole names count; 113 does the same with "zx81-premium" for constant
  // strings. 106 and 117 are one byte off in size, and 116 has one digit too many in the checksum.
  // '*' accepts any size or checksum but not a missing entry, as 118 shows. In 121 and 122 two of
  // three suffixes exist, which satisfies a minimum of 2 and not of 3.
  return {
      {101, 17385, facts.at("package"), true},
      {102, 17385, facts.at("package") + "x|com.example", false},
      {103, 17386, lowerCert, true},
      {104, 17386, cert.substr(1), false},
      {105, 17387, "1|" + facts.at("file_size"), true},
      {106, 17387, std::to_string(std::stoi(facts.at("file_size")) + 1), false},
      {107, 17388, sender.substr(0, sender.find("payload")), true},  // "com.evil."
      {108, 17388, "com.evil.payload.SenderX|org.", false},
      {109, 17389, helper.substr(helper.rfind('.') - 4), true},       // "util.StringHelper"
      {110, 17389, "Helper.x|Sender$", false},
      {111, 17391, "zx81-premium-sms", true},
      {112, 17391, kept.at(0), true},
      {113, 17391, blanked.at(0) + "|" + blanked.at(1) + "|zx81-premium", false},
      {114, 17390, "assets/readme.txt|" + readmeSize + "|" + readmeCrc, true},
      {115, 17390, "assets/readme.txt|*|*", true},
      {116, 17390, "assets/readme.txt|" + readmeSize + "|" + readmeCrc + "0", false},
      {117, 17390, "assets/readme.txt|" + std::to_string(std::stoi(readmeSize) + 1) + "|*", false},
      {118, 17390, "assets/missing.txt|*|*", false},
      {119, 17392, std::to_string(version) + "-" + std::to_string(version), true},
      {120, 17392, "0-" + std::to_string(version - 1) + "|" + std::to_string(version + 1) + "-1000", false},
      {121, 17393, "2|Sender|MainActivity|Nope", true},
      {122, 17393, "3|Sender|MainActivity|Nope", false},
  };
}

TEST(ScanFixtureTest, BasicApkEveryKindOfFeature) {
  const std::vector<ExpectedRecord> wanted = BasicRecords();
  const std::string path = apkscan_test::FixturePath("basic.apk");
  const auto facts = Facts("basic");

  // All records in the side group: the side findings list exactly the matches.
  {
    TempDir dir;
    // With type 13, matches are listed in matchedRecords and leave the verdict alone, so
    // recordType stays 1 however many records match.
    TestEngine t(Merge(wanted, 13, dir));
    const oru::VelScanResult r = Scan(*t.engine, path);
    std::set<int32_t> expected;
    for (const ExpectedRecord& w : wanted) {
      if (w.matches) expected.insert(w.id);
    }
    EXPECT_EQ(SideIds(r), expected);
    EXPECT_EQ(r.recordType, 1);
    // The completed key.
    EXPECT_EQ(r.apkKey.packageName, facts.at("package"));
    EXPECT_EQ(r.apkKey.versionCode, std::stoi(facts.at("versionCode")));
    EXPECT_EQ(r.apkKey.apkSize, std::stoi(facts.at("file_size")));
    EXPECT_EQ(r.apkKey.certMd5, facts.at("cert.META-INF/CERT.RSA"));
    EXPECT_EQ(r.dexDigests, facts.at("manifest_dex_SHA1-Digest"));
  }
  // Each record alone as a verdict record.
  for (const ExpectedRecord& w : wanted) {
    SCOPED_TRACE(w.text);
    TempDir dir;
    // The verdict has room for a single recordId, so records are tried one at a time; together,
    // one match would hide the others. A match on record 101 must give recordType 3, recordId 101
    // and text5 "upd-101"; a miss gives 1, 0 and an empty text.
    TestEngine t(Merge({w}, 3, dir));
    const oru::VelScanResult r = Scan(*t.engine, path);
    EXPECT_EQ(r.recordType, w.matches ? 3 : 1);
    EXPECT_EQ(r.recordId, w.matches ? w.id : 0);
    EXPECT_EQ(r.text5, w.matches ? "upd-" + std::to_string(w.id) : "");
  }
}

TEST(ScanFixtureTest, PackageNameInTheRequestSkipsTheManifestAndTheSize) {
  TempDir dir;
  // These texts fit the request and not the APK. Record 1 matches size 0 because a request that
  // names the package does not get its size filled in from the file.
  TestEngine t(Merge({{1, 17387, "0", true}, {2, 17385, "x", true}, {3, 17392, "77-77", true}}, 13, dir));
  const oru::VelScanResult r = Scan(*t.engine, apkscan_test::FixturePath("basic.apk"), "x", 0, 77);
  EXPECT_EQ(r.apkKey.packageName, "x");
  EXPECT_EQ(r.apkKey.apkSize, 0);
  EXPECT_EQ(r.apkKey.versionCode, 77);
  EXPECT_EQ(r.apkKey.certMd5, "6A58946DEC2498FFF2CBB963D7F31E26");  // still computed
  EXPECT_EQ(SideIds(r), (std::set<int32_t>{1, 2, 3}));
}

TEST(ScanFixtureTest, RequestCertificateIsUsedUnchanged) {
  TempDir dir;
  TestEngine t(Merge({{1, 17386, "given", true}}, 3, dir));
  // The key is filled by hand because Scan has no parameter for a certificate.
  oru::ApkKey key;
  key.certMd5 = "GIVEN";
  key.apkPath = apkscan_test::FixturePath("basic.apk");
  oru::VelScanResult r;
  t.engine->scanApk(key, &r);
  // The record says "given", so matching ignores case, yet the caller's spelling comes back as it
  // was sent.
  EXPECT_EQ(r.apkKey.certMd5, "GIVEN");
  EXPECT_EQ(r.recordId, 1);
}

// dexDigests is the exact text expected in the result: one digest per loaded classes.dex, joined
// with commas, and empty when there is none.
struct FixtureCase {
  const char* fixture;
  std::vector<ExpectedRecord> records;
  std::string dexDigests;
};

TEST(ScanFixtureTest, OtherFixtures) {
  const std::string basicCert = "6A58946DEC2498FFF2CBB963D7F31E26";
  // In dupdex.apk the minimum of 5 is met exactly by the five loaded images, since Image6 is not
  // among them. twosigners.apk joins its digests with ';'. unsigned.apk expects the same dex
  // digest as twosigners.apk although it has no META-INF/MANIFEST.MF, so the digest cannot be read
  // from there. In nodex.apk the prefix "com" fails despite the package name, because prefixes are
  // compared with class names only.
  const FixtureCase cases[] = {
      // Only the entry named exactly classes.dex is loaded.
      {"multidex.apk",
       {{1, 17391, "multidex-part-1", true}, {2, 17388, "com.evil.loader", false},
        {3, 17391, "dexclassloader-second-image", false}, {4, 17385, "com.example.multidex", true},
        {5, 17392, "7-7", true}},
       "2W4kDo6CMI0eiWCpi6DCMrReym8="},
      // Seven entries named classes.dex: five loaded, facts of all five kept.
      {"dupdex.apk",
       {{1, 17388, "com.example.seven.Image1", true}, {2, 17389, "seven.Image5", true},
        {3, 17391, "seven-image-5", true}, {4, 17388, "com.example.seven.Image6", false},
        {5, 17391, "seven-image-7", false}, {6, 17393, "5|Image1|Image2|Image3|Image4|Image5|Image6", true},
        {7, 17386, basicCert, false}},
       "3zhpEaaIE8WJEXtJbrdBo6pGKKQ=,m+85HwRv3Ylaz0npSf+IapLJJRo=,rcJYQK1wBkIfpZ7+E83uYxzE+1w=,"
       "GM70c+7ZmA+DBczVfEzOLLIWKcg=,lWpbjiUY3n09UQZ4e3uBGhWFub8="},
      // A single digest does not match a two-block text; the whole text does.
      {"twosigners.apk",
       {{1, 17386, basicCert, false},
        {2, 17386, basicCert + ";f22f7d4fa7185e3df4f7d1cff25da061", true},
        {3, 17388, "com.evil.payload.Sender", true}},
       "dAgxnYPj9IvRoAUQjE+EIiZpRHQ="},
      {"unsigned.apk",
       // An empty update text gives a CertMd5 with no digest, which matches nothing.
       {{1, 17386, "", false}, {2, 17385, "com.example.signed", true}, {3, 17392, "3-3", true},
        {4, 17390, "META-INF/MANIFEST.MF|*|*", false}},
       "dAgxnYPj9IvRoAUQjE+EIiZpRHQ="},
      {"nodex.apk",
       {{1, 17385, "com.example.nodex", true}, {2, 17388, "com", false}, {3, 17392, "1-1", true}},
       ""},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    TempDir dir;
    // As side records, several can match in one scan, so a single pass checks a fixture's whole
    // list.
    TestEngine t(Merge(c.records, 13, dir));
    const oru::VelScanResult r = Scan(*t.engine, apkscan_test::FixturePath(c.fixture));
    std::set<int32_t> expected;
    for (const ExpectedRecord& w : c.records) {
      if (w.matches) expected.insert(w.id);
    }
    EXPECT_EQ(SideIds(r), expected);
    EXPECT_EQ(r.dexDigests, c.dexDigests);
  }
}

// Hostile fixtures scan to a result with whatever could be read. Records
// that need facts from the broken part must not match; the others may.
TEST(ScanFixtureTest, HostileFixturesScanToAResult) {
  TempDir dir;
  // The flags here describe an undamaged file and are not read in this test; the matched set of
  // each fixture decides.
  const std::vector<ExpectedRecord> records = {
      {1, 17388, "com.", true},                  // a class name was read
      {2, 17391, "zx81-premium-sms", true},      // the strings were read
      {3, 17385, "com.example.basic", true},     // the manifest was printed
      {4, 17386, "6A58946DEC2498FFF2CBB963D7F31E26", true},
      {5, 17390, "assets/readme.txt|49|bfa734b4", true},
  };
  // One engine serves all the fixtures in turn, so facts carried over from one scan to the next
  // would show up as a wrong set.
  TestEngine t(Merge(records, 13, dir));
  struct Hostile {
    const char* fixture;
    std::set<int32_t> matched;
  };
  // A set shows which parts survived: 1 and 2 need the dex, 3 the manifest, 4 the certificate, 5
  // the zip directory. An empty set means not even the directory gave a usable entry. {1, 3, 5}
  // means class names were read before the strings failed, and {1, 2, 3, 4} that only the readme
  // entry was lost.
  const Hostile cases[] = {
      {"bad_21_bytes.apk", {}},
      {"bad_empty.apk", {}},
      {"bad_count_0.apk", {}},
      {"bad_cd_namelen.apk", {}},
      {"bad_not_local.apk", {}},
      {"bad_truncated_cd.apk", {}},
      {"bad_cd_offset.apk", {}},
      {"bad_count_65535.apk", {}},
      {"bad_eocd_in_comment.apk", {}},
      {"bad_local_offset.apk", {}},
      {"bad_local_offset_cd.apk", {}},
      {"bad_dex_classdefs.apk", {3, 5}},  // class names fail, so no strings either
      {"bad_dex_classdefs_off.apk", {3, 5}},
      {"bad_dex_classidx.apk", {3, 5}},
      {"bad_dex_typeids.apk", {3, 5}},
      {"bad_dex_strings.apk", {3, 5}},
      {"bad_dex_datasection.apk", {3, 5}},
      {"bad_dex_stringcount.apk", {1, 3, 5}},
      {"bad_dex_stringdata.apk", {1, 3, 5}},
      {"bad_dex_version.apk", {3, 5}},
      {"bad_dex_filesize.apk", {3, 5}},
      {"bad_dex_noclasses.apk", {3, 5}},
      {"bad_dex_empty.apk", {3, 5}},
      {"bad_sig_truncated.apk", {1, 2, 3, 5}},
      {"bad_sig_oid.apk", {1, 2, 3, 5}},
      {"bad_sig_garbage.apk", {1, 2, 3, 5}},
      {"bad_sig_nocerts.apk", {1, 2, 3, 5}},
      {"bad_mf_end27.apk", {1, 2, 3, 4, 5}},
      {"bad_mf_lf.apk", {1, 2, 3, 4, 5}},
      {"bad_mf_nul.apk", {1, 2, 3, 4, 5}},
      {"bad_manifest_chunks.apk", {1, 2, 5}},
      {"bad_manifest_strpool.apk", {1, 2, 5}},
      {"bad_manifest_attrcount.apk", {1, 2, 5}},
      {"bad_manifest_nameidx.apk", {1, 2, 3, 5}},  // the attributes still print
      {"bad_manifest_truncated.apk", {1, 2, 5}},
      {"bad_manifest_docsize.apk", {1, 2, 5}},
      {"bad_size_4g.apk", {3, 4, 5}},
      {"bad_method12.apk", {3, 4, 5}},
      {"bad_zipbomb.apk", {3, 5}},
      {"bad_overlap.apk", {1, 2, 4, 5}},
      {"bad_name_nul.apk", {1, 2, 3, 4}},
      {"bad_sig_first.apk", {1, 2}},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string path = apkscan_test::FixturePath(c.fixture);
    const oru::VelScanResult r = Scan(*t.engine, path);
    // The path is returned even when nothing in the file could be read.
    EXPECT_EQ(r.apkKey.apkPath, path);
    EXPECT_EQ(SideIds(r), c.matched);
    // A SHA-1 digest has 20 bytes, which base64 turns into 28 characters. Two digests with a comma
    // would be 57, so this allows one at most.
    EXPECT_TRUE(r.dexDigests.empty() || r.dexDigests.size() == 28u) << r.dexDigests;
  }
}

}  // namespace
