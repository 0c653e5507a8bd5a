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

}  // namespace apkscan
