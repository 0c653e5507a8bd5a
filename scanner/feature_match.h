// The facts of one scan and the rule by which one feature of a record matches
// them. The collectors fill a ScanContext from each parsed classes.dex: the
// engine's class prefixes and suffixes found by merge passes over the sorted
// class names, and the engine's constant strings found among the DEX strings.
// MatchFeature then decides one FeatureEntry against the completed ApkKey and
// those facts. Nothing here changes the engine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "package/apk_archive.h"
#include "records/database_records.h"
#include "records/exchange_records.h"
#include "scanner/scan_engine.h"

namespace apkscan {

// What one scan learnt about the APK. The three maps only grow; their values
// are always true. The archive is not owned: the scan that opened it closes it.
struct ScanContext {
  ApkArchive* archive = nullptr;  // the APK being scanned, or none
  std::map<std::string, bool> foundPrefixes;   // engine class prefixes that begin a class name
  std::map<std::string, bool> foundSuffixes;   // engine class suffixes that end a class name
  std::map<std::string, bool> foundConstants;  // engine constant strings among the DEX strings
  std::vector<ZipEntryInfo> zipEntries;        // supplied entry descriptions (none in a file scan)

  ScanContext() = default;
  ~ScanContext() = default;
  ScanContext(const ScanContext&) = delete;
  ScanContext& operator=(const ScanContext&) = delete;
};

// Whether one feature of a record matches. An entry without a table, or of a
// kind outside 1001..1009, never does. Of the key, packageName, certMd5,
// versionCode and apkSize are read. Not const on the context because a ZipEntry
// feature asks the open archive, whose lookups are not const.
bool MatchFeature(const FeatureEntry& entry, const oru::ApkKey& key, ScanContext& context);

// The class names of the archive's current DEX, sorted in both orders and
// merged against the engine's prefixes and suffixes. 0, or the non-zero status
// of ApkArchive::getClassNames (-2 no DEX, -7 bad bounds) with nothing inserted.
int32_t CollectClassFeatures(const ScanEngine& engine, ApkArchive& archive, ScanContext& context);

// The DEX strings of the archive's current DEX matched against the engine's
// constant strings. 0, or the non-zero status of ApkArchive::getDexStrings
// (-2, -7) with nothing inserted.
int32_t CollectConstantStrings(const ScanEngine& engine, ApkArchive& archive, ScanContext& context);

// One merge pass: `names` sorted ascending byte-wise against the engine's
// sorted prefixes; every prefix that begins some name goes to foundPrefixes.
void MatchClassPrefixes(const ScanEngine& engine, const std::vector<std::string>& names,
                        ScanContext& context);

// One merge pass from the string ends: `names` sorted by ReverseStringLess
// against the engine's suffixes; every suffix that ends some name goes to
// foundSuffixes.
void MatchClassSuffixes(const ScanEngine& engine, const std::vector<std::string>& names,
                        ScanContext& context);

// Every engine constant string that equals one of `strings` goes to
// foundConstants. `strings` may be in any order: it is searched through a
// sorted copy made once per call.
void MatchConstantStrings(const ScanEngine& engine, const std::vector<std::string>& strings,
                          ScanContext& context);
// The same over views (of the DEX image).
void MatchConstantStrings(const ScanEngine& engine, const std::vector<std::string_view>& strings,
                          ScanContext& context);

// For callers that hold the facts themselves, with no APK file:

// -1 for an empty list (nothing done); else 0 after both sorts and both merge
// passes over a copy of the names.
int32_t CollectClassFeaturesFromList(const ScanEngine& engine, const std::vector<std::string>& names,
                                     ScanContext& context);

// -1 for an empty list; else 0 after MatchConstantStrings.
int32_t MatchConstantStringList(const ScanEngine& engine, const std::vector<std::string>& strings,
                                ScanContext& context);

// Fills the context from supplied facts, as the two operations without an APK
// file share it: names through both merge passes, strings searched as given.
void CollectSupplied(const ScanEngine& engine, const std::vector<std::string>& names,
                     const std::vector<ZipEntryInfo>& zipEntries, const std::vector<std::string>& strings,
                     ScanContext& context);

// Appends a copy of every record that matches the supplied facts to `records`
// (not emptied first), in record order. Always 0.
int32_t MatchAllRecords(const ScanEngine& engine, const oru::ApkKey& key,
                        const std::vector<std::string>& names,
                        const std::vector<ZipEntryInfo>& zipEntries,
                        const std::vector<std::string>& strings,
                        std::vector<oru::MalwareRecord>* records);

// Whether a record table matches: at least one entry, and every entry matches
// (tested in order, stopping at the first that does not).
bool RecordMatches(const RecordTable& table, const oru::ApkKey& key, ScanContext& context);

}  // namespace apkscan
