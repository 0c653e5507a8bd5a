#include "scanner/scan_driver.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "package/apk_archive.h"
#include "package/manifest/binary_xml.h"
#include "scanner/apk_info.h"
#include "scanner/decimal.h"
#include "scanner/name_merge.h"

namespace apkscan {

namespace {

constexpr char kClassesDexName[] = "classes.dex";
// The result's recordType when no record gives the verdict.
constexpr int32_t kNoVerdictRecordType = 1;
// The printed manifest's attributes, each with its opening quote.
constexpr std::string_view kPackageAttribute = "package=\"";
constexpr std::string_view kVersionCodeAttribute = "versionCode=\"";

// The text between the opening quote that ends the first `attribute` and the
// next quote; false when either is missing.
bool QuotedValue(std::string_view text, std::string_view attribute, std::string_view* value) {
  const size_t at = text.find(attribute);
  if (at == std::string_view::npos) return false;
  const size_t begin = at + attribute.size();
  const size_t end = text.find('"', begin);
  if (end == std::string_view::npos) return false;
  *value = text.substr(begin, end - begin);
  return true;
}

// The length of the file at `path` into *size, as its low 32 bits; *size is
// untouched when the file cannot be opened or measured.
void MeasureFileSize(const std::string& path, int32_t* size) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return;
  if (fseeko(file, 0, SEEK_END) == 0) {
    const off_t end = ftello(file);
    if (end >= 0) *size = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(end)));
  }
  std::fclose(file);
}

// Package name, version code and file size, when the request had no package name.
void CompletePackageFacts(ApkArchive& archive, oru::ApkKey* key) {
  std::string manifest;
  if (archive.readManifest(&manifest) == kApkOk) {
    char* text = nullptr;
    size_t length = 0;
    if (BinaryXmlToText(&text, &length, reinterpret_cast<const uint8_t*>(manifest.data()),
                        manifest.size()) == 0) {
      ReadManifestFacts(text, length, key);
      std::free(text);
    }
  }
  MeasureFileSize(key->apkPath, &key->apkSize);
}

// The DEX entries: digests into result->dexDigests, class and string facts
// into the context.
void ScanDexEntries(const ScanEngine& engine, ApkArchive& archive, ScanContext& context,
                    oru::VelScanResult* result) {
  long handles[kMaxDexEntries] = {};
  int n = archive.findEntries(kClassesDexName, handles, kMaxDexEntries);
  if (n < 0) n = 0;
  if (n > kMaxDexEntries) n = kMaxDexEntries;
  bool wantDigest = true;
  // The manifest digest stands for the one entry (or none) when it is listed.
  if (n <= 1 && archive.getManifestDexDigest(&result->dexDigests) == kApkOk) wantDigest = false;
  DexDigestList digests(&result->dexDigests);
  for (int i = 0; i < n; ++i) {
    std::string digest;
    if (archive.openDexEntry(handles[i], &digest, wantDigest) != kApkOk) continue;
    if (wantDigest) digests.append(digest);
    if (CollectClassFeatures(engine, archive, context) == 0) {
      CollectConstantStrings(engine, archive, context);
    }
  }
}

// A result field back to the value it is declared with: every field of a
// result is value-initialised (0 or empty). Texts and lists are cleared in
// place, keeping their storage.
template <typename T>
void ResetToInitial(T& field) {
  field = T{};
}
inline void ResetToInitial(std::string& field) { field.clear(); }
template <typename T>
void ResetToInitial(std::vector<T>& field) {
  field.clear();
}

// What every scan writes before a verdict is chosen: the completed key, the
// verdict fields as a default result holds them, and recordType 1.
void ResetResult(const oru::ApkKey& completedKey, oru::VelScanResult* result) {
  result->apkKey = completedKey;
#define APKSCAN_RESET_SAME(name, tag) ResetToInitial(result->name);
#define APKSCAN_RESET_RENAMED(name, tag, source) ResetToInitial(result->name);
#define APKSCAN_LEAVE(type, name, tag)
  VEL_SCAN_RESULT_FIELDS(APKSCAN_RESET_SAME, APKSCAN_RESET_RENAMED, APKSCAN_LEAVE)
#undef APKSCAN_RESET_RENAMED
#undef APKSCAN_RESET_SAME
  result->recordType = kNoVerdictRecordType;
}

// The copies of record fields into a result or a side finding, as their
// field lists name them.
#define APKSCAN_COPY_SAME(name, tag) result->name = record.name;
#define APKSCAN_COPY_RENAMED(name, tag, source) result->name = record.source;

void CopyVerdict(const oru::MalwareRecord& record, oru::VelScanResult* result) {
  VEL_SCAN_RESULT_FIELDS(APKSCAN_COPY_SAME, APKSCAN_COPY_RENAMED, APKSCAN_LEAVE)
#undef APKSCAN_LEAVE
}

oru::MatchedRecordInfo SideFinding(const oru::MalwareRecord& record) {
  oru::MatchedRecordInfo finding;
  oru::MatchedRecordInfo* result = &finding;
  MATCHED_RECORD_INFO_FIELDS(APKSCAN_COPY_SAME, APKSCAN_COPY_RENAMED)
  return finding;
}
#undef APKSCAN_COPY_RENAMED
#undef APKSCAN_COPY_SAME

}  // namespace

RecordGroup GroupOfRecordType(int32_t recordType) {
  switch (recordType) {
    case 3:
      return RecordGroup::kPriority;
    case 2:
      return RecordGroup::kSecond;
    case 7:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
      return RecordGroup::kSide;
    default:
      return RecordGroup::kFallback;
  }
}

void ReadManifestFacts(const char* text, size_t length, oru::ApkKey* key) {
  if (text == nullptr) return;
  const std::string_view printed(text, length);
  std::string_view value;
  if (QuotedValue(printed, kPackageAttribute, &value)) key->packageName.assign(value.data(), value.size());
  if (QuotedValue(printed, kVersionCodeAttribute, &value)) key->versionCode = ParseDecimal(value);
}

void DecideVerdict(const ScanEngine& engine, const oru::ApkKey& completedKey, ScanContext& context,
                   oru::VelScanResult* result) {
  const std::vector<RecordTable>& tables = engine.recordTables();
  const std::vector<RecordFacts>& facts = engine.recordFacts();
  const size_t count = std::min(tables.size(), facts.size());
  // Only the records the index names for these facts can match; each is
  // tested whole, in ascending index order, as a walk over every record would.
  std::vector<uint32_t> candidates;
  engine.featureIndex().candidates(completedKey, context, &candidates);
  std::vector<size_t> matching;
  for (uint32_t i : candidates) {
    if (i >= count) break;
    if (RecordMatches(tables[i], completedKey, context)) matching.push_back(i);
  }

  ResetResult(completedKey, result);
  if (matching.empty()) return;

  // Each group in descending index order.
  std::vector<size_t> priority;
  std::vector<size_t> second;
  std::vector<size_t> side;
  std::vector<size_t> fallback;
  for (auto it = matching.rbegin(); it != matching.rend(); ++it) {
    switch (GroupOfRecordType(facts[*it].recordType)) {
      case RecordGroup::kPriority:
        priority.push_back(*it);
        break;
      case RecordGroup::kSecond:
        second.push_back(*it);
        break;
      case RecordGroup::kSide:
        side.push_back(*it);
        break;
      case RecordGroup::kFallback:
        fallback.push_back(*it);
        break;
    }
  }

  // Only the records reported are read whole from the database.
  const MalwareDbFile& database = engine.database();
  for (size_t i : side) result->matchedRecords.push_back(SideFinding(database.recordAt(i)));

  size_t verdict = count;
  if (!priority.empty()) {
    verdict = priority.front();
    // Strictly greater only: on equal priorities the higher index, met first, stays.
    for (size_t k = 1; k < priority.size(); ++k) {
      if (facts[priority[k]].priority > facts[verdict].priority) verdict = priority[k];
    }
  } else if (!second.empty()) {
    verdict = second.front();
  } else if (!fallback.empty()) {
    verdict = fallback.front();
  }
  if (verdict != count) CopyVerdict(database.recordAt(verdict), result);
}

int32_t ScanEngine::scanApk(oru::ApkKey key, oru::VelScanResult* result) const {
  // `key` is already the scan's own copy; the caller's key is never changed.
  auto context = std::make_unique<ScanContext>();
  auto archive = std::make_unique<ApkArchive>();
  if (archive->open(key.apkPath) == kApkOk) {
    context->archive = archive.get();
    if (key.certMd5.empty()) {
      std::string text;
      if (archive->getCertMd5(&text) == kApkOk) key.certMd5 = std::move(text);
    }
    if (key.packageName.empty()) CompletePackageFacts(*archive, &key);
    ScanDexEntries(*this, *archive, *context, result);
  } else {
    archive.reset();
  }
  // The archive stays open here: ZipEntry features are matched against it.
  DecideVerdict(*this, key, *context, result);
  archive.reset();
  context.reset();
  return kScanOk;
}

void ScanExtractedFeatures(const ScanEngine& engine, const oru::ApkKey& key,
                           const std::vector<std::string>& names,
                           const std::vector<ZipEntryInfo>& zipEntries,
                           const std::vector<std::string>& strings, oru::VelScanResult* result) {
  ScanContext context;
  CollectSupplied(engine, names, zipEntries, strings, context);
  DecideVerdict(engine, key, context, result);
}

void MatchAllRecords(const ScanEngine& engine, const oru::ApkKey& key,
                     const std::vector<std::string>& names,
                     const std::vector<ZipEntryInfo>& zipEntries,
                     const std::vector<std::string>& strings,
                     std::vector<oru::MalwareRecord>* records) {
  ScanContext context;
  CollectSupplied(engine, names, zipEntries, strings, context);
  const std::vector<RecordTable>& tables = engine.recordTables();
  const size_t count = std::min(tables.size(), engine.recordCount());
  std::vector<uint32_t> candidates;
  engine.featureIndex().candidates(key, context, &candidates);
  for (uint32_t i : candidates) {
    if (i >= count) break;
    if (RecordMatches(tables[i], key, context)) records->push_back(engine.database().recordAt(i));
  }
}

}  // namespace apkscan
