/*
 * Decides whether a record matches by testing its entries one at a time. MatchFeature bundles the
 * key and the context into Facts, and VisitFeatureTable hands over the typed table, whose kind tag
 * selects the Matches overload. Those rules compare with the key, look texts up in the found maps,
 * or check a zip entry. FeatureIndex leaves records out by the same rules, so a change here that
 * accepts more needs the same change there.
 */
#include "scanner/feature_match.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "scanner/name_merge.h"

namespace apkscan {

namespace {

// The "any CRC" value of a ZipEntry feature.
constexpr char kAnyZipCrc[] = "*";
// The "any size" value of a ZipEntry feature.
constexpr int64_t kAnyZipSize = -1;

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares two texts up to their first zero byte, folding only ASCII letters,
// so that certificate and CRC texts match whatever case the database used.
bool EqualsTextIgnoringAsciiCase(const std::string& a, const std::string& b) {
  // Both strings end in a zero byte, so the loop stops there at the latest: "AB" equals "ab",
  // while "AB" and "ABC" part at zero against c.
  const char* x = a.c_str();
  const char* y = b.c_str();
  for (;; ++x, ++y) {
    if (AsciiLower(*x) != AsciiLower(*y)) return false;
    if (*x == '\0') return true;
  }
}

// Only the presence of a key counts; the bool stored with it is not read. An empty wanted list
// gives false.
bool Holds(const std::map<std::string, bool>& found, const std::vector<std::string>& wanted) {
  if (found.empty()) return false;
  for (const std::string& s : wanted) {
    if (found.find(s) != found.end()) return true;
  }
  return false;
}

using Strings = std::vector<std::string>;

// What a feature is matched against.
struct Facts {
  const oru::ApkKey& key;
  ScanContext& context;
};

// Each kind's match rule, on its table.

bool Matches(oru::FeatureType<oru::PackageName>, const Strings& names, const Facts& facts) {
  return std::find(names.begin(), names.end(), facts.key.packageName) != names.end();
}

bool Matches(oru::FeatureType<oru::CertMd5>, const Strings& md5s, const Facts& facts) {
  for (const std::string& m : md5s) {
    if (EqualsTextIgnoringAsciiCase(m, facts.key.certMd5)) return true;
  }
  return false;
}

bool Matches(oru::FeatureType<oru::ApkSize>, const std::vector<int32_t>& sizes, const Facts& facts) {
  return std::find(sizes.begin(), sizes.end(), facts.key.apkSize) != sizes.end();
}

bool Matches(oru::FeatureType<oru::ClassPrefix>, const Strings& prefixes, const Facts& facts) {
  return Holds(facts.context.foundPrefixes, prefixes);
}

bool Matches(oru::FeatureType<oru::ClassSuffix>, const Strings& suffixes, const Facts& facts) {
  return Holds(facts.context.foundSuffixes, suffixes);
}

bool Matches(oru::FeatureType<oru::ZipEntry>, const oru::ZipEntry& feature, const Facts& facts) {
  ZipEntryInfo info;
  info.name = feature.name;
  info.size = static_cast<int64_t>(feature.size);
  info.crc = feature.crc;
  // An open archive decides alone; the supplied entries are consulted only without one.
  if (facts.context.archive != nullptr) return facts.context.archive->matchZipEntry(info);

  for (const ZipEntryInfo& e : facts.context.zipEntries) {
    if (e.name != info.name) continue;
    // Only the first entry of that name decides.
    if (info.size != kAnyZipSize && e.size != info.size) return false;
    if (info.crc == kAnyZipCrc) return true;
    return EqualsTextIgnoringAsciiCase(info.crc, e.crc);
  }
  return false;
}

bool Matches(oru::FeatureType<oru::ConstantString>, const Strings& strings, const Facts& facts) {
  return Holds(facts.context.foundConstants, strings);
}

bool Matches(oru::FeatureType<oru::ApkVersion>, const oru::ApkVersion& version, const Facts& facts) {
  // Lists of unequal length are refused whole, as the loop indexes highs by the positions of lows.
  if (version.lows.empty() || version.lows.size() != version.highs.size()) return false;
  const int32_t versionCode = facts.key.versionCode;
  for (size_t i = 0; i < version.lows.size(); ++i) {
    if (version.lows[i] <= versionCode && versionCode <= version.highs[i]) return true;
  }
  return false;
}

// With X and Y found, the list X, X, Z counts 2, which meets a minCount of 2 but not 3. A minCount
// of 0 or less matches as soon as some suffix was found, listed or not.
bool Matches(oru::FeatureType<oru::MinClassSuffix>, const oru::MinClassSuffix& feature, const Facts& facts) {
  const std::map<std::string, bool>& found = facts.context.foundSuffixes;
  if (found.empty()) return false;
  // A suffix listed twice counts twice; 64 bits so that no list length wraps.
  int64_t count = 0;
  for (const std::string& s : feature.suffixes) {
    if (found.find(s) != found.end()) ++count;
  }
  return static_cast<int64_t>(feature.minCount) <= count;
}

}  // namespace

bool MatchFeature(const FeatureEntry& entry, const oru::ApkKey& key, ScanContext& context) {
  const Facts facts{key, context};
  // Stays false when no overload is called, as for an entry without a table.
  bool matches = false;
  VisitFeatureTable(entry, [&](auto kind, const auto& table) { matches = Matches(kind, table, facts); });
  return matches;
}

bool RecordMatches(const RecordTable& table, const oru::ApkKey& key, ScanContext& context) {
  // Without this test a record with no entries would pass the loop and match every APK.
  if (table.entries.empty()) return false;
  for (const FeatureEntry& entry : table.entries) {
    if (!MatchFeature(entry, key, context)) return false;
  }
  return true;
}

}  // namespace apkscan
