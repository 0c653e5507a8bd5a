// The indexed verdict against the literal walk over every record: random
// engines whose features overlap in every way (empty strings, zero bytes,
// letter case, counts of 0, empty and reversed version ranges, undecodable
// blobs, unknown kinds) and random scan facts, compared by the encoded result.
#include "scanner/feature_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/zel_output_stream.h"
#include "package/apk_archive.h"
#include "scanner/feature_match.h"
#include "scanner/name_merge.h"
#include "scanner/scan_driver.h"
#include "tests/package/zip/zip_test_writer.h"
#include "tests/scanner/db_test_support.h"
#include "tests/scanner/scan_test_support.h"

namespace {

using apkscan::ScanContext;
using apkscan::ScanEngine;
using apkscan::ZipEntryInfo;
using Strings = std::vector<std::string>;

// ---- the reference: test every record in index order ------------------------

void ReferenceDecideVerdict(const ScanEngine& engine, const oru::ApkKey& key, ScanContext& context,
                            oru::VelScanResult* result) {
  // The walk pairs tables[i] with records[i] and does not ask featureIndex(), so a record that the
  // index wrongly leaves out still matches here and shows up as a difference.
  const auto& tables = engine.recordTables();
  const auto& records = engine.records();
  std::vector<size_t> matching;
  for (size_t i = 0; i < std::min(tables.size(), records.size()); ++i) {
    // A record without features starts out as false; an empty conjunction taken as true would make
    // it match every APK.
    bool all = !tables[i].entries.empty();
    for (const auto& entry : tables[i].entries) {
      if (!all) break;
      all = apkscan::MatchFeature(entry, key, context);
    }
    if (all) matching.push_back(i);
  }
  // The verdict fields go back to their defaults, with recordType 1 when there is no verdict,
  // while matchedRecords stays as it came because findings are appended to it. This has to precede
  // the return for an empty match list below.
  result->apkKey = key;
  result->recordType = 1;
  result->text8.clear();
  result->text6.clear();
  result->value4 = 0;
  result->recordId = 0;
  result->text5.clear();
  result->text10.clear();
  result->value11 = 0;
  result->value12 = 0;
  result->values17.clear();
  result->value18 = 0;
  if (matching.empty()) return;
  std::vector<size_t> priority, second, side, fallback;
  // Walking backwards puts the highest record index first in each group: matches 2, 5 and 9 of
  // type 2 give second = {9, 5, 2}, and front() then picks 9.
  for (auto it = matching.rbegin(); it != matching.rend(); ++it) {
    // Types 7 and 13 to 17 are listed as findings and cannot become the verdict; values such as 1,
    // 0, -1 and 18 end in fallback.
    const int32_t type = records[*it].recordType;
    if (type == 3) {
      priority.push_back(*it);
    } else if (type == 2) {
      second.push_back(*it);
    } else if (type == 7 || (type >= 13 && type <= 17)) {
      side.push_back(*it);
    } else {
      fallback.push_back(*it);
    }
  }
  // Findings are added in descending record index, whether or not a verdict follows, so their
  // order is part of what is compared.
  for (size_t i : side) {
    const oru::MalwareRecord& r = records[i];
    oru::MatchedRecordInfo info;
    info.recordId = r.id;
    info.recordType = r.recordType;
    info.value13 = r.value13;
    info.value14 = r.value14;
    info.texts15 = r.texts15;
    info.texts16 = r.texts16;
    info.text5 = r.text5;
    result->matchedRecords.push_back(info);
  }
  const oru::MalwareRecord* verdict = nullptr;
  if (!priority.empty()) {
    verdict = &records[priority.front()];
    // The strict comparison keeps the earlier element on a tie, which is the higher index. With
    // indexes 8, 4, 1 and priorities 1, 2, 2 the choice moves from 8 to 4 and stays there.
    for (size_t k = 1; k < priority.size(); ++k) {
      if (records[priority[k]].priority > verdict->priority) verdict = &records[priority[k]];
    }
  } else if (!second.empty()) {
    // The priority field plays no part here: the last matching record of type 2 wins, and fallback
    // counts only when neither type 3 nor type 2 matched.
    verdict = &records[second.front()];
  } else if (!fallback.empty()) {
    verdict = &records[fallback.front()];
  }
  // Null is left when all the matches were findings; the result then keeps recordType 1 beside its
  // filled matchedRecords.
  if (verdict == nullptr) return;
  result->recordType = verdict->recordType;
  result->text8 = verdict->text8;
  result->text6 = verdict->text6;
  result->value4 = verdict->value4;
  result->recordId = verdict->id;
  result->text5 = verdict->text5;
  result->text10 = verdict->text10;
  result->value11 = verdict->value11;
  result->value12 = verdict->value12;
  result->values17 = verdict->values17;
  result->value18 = verdict->value18;
}

// The bytes are copied by length, so zero bytes inside them count, and the copy does not depend on
// the local stream, which ends on return.
std::vector<char> Encoded(const oru::VelScanResult& result) {
  oru::ZelOutputStream os;
  os.write(result, 0);
  return std::vector<char>(os.data(), os.data() + os.len());
}

// ---- random engines and facts ------------------------------------------------

struct Gen {
  std::mt19937 rng;
  explicit Gen(uint32_t seed) : rng(seed) {}

  // Gives 0 to n - 1; n must not be 0, as the remainder would be undefined.
  size_t below(size_t n) { return rng() % n; }
  // The reference points into v, so v must not be empty, and a temporary vector passed in lives
  // only until the end of the full expression; callers use or copy the value within it.
  template <typename T>
  const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }
  // The length is 0 to most, both included, and values may repeat, which gives features with empty
  // lists and with duplicates.
  template <typename T>
  std::vector<T> some(const std::vector<T>& v, size_t most) {
    std::vector<T> out(below(most + 1));
    for (T& x : out) x = pick(v);
    return out;
  }
};

// The explicit length keeps the zero byte and what follows it; built from the bare literal, the
// string would end at "p" and merely repeat an earlier value.
const Strings kPackages = {"", "p", "q", std::string("p\0x", 3)};
// "AB", "ab" and the value with the zero byte share the certificate key "ab", so different listed
// texts land on one key.
const Strings kCerts = {"", "AB", "ab", std::string("Ab\0z", 4), "cd", "AB,CD"};
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
const std::vector<int32_t> kSizes = {0, 1, 2, -1, kMin, kMax};
// Version bounds and codes: small values that overlap, and the open ends.
const std::vector<int32_t> kVersions = {-2, -1, 0, 1, 2, 3, 4, 5, kMin, kMin + 1, kMax - 1, kMax};
const Strings kPrefixes = {"", "a", "a.b", std::string("a\0", 2), "b.", "a.b.C", "zz"};
const Strings kSuffixes = {"", "C", ".C", "B", std::string("C\0", 2), "X", "a.B"};
const Strings kConstants = {"", "s", "t", std::string("s\0", 2), "long-one"};
// More names than the test APK has directory slots, so that candidates are
// found both by looking names up in the APK and by looking its entries up.
const Strings kZipNames = {"x", "y", std::string("x\0z", 3), "lib/a.so", "n0", "n1", "n2", "n3", "n4",
                           "n5", "n6", "n7", "n8", "n9", "n10", "n11"};
const Strings kCrcs = {"*", "0", "abc", "ABC", ""};
const Strings kNames = {"a.b.C", "a.B", "b.X", "", "zz", "a", "a.bC", std::string("a\0q", 3)};
const Strings kDexStrings = {"", "s", "t", "u", "long-one", std::string("s\0", 2)};

oru::FeatureItem RandomFeature(Gen& g) {
  using namespace apkscan_test;
  switch (g.below(12)) {
    case 0:
      return PackageNameFeature(g.some(kPackages, 3));
    case 1:
      return CertMd5Feature(g.some(kCerts, 2));
    case 2:
      return ApkSizeFeature(g.some(kSizes, 2));
    case 3:
      return ClassPrefixFeature(g.some(kPrefixes, 3));
    case 4:
      return ClassSuffixFeature(g.some(kSuffixes, 3));
    case 5:
      // Two times in three the name comes from the first four, which include the three plain names
      // in the test APK, so that matches against the archive are not rare.
      return ZipEntryFeature(g.below(3) == 0 ? g.pick(kZipNames) : kZipNames[g.below(4)],
                             g.pick(std::vector<int32_t>{-1, 0, 3, 5}), g.pick(kCrcs));
    case 6:
      return ConstantStringFeature(g.some(kConstants, 3));
    case 7: {
      // lows comes first because highs takes its size in three draws out of four. The fourth draws
      // its own length, which can leave bounds unpaired, and as the values are independent a range
      // may be reversed, such as 5 to 1.
      std::vector<int32_t> lows(g.below(3)), highs(g.below(4) == 0 ? g.below(3) : lows.size());
      for (int32_t& v : lows) v = g.pick(kVersions);
      for (int32_t& v : highs) v = g.pick(kVersions);
      return ApkVersionFeature(lows, highs);
    }
    case 8:
      // One draw in six takes an extreme; the others give -1 to 3, so the minimum can be negative,
      // within reach, or above the number of listed suffixes.
      return MinClassSuffixFeature(g.below(6) == 0 ? g.pick(std::vector<int32_t>{kMin, kMax})
                                                   : static_cast<int32_t>(g.below(5)) - 1,
                                   g.some(kSuffixes, 3));
    case 9:
      // The blob is a proper package list of "p", so the kind alone has to keep the record from
      // matching.
      return RawFeature(g.below(2) == 0 ? 1010 : 0, oru::EncodeFeatureBlob(oru::PackageName{{"p"}}));
    case 10:
      return RawFeature(1004, {'\x01', '\x02'});
    default:
      return PackageNameFeature({"p"});
  }
}

std::vector<oru::MalwareRecord> RandomRecords(Gen& g) {
  std::vector<oru::MalwareRecord> records(g.below(40));
  // Type 3 stands twice to make the priority comparison common; 13 and 17 are the ends of the
  // range of findings and 18 lies just past it.
  const std::vector<int32_t> types = {3, 3, 2, 1, 7, 13, 17, 0, 5, -1, 18, 16};
  for (size_t i = 0; i < records.size(); ++i) {
    std::vector<oru::FeatureItem> features(g.below(4));
    for (auto& f : features) f = RandomFeature(g);
    // Up to 39 records share 30 ids, so ids repeat. Several fields below are built from i, so that
    // choosing the wrong one of two records with the same id still changes the encoded bytes.
    oru::MalwareRecord r = apkscan_test::MakeRecord(static_cast<int32_t>(g.below(30)), features);
    r.recordType = g.pick(types);
    r.priority = static_cast<int32_t>(g.below(3));  // ties are common
    r.text8 = "t8-" + std::to_string(i);
    r.text10 = "t10";
    r.value11 = static_cast<int32_t>(i);
    r.value13 = static_cast<int32_t>(i * 3);
    r.texts15 = {"a", std::to_string(i)};
    r.values17 = {static_cast<int32_t>(i), 9};
    r.value18 = -static_cast<int32_t>(i);
    records[i] = std::move(r);
  }
  return records;
}

oru::ApkKey RandomKey(Gen& g) {
  oru::ApkKey key;
  key.packageName = g.pick(kPackages);
  key.certMd5 = g.pick(kCerts);
  key.versionCode = g.pick(kVersions);
  key.apkSize = g.pick(kSizes);
  key.apkPath = "/nowhere";
  return key;
}

std::vector<ZipEntryInfo> RandomZipEntries(Gen& g) {
  std::vector<ZipEntryInfo> entries(g.below(4));
  for (ZipEntryInfo& e : entries) {
    e.name = g.pick(kZipNames);
    e.size = g.pick(std::vector<int64_t>{0, 3, 5, -1});
    e.crc = g.pick(kCrcs);
  }
  return entries;
}

// Facts as a scan gathers them from supplied lists; the archive, if any, is
// left to the caller.
void Collect(const ScanEngine& engine, Gen& g, ScanContext* context) {
  const Strings names = g.some(kNames, 4);
  if (!names.empty()) apkscan::CollectClassFeaturesFromList(engine, names, *context);
  const Strings strings = g.some(kDexStrings, 4);
  if (!strings.empty()) apkscan::MatchConstantStrings(engine, strings, *context);
}

void ExpectSameVerdict(const ScanEngine& engine, const oru::ApkKey& key, ScanContext& context) {
  oru::VelScanResult indexed, walked;
  // Side findings are appended after what the result already holds.
  oru::MatchedRecordInfo earlier;
  // 99 lies outside the random ids 0 to 29, so this entry cannot be mistaken for a finding of the
  // engine.
  earlier.recordId = 99;
  indexed.matchedRecords.push_back(earlier);
  walked.matchedRecords.push_back(earlier);
  apkscan::DecideVerdict(engine, key, context, &indexed);
  ReferenceDecideVerdict(engine, key, context, &walked);
  // A fatal failure returns from this helper only; the calling loop goes on, and its SCOPED_TRACE
  // values tell where the two differed.
  ASSERT_EQ(Encoded(walked), Encoded(indexed));
}

TEST(FeatureIndexTest, IndexedVerdictEqualsTheWalkOverEveryRecord) {
  Gen g(20261227);
  // An APK for the ZipEntry features that are matched against the archive;
  // one directory name holds a zero byte, which no feature name equals.
  apkscan_test::ZipTestArchive zip;
  zip.add("x", "abc").add("lib/a.so", "").add("y", "hello").add(std::string("y\0z", 3), "q");
  // The file is declared before the archive that opens it, so it is destroyed after it.
  apkscan_test::ZipTempFile apkFile(zip.build());
  apkscan::ApkArchive apk;
  ASSERT_EQ(apkscan::kApkOk, apk.open(apkFile.path()));

  int matchedSome = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    apkscan_test::TestEngine t(RandomRecords(g));
    for (int scan = 0; scan < 8; ++scan) {
      SCOPED_TRACE(scan);
      const oru::ApkKey key = RandomKey(g);
      ScanContext context;
      if (g.below(2) == 0) {
        context.archive = &apk;
      } else {
        context.zipEntries = RandomZipEntries(g);
      }
      Collect(*t.engine, g, &context);
      ExpectSameVerdict(*t.engine, key, context);

      // Both lists start with one default record, so the comparison also shows that
      // MatchAllRecords appends and keeps what was there.
      std::vector<oru::MalwareRecord> indexed(1), walked(1);
      const Strings names = g.some(kNames, 4);
      const Strings strings = g.some(kDexStrings, 4);
      const std::vector<ZipEntryInfo> entries = RandomZipEntries(g);
      apkscan::MatchAllRecords(*t.engine, key, names, entries, strings, &indexed);
      ScanContext supplied;
      supplied.zipEntries = entries;
      if (!names.empty()) apkscan::CollectClassFeaturesFromList(*t.engine, names, supplied);
      if (!strings.empty()) apkscan::MatchConstantStrings(*t.engine, strings, supplied);
      const auto& tables = t.engine->recordTables();
      // The vectors are compared element by element, so MatchAllRecords must append its matches in
      // this ascending index order.
      for (size_t i = 0; i < tables.size(); ++i) {
        if (apkscan::RecordMatches(tables[i], key, supplied)) walked.push_back(t.engine->records()[i]);
      }
      ASSERT_EQ(walked, indexed);
      // The first element is the default one, so a size above 1 means that at least one record
      // matched.
      if (walked.size() > 1) ++matchedSome;
    }
  }
  // The random facts must reach matches often enough for the comparison to say something.
  EXPECT_GT(matchedSome, 300);
}

// Facts set by hand, as a caller of the matching may set them: found strings
// that no record lists, and found sets without any class name behind them.
TEST(FeatureIndexTest, HandSetFactsGiveTheWalksVerdict) {
  Gen g(7);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    apkscan_test::TestEngine t(RandomRecords(g));
    ScanContext context;
    for (const std::string& s : g.some(kPrefixes, 3)) context.foundPrefixes[s] = true;
    for (const std::string& s : g.some(kSuffixes, 3)) context.foundSuffixes[s] = true;
    for (const std::string& s : g.some(kConstants, 3)) context.foundConstants[s] = true;
    // No pool holds this string, so no feature can name it, yet it keeps foundPrefixes from being
    // empty in every round.
    context.foundPrefixes["unlisted"] = true;
    context.zipEntries = RandomZipEntries(g);
    ExpectSameVerdict(*t.engine, RandomKey(g), context);
  }
}

// Entry names looked up in the index one APK entry at a time (more names than
// directory slots) and the other way round; a name with a zero byte is looked
// up in the archive only up to that byte.
TEST(FeatureIndexTest, ZipEntryNamesBothWaysRound) {
  apkscan_test::ZipTestArchive zip;
  zip.add("x", "abc").add("n3", "");
  apkscan_test::ZipTempFile apkFile(zip.build());
  apkscan::ApkArchive apk;
  ASSERT_EQ(apkscan::kApkOk, apk.open(apkFile.path()));
  // The archive has two entries: one feature name is fewer than that, four and sixteen are more.
  // "n3" has index 7, so only the sixteen-name engine lists it.
  for (size_t names : {size_t{1}, size_t{4}, kZipNames.size()}) {
    SCOPED_TRACE(names);
    std::vector<oru::MalwareRecord> records;
    for (size_t i = 0; i < names; ++i) {
      // Size -1 and CRC "*" accept whatever the entry has, so the name alone decides the match.
      records.push_back(apkscan_test::MakeRecord(static_cast<int32_t>(i),
                                                 {apkscan_test::ZipEntryFeature(kZipNames[i], -1, "*")}));
      records.back().recordType = 7;  // every match listed as a side finding
    }
    apkscan_test::TestEngine t(records);
    ScanContext withArchive;
    withArchive.archive = &apk;
    ExpectSameVerdict(*t.engine, oru::ApkKey(), withArchive);
    std::vector<oru::MalwareRecord> matched;
    apkscan::MatchAllRecords(*t.engine, oru::ApkKey(), {}, {}, {}, &matched);
    EXPECT_TRUE(matched.empty());
    ScanContext supplied;
    // The one-name engine lists neither of these names, the four-name engine the first, and the
    // sixteen-name engine both.
    supplied.zipEntries = {ZipEntryInfo{kZipNames[2], 0, "1"}, ZipEntryInfo{"n3", 0, "1"}};
    ExpectSameVerdict(*t.engine, oru::ApkKey(), supplied);
  }
}

TEST(FeatureIndexTest, RecordsThatCanNeverMatchAreNotIndexed) {
  using namespace apkscan_test;
  // All features of a record have to hold, so the unknown kind rules out record 2 although its
  // package name could match.
  apkscan_test::TestEngine t({
      MakeRecord(1),                                                          // no features
      MakeRecord(2, {PackageNameFeature({"p"}), RawFeature(1010, {})}),       // unknown kind
      MakeRecord(3, {PackageNameFeature({})}),                                // lists nothing
      MakeRecord(4, {ApkVersionFeature({5}, {1})}),                           // empty range
      MakeRecord(5, {ApkVersionFeature({1, 2}, {3})}),                        // unpaired
      MakeRecord(6, {MinClassSuffixFeature(3, {"A", "B"})}),                  // more than listed
      MakeRecord(7, {PackageNameFeature({"p"}), ApkVersionFeature({1}, {3})}),
      MakeRecord(8, {MinClassSuffixFeature(0, {})}),
  });
  // Records 7 and 8 are left: package "p" with a version from 1 to 3 is possible, and a minimum of
  // 0 asks for no listed suffix.
  EXPECT_EQ(2u, t.engine->featureIndex().indexedRecords());
}

TEST(FeatureIndexTest, CertificateKeyStopsAtAZeroByteAndFoldsAsciiLetters) {
  EXPECT_EQ("ab09\xc4", apkscan::FeatureIndex::CertKey("Ab09\xc4"));
  // The length of 5 keeps "CD" in the input, so the result shows that the key really stops at the
  // zero byte.
  EXPECT_EQ("ab", apkscan::FeatureIndex::CertKey(std::string("AB\0CD", 5)));
  EXPECT_EQ("", apkscan::FeatureIndex::CertKey(""));
}

}  // namespace
