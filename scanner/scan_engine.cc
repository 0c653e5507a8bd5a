#include "scanner/scan_engine.h"

#include <algorithm>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>

namespace apkscan {

const char* ScanStatusName(int32_t status) {
  switch (status) {
#define APKSCAN_SCAN_STATUS_CASE(name, value, text) \
  case name:                                       \
    return text;
    APKSCAN_SCAN_STATUS_LIST(APKSCAN_SCAN_STATUS_CASE)
#undef APKSCAN_SCAN_STATUS_CASE
    default:
      return nullptr;
  }
}

namespace {

// Decodes the blob's struct of type Feature; the caller catches what the
// codec and the attribute map throw.
template <typename Feature>
Feature DecodeFeature(const std::vector<char>& blob) {
  Feature feature;
  oru::DecodeFeatureBlob(blob, feature);
  return feature;
}

// The table of a feature: the struct itself when the table holds one
// (ZipEntry, ApkVersion, MinClassSuffix), else the struct's one list.
template <typename Feature>
FeatureTable TableOf(Feature&& feature) {
  if constexpr (std::is_same_v<FeatureTableOf<std::decay_t<Feature>>, std::decay_t<Feature>>) {
    return FeatureTable(std::move(feature));
  } else {
    auto&& [list] = feature;
    return FeatureTable(std::move(list));
  }
}

using Strings = std::vector<std::string>;

// The engine-wide lists that the strings of some kinds feed.
struct EngineLists {
  Strings& classPrefixes;
  Strings& classSuffixes;
  Strings& constantStrings;
};

// Strings of a feature's table to append to an engine list.
struct Feed {
  Strings* list = nullptr;
  const Strings* strings = nullptr;
};

// Each kind's rule: which engine list its strings feed, if any. The merges of
// a scan look class names and DEX strings up in these lists only.
Feed FeedOf(oru::FeatureType<oru::PackageName>, const Strings&, EngineLists&) { return {}; }
Feed FeedOf(oru::FeatureType<oru::CertMd5>, const Strings&, EngineLists&) { return {}; }
Feed FeedOf(oru::FeatureType<oru::ApkSize>, const std::vector<int32_t>&, EngineLists&) { return {}; }
Feed FeedOf(oru::FeatureType<oru::ClassPrefix>, const Strings& prefixes, EngineLists& lists) {
  return {&lists.classPrefixes, &prefixes};
}
Feed FeedOf(oru::FeatureType<oru::ClassSuffix>, const Strings& suffixes, EngineLists& lists) {
  return {&lists.classSuffixes, &suffixes};
}
Feed FeedOf(oru::FeatureType<oru::ZipEntry>, const oru::ZipEntry&, EngineLists&) { return {}; }
Feed FeedOf(oru::FeatureType<oru::ConstantString>, const Strings& strings, EngineLists& lists) {
  return {&lists.constantStrings, &strings};
}
Feed FeedOf(oru::FeatureType<oru::ApkVersion>, const oru::ApkVersion&, EngineLists&) { return {}; }
Feed FeedOf(oru::FeatureType<oru::MinClassSuffix>, const oru::MinClassSuffix& feature, EngineLists& lists) {
  return {&lists.classSuffixes, &feature.suffixes};
}

void AppendAll(std::vector<std::string>& list, const std::vector<std::string>& strings) {
  list.insert(list.end(), strings.begin(), strings.end());
}

void SortUnique(std::vector<std::string>& list, bool (*less)(const std::string&, const std::string&)) {
  std::sort(list.begin(), list.end(), less);
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

// std::string compares through char_traits<char>, which orders bytes as
// unsigned and a common prefix shorter-first: the order the prefix merge uses.
bool ByteStringLess(const std::string& a, const std::string& b) { return a < b; }

}  // namespace

bool ReverseStringLess(const std::string& a, const std::string& b) {
  size_t i = a.size();
  size_t j = b.size();
  while (i > 0 && j > 0) {
    --i;
    --j;
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[j]);
    if (x != y) return x < y;
  }
  // a ran out first: a proper suffix of b. b ran out first or both together:
  // b is a suffix of a, or they are equal.
  return i == 0 && j > 0;
}

int32_t BuildFeatureTable(ScanEngine& engine, int32_t kind, const std::vector<char>& blob,
                          std::unique_ptr<FeatureTable>& table) {
  table.reset();
  if (!oru::IsFeatureKind(kind)) return kDbOk;
  std::unique_ptr<FeatureTable> built;
  EngineLists lists{engine.classPrefixes_, engine.classSuffixes_, engine.constantStrings_};
  Feed feed;
  try {
    oru::VisitFeatureKind(kind, [&](auto type) {
      using Feature = typename decltype(type)::type;
      built = std::make_unique<FeatureTable>(TableOf(DecodeFeature<Feature>(blob)));
      feed = FeedOf(type, std::get<FeatureTableOf<Feature>>(*built), lists);
    });
  } catch (const std::bad_alloc&) {
    // Running out of memory is no property of the blob; init reports it.
    throw;
  } catch (...) {
    // Codec errors and "UniAttribute not found key:ft": no table, nothing appended.
    return kDbBadFile;
  }
  if (feed.list != nullptr) AppendAll(*feed.list, *feed.strings);
  table = std::move(built);
  return kDbOk;
}

ScanEngine::ScanEngine(std::string databasePath)
    : database_(std::make_unique<MalwareDbFile>(std::move(databasePath))) {}

ScanEngine::~ScanEngine() {
  database_.reset();
  clearBuild();
}

void ScanEngine::clearBuild() {
  // The index views the tables' strings: it goes first.
  featureIndex_.clear();
  sortedConstants_.clear();
  prefixesHoldZero_ = false;
  suffixesHoldZero_ = false;
  // Each entry's unique_ptr releases its table as the type its kind gave it.
  recordTables_.clear();
  recordFacts_.clear();
  classPrefixes_.clear();
  classSuffixes_.clear();
  constantStrings_.clear();
}

void ScanEngine::finishBuild() {
  SortUnique(classPrefixes_, ByteStringLess);
  SortUnique(classSuffixes_, ReverseStringLess);
  auto holdsZero = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  prefixesHoldZero_ = std::any_of(classPrefixes_.begin(), classPrefixes_.end(), holdsZero);
  suffixesHoldZero_ = std::any_of(classSuffixes_.begin(), classSuffixes_.end(), holdsZero);
  sortedConstants_.assign(constantStrings_.begin(), constantStrings_.end());
  std::sort(sortedConstants_.begin(), sortedConstants_.end());
  sortedConstants_.erase(std::unique(sortedConstants_.begin(), sortedConstants_.end()), sortedConstants_.end());
  sortedConstants_.shrink_to_fit();
  recordTables_.shrink_to_fit();
  recordFacts_.shrink_to_fit();
  featureIndex_.build(recordTables_);
}

int32_t ScanEngine::init() {
  // The tables are built as the records are read, into an engine of their
  // own: a load that fails part-way leaves this one as it was. The database
  // keeps its records as their plain text, read again only for the records
  // a verdict reports.
  std::unique_ptr<ScanEngine> staging;
  try {
    staging = std::make_unique<ScanEngine>(std::string());
  } catch (const std::bad_alloc&) {
    return kDbBadFile;
  }
  ScanEngine& built = *staging;
  const int32_t status = database_->loadKeepingText([&built](size_t, const oru::MalwareRecord& record) {
    RecordTable table;
    table.entries.reserve(record.features.size());
    for (const oru::FeatureItem& item : record.features) {
      FeatureEntry entry;
      entry.kind = item.kind;
      // The status only says whether the entry got a table.
      (void)BuildFeatureTable(built, item.kind, item.blob, entry.table);
      table.entries.push_back(std::move(entry));
    }
    built.recordTables_.push_back(std::move(table));
    built.recordFacts_.push_back({record.recordType, record.priority});
  });
  if (status != kDbOk) return status;
  clearBuild();
  recordTables_.swap(built.recordTables_);
  recordFacts_.swap(built.recordFacts_);
  classPrefixes_.swap(built.classPrefixes_);
  classSuffixes_.swap(built.classSuffixes_);
  constantStrings_.swap(built.constantStrings_);
  try {
    finishBuild();
  } catch (const std::bad_alloc&) {
    // Leave records and tables corresponding: both empty, an engine that
    // tests no record, and one that can still be destroyed or initialised.
    clearBuild();
    database_->clearRecords();
    return kDbBadFile;
  }
  return kDbOk;
}

}  // namespace apkscan
