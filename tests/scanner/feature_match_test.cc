// Per-scan facts and the matching of single features: the prefix and suffix
// merge passes, the constant-string search, and MatchFeature kind by kind.
#include "scanner/feature_match.h"
#include "scanner/scan_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scanner/db_update.h"
#include "scanner/name_merge.h"
#include "tests/scanner/db_test_support.h"
#include "tests/scanner/scan_test_support.h"

namespace {

using apkscan::FeatureEntry;
using apkscan::FeatureTable;
using apkscan::ScanContext;
using apkscan::ScanEngine;
using apkscan::ZipEntryInfo;
using apkscan_test::TempDir;

using Strings = std::vector<std::string>;

// An engine over a database file written in a scratch directory.
using apkscan_test::TestEngine;

// The map yields its keys in ascending byte order without duplicates, so expected lists must be
// written that way to compare equal. The bool values are not looked at.
Strings Keys(const std::map<std::string, bool>& found) {
  Strings keys;
  for (const auto& kv : found) keys.push_back(kv.first);
  return keys;
}

// The order compares strings from their last character backwards, which brings names with a common
// ending together; MatchClassSuffixes is given its names in this order.
Strings SortedBySuffix(Strings names) {
  std::sort(names.begin(), names.end(), apkscan::ReverseStringLess);
  return names;
}

// An empty prefixes or suffixes list means that the engine gets no feature of that kind. The two
// found lists are compared with Keys() as they stand, so they have to be ascending and free of
// duplicates.
struct MergeCase {
  const char* what;
  Strings prefixes;
  Strings suffixes;
  Strings names;  // in any order; the collector sorts them
  Strings foundPrefixes;
  Strings foundSuffixes;
};

TEST(FeatureMatchTest, MergePassesFindPrefixesAndSuffixes) {
  // In the first case "aa" begins with "a" and "abc" with both "a" and "ab", while no name begins
  // with "b". In the second, "c.FooBar" ends with "Bar" but not with "Foo", so "Foo" is found
  // through "a.Foo" alone.
  const MergeCase cases[] = {
      {"prefix example", {"a", "ab", "b"}, {}, {"aa", "abc", "c"}, {"a", "ab"}, {}},
      {"suffix example", {}, {"Foo", "Bar"}, {"a.Foo", "b.Bar", "c.FooBar"}, {}, {"Bar", "Foo"}},
      {"empty prefix and suffix with any name", {"", "zz"}, {"", "qq"}, {"com.a.B"}, {""}, {""}},
      {"empty class name begins and ends only with the empty string",
       {"", "a"}, {"", "a"}, {""}, {""}, {""}},
      {"name that is a proper suffix of a suffix", {}, {"xFoo"}, {"Foo", "zxFoo"}, {}, {"xFoo"}},
      {"name shorter than a prefix", {"abc"}, {}, {"ab", "abd"}, {}, {}},
      {"prefix that is a whole name", {"com.a.B"}, {"com.a.B"}, {"com.a.B"}, {"com.a.B"}, {"com.a.B"}},
      {"every engine string past the last name", {"x", "y", "z"}, {"x", "y"}, {"a"}, {}, {}},
      // Both merges read names and engine strings as zero-terminated text.
      {"zero byte in a name", {std::string("a.Foo\0z", 7)}, {"Foo", "z"}, {std::string("a.Foo\0z", 7)},
       {std::string("a.Foo\0z", 7)}, {"Foo"}},
      {"zero byte in a prefix and a suffix", {std::string("ab\0c", 4)}, {std::string("Foo\0x", 5)}, {"ab", "x.Foo"},
       {std::string("ab\0c", 4)}, {std::string("Foo\0x", 5)}},
      {"many names and strings",
       {"com.evil.", "com.example.", "org."},
       {"Activity", "Helper", "Service"},
       {"org.x.MainActivity", "com.example.util.StringHelper", "net.Other", "com.evil.Sender"},
       {"com.evil.", "com.example.", "org."},
       {"Activity", "Helper"}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<oru::FeatureItem> features;
    if (!c.prefixes.empty()) features.push_back(apkscan_test::ClassPrefixFeature(c.prefixes));
    if (!c.suffixes.empty()) features.push_back(apkscan_test::ClassSuffixFeature(c.suffixes));
    TestEngine t({apkscan_test::MakeRecord(1, features)});
    ScanContext context;
    // The names go in unsorted as the case lists them, and 0 means that the list was not empty,
    // not that something was found: several cases expect empty results.
    EXPECT_EQ(apkscan::CollectClassFeaturesFromList(*t.engine, c.names, context), 0);
    EXPECT_EQ(Keys(context.foundPrefixes), c.foundPrefixes);
    EXPECT_EQ(Keys(context.foundSuffixes), c.foundSuffixes);
  }
}

// The single merge passes find exactly what testing every pair finds, over
// short strings of a small alphabet (so that prefixes, suffixes and names
// overlap in every way), empty strings included.
TEST(FeatureMatchTest, MergePassesAgreeWithEveryPair) {
  std::mt19937 rng(7);
  // Words have 0 to maxLength characters from an alphabet of four. The byte 0xE9 is negative where
  // char is signed, so sorting and merging must agree on how such bytes are ordered or matches
  // would be missed.
  auto word = [&rng](size_t maxLength) {
    std::string s(rng() % (maxLength + 1), 'a');
    for (char& c : s) c = "ab.\xE9"[rng() % 4];
    return s;
  };
  // The length test has to come first: for a name shorter than s the subtraction would wrap around
  // to a huge position, and compare() would throw.
  auto endsWith = [](const std::string& name, const std::string& s) {
    return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
  };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    Strings prefixes, suffixes, names;
    // n is drawn once in the loop header, giving 1 to 6 strings, so neither feature is empty.
    // Duplicates may occur and must still yield a single key.
    for (int i = 0, n = 1 + static_cast<int>(rng() % 6); i < n; ++i) prefixes.push_back(word(4));
    for (int i = 0, n = 1 + static_cast<int>(rng() % 6); i < n; ++i) suffixes.push_back(word(4));
    for (int i = 0, n = 1 + static_cast<int>(rng() % 8); i < n; ++i) names.push_back(word(6));
    TestEngine t({apkscan_test::MakeRecord(
        1, {apkscan_test::ClassPrefixFeature(prefixes), apkscan_test::ClassSuffixFeature(suffixes)})});
    // The sets drop duplicates and sort in the same order as the maps in the context, which makes
    // them directly comparable with Keys().
    std::set<std::string> wantPrefixes, wantSuffixes;
    for (const std::string& name : names) {
      for (const std::string& p : prefixes) {
        // compare() clips the range to the name's length, so a name shorter than the prefix comes
        // out unequal: "a" against "ab" is not 0. The empty prefix gives 0 for every name.
        if (name.compare(0, p.size(), p) == 0) wantPrefixes.insert(p);
      }
      for (const std::string& s : suffixes) {
        if (endsWith(name, s)) wantSuffixes.insert(s);
      }
    }
    ScanContext context;
    ASSERT_EQ(apkscan::CollectClassFeaturesFromList(*t.engine, names, context), 0);
    EXPECT_EQ(Keys(context.foundPrefixes), Strings(wantPrefixes.begin(), wantPrefixes.end()));
    EXPECT_EQ(Keys(context.foundSuffixes), Strings(wantSuffixes.begin(), wantSuffixes.end()));
  }
}

// The collectors' dictionary walks find what the two sorts and the literal
// merge passes find, and the constant lookup what testing every constant
// against every string finds: over random engines and names in random order,
// with shared beginnings and endings, empty strings and zero bytes (with which
// the merges themselves run).
TEST(FeatureMatchTest, CollectorsEqualTheSortsAndMergePasses) {
  std::mt19937 rng(11);
  auto word = [&rng](size_t maxLength, bool zeros) {
    std::string s(rng() % (maxLength + 1), 'a');
    // The explicit length of 5 takes the zero byte into the alphabet as a fifth character. The
    // remainder must follow the alphabet's size, or the zero byte would never be drawn or an index
    // would run past the four-character string.
    for (char& c : s) c = (zeros ? std::string("ab.\xE9\0", 5) : std::string("ab.\xE9"))[rng() % (zeros ? 5 : 4)];
    return s;
  };
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    // Zero bytes enter the engine strings every fifth round and the names every seventh, so there
    // are rounds with neither, with one side alone, and with both, such as 0 and 35.
    const bool engineZeros = round % 5 == 0;
    const bool nameZeros = round % 7 == 0;
    Strings prefixes, suffixes, constants, names, strings;
    // The three engine lists have 0 to 11 strings, so one or all of them may be missing. Names and
    // strings have at least one, because the collector returns -1 for an empty list and the
    // assertion below would fail.
    for (int i = 0, n = static_cast<int>(rng() % 12); i < n; ++i) prefixes.push_back(word(5, engineZeros));
    for (int i = 0, n = static_cast<int>(rng() % 12); i < n; ++i) suffixes.push_back(word(5, engineZeros));
    for (int i = 0, n = static_cast<int>(rng() % 12); i < n; ++i) constants.push_back(word(4, engineZeros));
    for (int i = 0, n = 1 + static_cast<int>(rng() % 20); i < n; ++i) names.push_back(word(7, nameZeros));
    for (int i = 0, n = 1 + static_cast<int>(rng() % 20); i < n; ++i) strings.push_back(word(4, nameZeros));
    std::vector<oru::FeatureItem> features;
    if (!prefixes.empty()) features.push_back(apkscan_test::ClassPrefixFeature(prefixes));
    if (!suffixes.empty()) features.push_back(apkscan_test::ClassSuffixFeature(suffixes));
    if (!constants.empty()) features.push_back(apkscan_test::ConstantStringFeature(constants));
    TestEngine t({apkscan_test::MakeRecord(1, features)});

    // walked receives the collector's result from names in random order; merged is a separate
    // context, so that neither way can lean on what the other found.
    ScanContext walked;
    ASSERT_EQ(apkscan::CollectClassFeaturesFromList(*t.engine, names, walked), 0);
    ScanContext merged;
    Strings ascending = names;
    // Each merge pass needs its own order: plain ascending for prefixes, from the end backwards
    // for suffixes. A single pass over names in the other order could step past a match.
    std::sort(ascending.begin(), ascending.end());
    apkscan::MatchClassPrefixes(*t.engine, ascending, merged);
    apkscan::MatchClassSuffixes(*t.engine, SortedBySuffix(names), merged);
    // The merges are the measure here and not a test of all pairs, because they stop at a zero
    // byte and so give other answers than comparing whole strings would.
    EXPECT_EQ(Keys(walked.foundPrefixes), Keys(merged.foundPrefixes));
    EXPECT_EQ(Keys(walked.foundSuffixes), Keys(merged.foundSuffixes));

    ScanContext found;
    apkscan::MatchConstantStrings(*t.engine, strings, found);
    std::set<std::string> want;
    // Constants are compared as whole strings with their lengths, so "a" and "a" followed by a
    // zero byte are different here, unlike in the two merges above.
    for (const std::string& c : constants) {
      if (std::find(strings.begin(), strings.end(), c) != strings.end()) want.insert(c);
    }
    EXPECT_EQ(Keys(found.foundConstants), Strings(want.begin(), want.end()));
  }
}

TEST(FeatureMatchTest, SuffixMergeFindsBothInOnePassInTheListedOrder) {
  TestEngine t({apkscan_test::MakeRecord(1, {apkscan_test::ClassSuffixFeature({"Bar", "Foo"})})});
  // Read from the end, "Foo" starts with 'o' and "Bar" with 'r', so the engine holds "Foo" first
  // although the feature lists it second.
  ASSERT_EQ(t.engine->classSuffixes(), (Strings{"Foo", "Bar"}));
  const Strings names{"a.Foo", "b.Bar", "c.FooBar"};
  // The names are already in suffix order: "b.Bar" and "c.FooBar" agree on "Bar" from the end, and
  // then '.' sorts before 'o'. The pass below can therefore take them as listed.
  ASSERT_EQ(SortedBySuffix(names), names);
  ScanContext context;
  // "Foo" must be found at the first name and "Bar" at the second without going back in either
  // list.
  apkscan::MatchClassSuffixes(*t.engine, names, context);
  EXPECT_EQ(Keys(context.foundSuffixes), (Strings{"Bar", "Foo"}));
}

TEST(FeatureMatchTest, EmptyNameListChangesNothing) {
  // The empty string would be found with the very first name or string, so maps that stay empty
  // show that an empty list is turned away before matching.
  TestEngine t({apkscan_test::MakeRecord(1, {apkscan_test::ClassPrefixFeature({""}),
                                             apkscan_test::ConstantStringFeature({""})})});
  ScanContext context;
  EXPECT_EQ(apkscan::CollectClassFeaturesFromList(*t.engine, {}, context), -1);
  EXPECT_EQ(apkscan::MatchConstantStringList(*t.engine, {}, context), -1);
  EXPECT_TRUE(context.foundPrefixes.empty());
  EXPECT_TRUE(context.foundConstants.empty());
}

TEST(FeatureMatchTest, FactsAccumulateAcrossCalls) {
  TestEngine t({apkscan_test::MakeRecord(1, {apkscan_test::ClassPrefixFeature({"a.", "b."})})});
  ScanContext context;
  // The first call finds "a." and the second "b."; the second must add to the context without
  // clearing it, so that a caller can pass class names in portions.
  apkscan::CollectClassFeaturesFromList(*t.engine, {"a.X"}, context);
  apkscan::CollectClassFeaturesFromList(*t.engine, {"b.Y"}, context);
  EXPECT_EQ(Keys(context.foundPrefixes), (Strings{"a.", "b."}));
}

// The first test below compares found as written, so it must be ascending there, with "" in front;
// the second sorts a copy before comparing.
struct ConstantCase {
  const char* what;
  Strings dexStrings;  // as getDexStrings would hand them over
  Strings found;
};

TEST(FeatureMatchTest, ConstantStringsPresentInTheListAreAlwaysFound) {
  // The engine's constants, duplicates kept in build order.
  const Strings constants{"zeta", "alpha", "mid", "zeta", "absent"};
  // "zeta" is listed twice among the constants but gives one key, and "absent" is in none of the
  // lists, so it must not turn up in a result.
  const ConstantCase cases[] = {
      {"sorted table", {"alpha", "mid", "zeta"}, {"alpha", "mid", "zeta"}},
      // Blanked long strings break the table order: a search of the list as it
      // comes would miss "zeta" here.
      {"blanked entries in a sorted table", {"alpha", "", "", "", "mid", "", "zeta"}, {"", "alpha", "mid", "zeta"}},
      {"table out of order", {"zeta", "mid", "alpha", "b", "c", "d", "e"}, {"alpha", "mid", "zeta"}},
      {"no constant present", {"x", "y"}, {}},
  };
  for (const ConstantCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The empty constant sits in a record of its own; the engine's constants are gathered from
    // both records, so it is searched for in every case.
    TestEngine t({apkscan_test::MakeRecord(1, {apkscan_test::ConstantStringFeature(constants)}),
                  apkscan_test::MakeRecord(2, {apkscan_test::ConstantStringFeature({""})})});
    ScanContext context;
    // The return value is 0 even in the case where no constant is present: it reports a list that
    // was not empty, and what was found is told by foundConstants alone.
    EXPECT_EQ(apkscan::MatchConstantStringList(*t.engine, c.dexStrings, context), 0);
    // "" counts as present whenever the list holds an empty (or blanked) entry.
    EXPECT_EQ(Keys(context.foundConstants), c.found);
  }
}

// Strings that agree on a long prefix, differ only past it, or only by a
// trailing zero byte are told apart by their whole bytes, in a sorted table
// and in one out of order.
TEST(FeatureMatchTest, ConstantStringsThatShareLongPrefixes) {
  const std::string p16 = "https://api0001.";  // sixteen bytes
  // substr(0, 8) is the first half of p16, and two more constants add a zero byte to a shorter
  // one. A comparison that looked at the first eight or sixteen bytes, or stopped at a zero byte,
  // would confuse them.
  const Strings constants{p16, p16 + "a", p16 + "b", std::string("ab\0", 3), "ab", p16.substr(0, 8),
                          std::string("https://\0", 9)};
  // p16 + "c" is in the lists but is no constant, and p16 + "b" is a constant but in no list, so
  // both must stay out. In the last case p16 + "aa" begins with the constant p16 + "a" and still
  // does not count.
  const ConstantCase cases[] = {
      {"sorted", {"ab", p16.substr(0, 8), p16, p16 + "a", p16 + "c"}, {"ab", p16.substr(0, 8), p16, p16 + "a"}},
      {"out of order", {p16 + "c", p16 + "a", p16, "ab", p16.substr(0, 8)}, {"ab", p16.substr(0, 8), p16, p16 + "a"}},
      {"zero bytes told apart", {std::string("ab\0", 3), std::string("https://\0", 9)},
       {std::string("ab\0", 3), std::string("https://\0", 9)}},
      {"only longer strings", {p16 + "aa", p16 + "ba", "abc"}, {}},
  };
  for (const ConstantCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestEngine t({apkscan_test::MakeRecord(1, {apkscan_test::ConstantStringFeature(constants)})});
    ScanContext context;
    EXPECT_EQ(apkscan::MatchConstantStringList(*t.engine, c.dexStrings, context), 0);
    // The cases list their strings in an order that is easy to read, while Keys() gives byte
    // order, so the copy is sorted first.
    Strings expected = c.found;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Keys(context.foundConstants), expected);
  }
}

// Each case: one feature entry, the key, the facts, and the expected answer.
struct FeatureCase {
  const char* what;
  int32_t kind;
  // The table's type has to fit the kind: string lists for 1001, 1002, 1004, 1005 and 1007,
  // numbers for 1003, and a structure of its own for 1006, 1008 and 1009.
  FeatureTable table;
  oru::ApkKey key;
  // These go straight into the found maps without a collector, so they stand for what was found in
  // the scan and not for class names.
  Strings prefixes, suffixes, constants;
  std::vector<ZipEntryInfo> zipEntries;
  bool matches;
};

oru::ApkKey Key(std::string packageName, std::string certMd5, int32_t versionCode, int32_t apkSize) {
  oru::ApkKey key;
  key.packageName = std::move(packageName);
  key.certMd5 = std::move(certMd5);
  key.versionCode = versionCode;
  key.apkSize = apkSize;
  return key;
}

// The lengths are not checked, so that a case can pair two lows with one high.
oru::ApkVersion Versions(std::vector<int32_t> lows, std::vector<int32_t> highs) {
  oru::ApkVersion v;
  v.lows = std::move(lows);
  v.highs = std::move(highs);
  return v;
}

oru::MinClassSuffix MinSuffix(int32_t minCount, Strings suffixes) {
  oru::MinClassSuffix m;
  m.minCount = minCount;
  m.suffixes = std::move(suffixes);
  return m;
}

// Zip builds what a feature asks for, where size -1 and CRC "*" mean any; Info below builds what
// the APK holds.
oru::ZipEntry Zip(std::string name, int32_t size, std::string crc) {
  oru::ZipEntry z;
  z.name = std::move(name);
  z.size = size;
  z.crc = std::move(crc);
  return z;
}

ZipEntryInfo Info(std::string name, int64_t size, std::string crc) {
  ZipEntryInfo e;
  e.name = std::move(name);
  e.size = size;
  e.crc = std::move(crc);
  return e;
}

TEST(FeatureMatchTest, MatchFeatureByKind) {
  const std::string cert = "6A58946DEC2498FFF2CBB963D7F31E26";
  const oru::ApkKey key = Key("com.example.basic", cert, 100, 3442);
  // Two entries share a name but differ in size and CRC, so a case can show that the second is not
  // tried once the first has failed. The third has size 0 and an empty CRC, to be matched as
  // ordinary values.
  const std::vector<ZipEntryInfo> entries{Info("assets/a.txt", 49, "BFA734B4"), Info("assets/a.txt", 7, "1"),
                                          Info("lib/x.so", 0, "")};
  // With a minimum of 2 and the list {"A", "A"}, a found "A" counts twice and reaches it. A
  // minimum of 0 still needs some suffix to have been found. For versions, 350 fails 1 to 5 but
  // lies in 300 to 400, while 150 fails with lows {100, 1} and highs {200}, since unequal lengths
  // spoil the whole feature.
  const FeatureCase cases[] = {
      {"package name", 1001, Strings{"other", "com.example.basic"}, key, {}, {}, {}, {}, true},
      {"package name is compared whole", 1001, Strings{"com.example"}, key, {}, {}, {}, {}, false},
      {"empty package list", 1001, Strings{}, key, {}, {}, {}, {}, false},
      {"certificate in lower case", 1002, Strings{"6a58946dec2498fff2cbb963d7f31e26"}, key, {}, {}, {}, {}, true},
      {"one digest against a joined text", 1002, Strings{cert}, Key("p", cert + ";" + cert, 0, 0), {}, {}, {}, {},
       false},
      {"whole joined text", 1002, Strings{cert + "," + cert}, Key("p", cert + "," + cert, 0, 0), {}, {}, {}, {},
       true},
      {"size", 1003, std::vector<int32_t>{1, 3442}, key, {}, {}, {}, {}, true},
      {"other size", 1003, std::vector<int32_t>{3443}, key, {}, {}, {}, {}, false},
      {"prefix found", 1004, Strings{"x", "com."}, key, {"com."}, {}, {}, {}, true},
      {"prefix not found", 1004, Strings{"org."}, key, {"com."}, {}, {}, {}, false},
      {"prefix with nothing found", 1004, Strings{""}, key, {}, {}, {}, {}, false},
      {"suffix found", 1005, Strings{"Helper"}, key, {}, {"Helper"}, {}, {}, true},
      {"suffix not found", 1005, Strings{"Helper"}, key, {}, {"Other"}, {}, {}, false},
      {"constant found", 1007, Strings{"sms"}, key, {}, {}, {"sms"}, {}, true},
      {"constant not found", 1007, Strings{"sms"}, key, {}, {}, {"url"}, {}, false},
      {"version at the low bound", 1008, Versions({100}, {200}), Key("p", "", 100, 0), {}, {}, {}, {}, true},
      {"version at the high bound", 1008, Versions({100}, {200}), Key("p", "", 200, 0), {}, {}, {}, {}, true},
      {"version below", 1008, Versions({100}, {200}), Key("p", "", 99, 0), {}, {}, {}, {}, false},
      {"version above", 1008, Versions({100}, {200}), Key("p", "", 201, 0), {}, {}, {}, {}, false},
      {"second range", 1008, Versions({1, 300}, {5, 400}), Key("p", "", 350, 0), {}, {}, {}, {}, true},
      {"lows and highs of different lengths", 1008, Versions({100, 1}, {200}), Key("p", "", 150, 0), {}, {}, {},
       {}, false},
      {"no ranges", 1008, Versions({}, {}), Key("p", "", 0, 0), {}, {}, {}, {}, false},
      {"signed range", 1008, Versions({INT32_MIN}, {-1}), Key("p", "", -5, 0), {}, {}, {}, {}, true},
      {"two of three suffixes", 1009, MinSuffix(2, {"A", "B", "D"}), key, {}, {"A", "D"}, {}, {}, true},
      {"one of three suffixes", 1009, MinSuffix(2, {"A", "B", "D"}), key, {}, {"A"}, {}, {}, false},
      {"a suffix listed twice counts twice", 1009, MinSuffix(2, {"A", "A"}), key, {}, {"A"}, {}, {}, true},
      {"count 0 with some suffix found", 1009, MinSuffix(0, {"Z"}), key, {}, {"A"}, {}, {}, true},
      {"count 0 with nothing found", 1009, MinSuffix(0, {}), key, {}, {}, {}, {}, false},
      {"empty list counts 0", 1009, MinSuffix(1, {}), key, {}, {"A"}, {}, {}, false},
      {"zip entry exact", 1006, Zip("assets/a.txt", 49, "bfa734b4"), key, {}, {}, {}, entries, true},
      {"zip entry any size and crc", 1006, Zip("assets/a.txt", -1, "*"), key, {}, {}, {}, entries, true},
      {"the first entry of the name decides", 1006, Zip("assets/a.txt", 7, "1"), key, {}, {}, {}, entries, false},
      {"zip entry other crc", 1006, Zip("assets/a.txt", 49, "bfa734b5"), key, {}, {}, {}, entries, false},
      {"zip entry absent", 1006, Zip("assets/b.txt", -1, "*"), key, {}, {}, {}, entries, false},
      {"zip defaults are ordinary values", 1006, Zip("lib/x.so", 0, ""), key, {}, {}, {}, entries, true},
      {"zip default size is not any", 1006, Zip("assets/a.txt", 0, "*"), key, {}, {}, {}, entries, false},
      {"kind outside the nine", 1010, Strings{"com.example.basic"}, key, {}, {}, {}, {}, false},
      {"kind 0", 0, Strings{"com.example.basic"}, key, {}, {}, {}, {}, false},
  };
  for (const FeatureCase& c : cases) {
    SCOPED_TRACE(c.what);
    FeatureEntry entry;
    entry.kind = c.kind;
    // The entry owns its table, so it gets a copy and the constant case stays as it is.
    entry.table = std::make_unique<FeatureTable>(c.table);
    ScanContext context;
    for (const auto& s : c.prefixes) context.foundPrefixes[s] = true;
    for (const auto& s : c.suffixes) context.foundSuffixes[s] = true;
    for (const auto& s : c.constants) context.foundConstants[s] = true;
    // No archive is set in this context, so the zip cases are decided by these entries alone.
    context.zipEntries = c.zipEntries;
    EXPECT_EQ(apkscan::MatchFeature(entry, c.key, context), c.matches);
  }
}

TEST(FeatureMatchTest, EntryWithoutTableNeverMatches) {
  FeatureEntry entry;
  // The kind is a known one, so it is the null table that has to give the negative answer, without
  // being dereferenced.
  entry.kind = 1001;
  oru::ApkKey key;
  ScanContext context;
  EXPECT_FALSE(apkscan::MatchFeature(entry, key, context));
}

// The operations on supplied facts, over an engine whose records come
// through the update merge from their feature texts.
TEST(FeatureMatchTest, SuppliedFactsThroughMergedRecords) {
  TempDir dir;
  apkscan::MalwareDbFile db(dir.file("unused.db"));
  constexpr int32_t kAdd = apkscan::kUpdateAddOrReplace;
  // The entries are merged out of id order, while the matches are expected below in ascending id.
  // In the constant text the backslash keeps the first bar as part of the string; without it
  // "premium" and "sms" would be two constants.
  db.mergeVirusInfos({
      apkscan_test::MakeEntry(5, kAdd, {{17388, "com.evil."}}),             // prefix
      apkscan_test::MakeEntry(3, kAdd, {{17393, "2|Sender|Loader|Nope"}}),  // two of three suffixes
      apkscan_test::MakeEntry(4, kAdd, {{17391, "premium\\|sms|other"}}),   // "premium|sms", "other"
      apkscan_test::MakeEntry(2, kAdd, {{17390, "assets/x.bin|*|*"}}),      // any size and crc
      apkscan_test::MakeEntry(1, kAdd, {{17392, "10-20|30-40"}}),           // version ranges
      apkscan_test::MakeEntry(6, kAdd, {}),                                 // no features
      apkscan_test::MakeEntry(7, kAdd, {{17388, "org."}}),                  // not present
  });
  // Record 6 is kept by the merge although it has no features; it drops out later, in the
  // matching.
  ASSERT_EQ(db.records().size(), 7u);
  TestEngine t(db.records());
  oru::ApkKey key;
  // 35 misses the range 10 to 20 and falls in 30 to 40, so record 1 matches through its second
  // range.
  key.versionCode = 35;
  // The first name gives record 5 its prefix and record 3 the suffix "Sender"; the second name
  // adds "Loader", which brings record 3 to its minimum of two without "Nope".
  const Strings names{"com.evil.Sender", "com.example.Loader"};
  const std::vector<ZipEntryInfo> zipEntries{Info("assets/x.bin", 12, "ab")};
  const Strings strings{"premium|sms", "z"};

  std::vector<oru::MalwareRecord> matched(1);  // an element already there stays first
  apkscan::MatchAllRecords(*t.engine, key, names, zipEntries, strings, &matched);
  std::vector<int32_t> ids;
  for (const auto& r : matched) ids.push_back(r.id);
  // The leading 0 is the id of the default record put in beforehand. Record 6 has no features and
  // record 7 finds no class under "org.", so both are absent.
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));

  // Without the facts only the key-based record is left.
  matched.clear();
  apkscan::MatchAllRecords(*t.engine, key, {}, {}, {}, &matched);
  // The size is asserted and not merely expected, because the next line reads the first element.
  ASSERT_EQ(matched.size(), 1u);
  // Record 1 depends on the version code alone, which comes with the key, so it still matches when
  // all three lists are empty.
  EXPECT_EQ(matched[0].id, 1);
}

}  // namespace
