#include "scanner/feature_match.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "scanner/scan_driver.h"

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
  const char* x = a.c_str();
  const char* y = b.c_str();
  for (;; ++x, ++y) {
    if (AsciiLower(*x) != AsciiLower(*y)) return false;
    if (*x == '\0') return true;
  }
}

bool Holds(const std::map<std::string, bool>& found, const std::vector<std::string>& wanted) {
  if (found.empty()) return false;
  for (const std::string& s : wanted) {
    if (found.find(s) != found.end()) return true;
  }
  return false;
}

bool MatchZipEntryFeature(const oru::ZipEntry& feature, ScanContext& context) {
  ZipEntryInfo info;
  info.name = feature.name;
  info.size = static_cast<int64_t>(feature.size);
  info.crc = feature.crc;
  if (context.archive != nullptr) return context.archive->matchZipEntry(info);

  for (const ZipEntryInfo& e : context.zipEntries) {
    if (e.name != info.name) continue;
    // Only the first entry of that name decides.
    if (info.size != kAnyZipSize && e.size != info.size) return false;
    if (info.crc == kAnyZipCrc) return true;
    return EqualsTextIgnoringAsciiCase(info.crc, e.crc);
  }
  return false;
}

bool MatchApkVersion(const oru::ApkVersion& version, int32_t versionCode) {
  if (version.lows.empty() || version.lows.size() != version.highs.size()) return false;
  for (size_t i = 0; i < version.lows.size(); ++i) {
    if (version.lows[i] <= versionCode && versionCode <= version.highs[i]) return true;
  }
  return false;
}

bool MatchMinClassSuffix(const oru::MinClassSuffix& feature, const ScanContext& context) {
  if (context.foundSuffixes.empty()) return false;
  // A suffix listed twice counts twice; 64 bits so that no list length wraps.
  int64_t count = 0;
  for (const std::string& s : feature.suffixes) {
    if (context.foundSuffixes.find(s) != context.foundSuffixes.end()) ++count;
  }
  return static_cast<int64_t>(feature.minCount) <= count;
}

void Insert(std::map<std::string, bool>& found, const std::string& s) { found.emplace(s, true); }

// The length of a string up to its first zero byte: the suffix merge, like
// the prefix merge, treats names and engine strings as zero-terminated text.
size_t TextLength(const std::string& s) { return std::strlen(s.c_str()); }

// Fills the context from supplied facts, as the two operations without an APK
// file share it: names through both merge passes, strings searched as given.
void CollectSupplied(const ScanEngine& engine, const std::vector<std::string>& names,
                     const std::vector<ZipEntryInfo>& zipEntries, const std::vector<std::string>& strings,
                     ScanContext& context) {
  context.zipEntries = zipEntries;
  CollectClassFeaturesFromList(engine, names, context);
  if (!strings.empty()) MatchConstantStrings(engine, strings, context);
}

void SortBothWays(const std::vector<std::string>& names, std::vector<std::string>* ascending,
                  std::vector<std::string>* bySuffix) {
  *ascending = names;
  // std::string orders bytes as unsigned and a common prefix shorter-first.
  std::sort(ascending->begin(), ascending->end());
  *bySuffix = names;
  std::sort(bySuffix->begin(), bySuffix->end(), ReverseStringLess);
}

}  // namespace

bool MatchFeature(const FeatureEntry& entry, const oru::ApkKey& key, ScanContext& context) {
  if (!entry.hasTable() || !oru::IsFeatureKind(entry.kind)) return false;
  switch (static_cast<oru::FeatureKind>(entry.kind)) {
    case oru::FeatureKind::PackageName: {
      const auto* names = entry.strings();
      return names != nullptr &&
             std::find(names->begin(), names->end(), key.packageName) != names->end();
    }
    case oru::FeatureKind::CertMd5: {
      const auto* md5s = entry.strings();
      if (md5s == nullptr) return false;
      for (const std::string& m : *md5s) {
        if (EqualsTextIgnoringAsciiCase(m, key.certMd5)) return true;
      }
      return false;
    }
    case oru::FeatureKind::ApkSize: {
      const auto* sizes = entry.sizes();
      return sizes != nullptr && std::find(sizes->begin(), sizes->end(), key.apkSize) != sizes->end();
    }
    case oru::FeatureKind::ClassPrefix: {
      const auto* prefixes = entry.strings();
      return prefixes != nullptr && Holds(context.foundPrefixes, *prefixes);
    }
    case oru::FeatureKind::ClassSuffix: {
      const auto* suffixes = entry.strings();
      return suffixes != nullptr && Holds(context.foundSuffixes, *suffixes);
    }
    case oru::FeatureKind::ZipEntry: {
      const auto* zip = entry.zipEntry();
      return zip != nullptr && MatchZipEntryFeature(*zip, context);
    }
    case oru::FeatureKind::ConstantString: {
      const auto* strings = entry.strings();
      return strings != nullptr && Holds(context.foundConstants, *strings);
    }
    case oru::FeatureKind::ApkVersion: {
      const auto* version = entry.apkVersion();
      return version != nullptr && MatchApkVersion(*version, key.versionCode);
    }
    case oru::FeatureKind::MinClassSuffix: {
      const auto* feature = entry.minClassSuffix();
      return feature != nullptr && MatchMinClassSuffix(*feature, context);
    }
  }
  return false;
}

bool RecordMatches(const RecordTable& table, const oru::ApkKey& key, ScanContext& context) {
  if (table.entries.empty()) return false;
  for (const FeatureEntry& entry : table.entries) {
    if (!MatchFeature(entry, key, context)) return false;
  }
  return true;
}

void MatchClassPrefixes(const ScanEngine& engine, const std::vector<std::string>& names,
                        ScanContext& context) {
  const size_t n = names.size();
  size_t j = 0;
  for (const std::string& p : engine.classPrefixes()) {
    if (j == n) return;
    for (;;) {
      // Over the length of p as zero-terminated text: a shorter name compares
      // its end as a zero byte, and a zero byte both hold ends the comparison.
      const int c = std::strncmp(names[j].c_str(), p.c_str(), p.size());
      if (c == 0) {
        Insert(context.foundPrefixes, p);
        break;
      }
      if (c > 0) break;
      if (++j == n) return;
    }
  }
}

void MatchClassSuffixes(const ScanEngine& engine, const std::vector<std::string>& names,
                        ScanContext& context) {
  const size_t n = names.size();
  size_t j = 0;
  for (const std::string& s : engine.classSuffixes()) {
    if (j == n) return;
    const size_t sLength = TextLength(s);
    const auto* sBytes = reinterpret_cast<const unsigned char*>(s.c_str());
    for (;;) {
      const size_t nameLength = TextLength(names[j]);
      const auto* nameBytes = reinterpret_cast<const unsigned char*>(names[j].c_str());
      const size_t common = std::min(sLength, nameLength);
      int order = 0;  // name j against s over the common tail
      for (size_t k = 1; k <= common; ++k) {
        const unsigned char x = nameBytes[nameLength - k];
        const unsigned char y = sBytes[sLength - k];
        if (x != y) {
          order = x < y ? -1 : 1;
          break;
        }
      }
      if (order > 0) break;
      if (order == 0 && sLength <= nameLength) {
        Insert(context.foundSuffixes, s);
        break;
      }
      // Name j orders before s: a smaller byte, or a proper suffix of s.
      if (++j == n) return;
    }
  }
}

void MatchConstantStrings(const ScanEngine& engine, const std::vector<std::string>& strings,
                          ScanContext& context) {
  const std::vector<std::string>& constants = engine.constantStrings();
  if (constants.empty() || strings.empty()) return;
  // The DEX table order is sorted only in a well-formed DEX, and the blanked
  // long strings break it even there: search a sorted copy, made once per
  // list, so that every string the list holds is found.
  std::vector<std::string_view> sorted(strings.begin(), strings.end());
  std::sort(sorted.begin(), sorted.end());
  for (const std::string& t : constants) {
    if (std::binary_search(sorted.begin(), sorted.end(), std::string_view(t))) {
      Insert(context.foundConstants, t);
    }
  }
}

int32_t CollectClassFeatures(const ScanEngine& engine, ApkArchive& archive, ScanContext& context) {
  std::vector<std::string> names;
  const int status = archive.getClassNames(&names);
  if (status != kApkOk) return status;
  std::vector<std::string> ascending;
  std::vector<std::string> bySuffix;
  SortBothWays(names, &ascending, &bySuffix);
  MatchClassPrefixes(engine, ascending, context);
  MatchClassSuffixes(engine, bySuffix, context);
  return 0;
}

int32_t CollectConstantStrings(const ScanEngine& engine, ApkArchive& archive, ScanContext& context) {
  std::vector<std::string> strings;
  const int status = archive.getDexStrings(&strings);
  if (status != kApkOk) return status;
  MatchConstantStrings(engine, strings, context);
  return 0;
}

int32_t CollectClassFeaturesFromList(const ScanEngine& engine, const std::vector<std::string>& names,
                                     ScanContext& context) {
  if (names.empty()) return -1;
  std::vector<std::string> ascending;
  std::vector<std::string> bySuffix;
  SortBothWays(names, &ascending, &bySuffix);
  MatchClassPrefixes(engine, ascending, context);
  MatchClassSuffixes(engine, bySuffix, context);
  return 0;
}

int32_t MatchConstantStringList(const ScanEngine& engine, const std::vector<std::string>& strings,
                                ScanContext& context) {
  if (strings.empty()) return -1;
  MatchConstantStrings(engine, strings, context);
  return 0;
}

int32_t ScanExtractedFeatures(const ScanEngine& engine, const oru::ApkKey& key,
                              const std::vector<std::string>& names,
                              const std::vector<ZipEntryInfo>& zipEntries,
                              const std::vector<std::string>& strings, oru::VelScanResult* result) {
  ScanContext context;
  CollectSupplied(engine, names, zipEntries, strings, context);
  DecideVerdict(engine, key, context, result);
  return 0;
}

int32_t MatchAllRecords(const ScanEngine& engine, const oru::ApkKey& key,
                        const std::vector<std::string>& names,
                        const std::vector<ZipEntryInfo>& zipEntries,
                        const std::vector<std::string>& strings,
                        std::vector<oru::MalwareRecord>* records) {
  ScanContext context;
  CollectSupplied(engine, names, zipEntries, strings, context);
  const std::vector<RecordTable>& tables = engine.recordTables();
  const std::vector<oru::MalwareRecord>& all = engine.records();
  const size_t count = std::min(tables.size(), all.size());
  for (size_t i = 0; i < count; ++i) {
    if (RecordMatches(tables[i], key, context)) records->push_back(all[i]);
  }
  return 0;
}

}  // namespace apkscan
