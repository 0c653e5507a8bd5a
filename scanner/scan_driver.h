// The scan of one APK against every record of an engine (ScanEngine::scanApk,
// defined in scan_driver.cc) and the verdict chosen from the records that
// match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/exchange_records.h"
#include "scanner/feature_match.h"
#include "scanner/scan_engine.h"

namespace apkscan {

// The groups into which matching records fall by their recordType.
enum class RecordGroup {
  kPriority,  // type 3: the greatest priority gives the verdict
  kSecond,    // type 2: the verdict when no type-3 record matched
  kSide,      // types 7 and 13..17: listed as side findings, never the verdict
  kFallback,  // every other type: the verdict when neither of the first two matched
};

RecordGroup GroupOfRecordType(int32_t recordType);

// The package facts of a printed manifest text: packageName from the first
// `package="..."` and versionCode from the first `versionCode="..."` (leading
// white space, an optional sign, decimal digits up to the first other byte; 0
// without digits; clamped to the int32 range). A field whose opening or
// closing quote is missing keeps its value.
void ReadManifestFacts(const char* text, size_t length, oru::ApkKey* key);

// Tests every record of the engine against the completed key and the facts,
// writes the reset values and the completed key into the result, appends the
// side findings to matchedRecords (highest record index first) and copies the
// verdict fields of the chosen record, if any. recordType stays 1 when no
// record, or only side-group records, matched.
void DecideVerdict(const ScanEngine& engine, const oru::ApkKey& completedKey, ScanContext& context,
                   oru::VelScanResult* result);

// Appends a copy of every record that matches the supplied facts to `records`
// (not emptied first), in record order.
void MatchAllRecords(const ScanEngine& engine, const oru::ApkKey& key,
                     const std::vector<std::string>& names,
                        const std::vector<ZipEntryInfo>& zipEntries,
                        const std::vector<std::string>& strings,
                        std::vector<oru::MalwareRecord>* records);

// The verdict (as a scan decides it) from supplied class names, ZIP entry
// descriptions and DEX strings.
void ScanExtractedFeatures(const ScanEngine& engine, const oru::ApkKey& key,
                           const std::vector<std::string>& names,
                           const std::vector<ZipEntryInfo>& zipEntries,
                           const std::vector<std::string>& strings, oru::VelScanResult* result);

}  // namespace apkscan
