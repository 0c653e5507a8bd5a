// The scan engine: the object behind a host handle. It owns the database file
// object and, after init, the decoded feature tables of every record plus the
// engine-wide lists of class prefixes, class suffixes and constant strings
// that scans run their merge passes over. Blobs are decoded only here, once
// per init; scans only read the engine.
//
// No lock is taken: init rebuilds everything in place and must not overlap
// another call on the same engine; scans may share an engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "records/database_records.h"
#include "scanner/feature_index.h"
#include "scanner/malware_db_file.h"

namespace apkscan {

namespace feature_table_detail {

// The table of a feature struct with the given field types (after a leading
// void): its one field's type when it has just one, else the struct itself.
template <typename Feature, typename Void, typename... Fields>
struct TableOfFields {
  using type = Feature;
};
template <typename Feature, typename Field>
struct TableOfFields<Feature, void, Field> {
  using type = Field;
};

template <typename Feature>
struct TableOf;
#define APKSCAN_FIELD_TYPE(type, name, tag, required) , type
#define APKSCAN_TABLE_OF(code, Name, FIELDS) \
  template <>                                \
  struct TableOf<oru::Name> : TableOfFields<oru::Name, void FIELDS(APKSCAN_FIELD_TYPE)> {};
FEATURE_KIND_LIST(APKSCAN_TABLE_OF)
#undef APKSCAN_TABLE_OF
#undef APKSCAN_FIELD_TYPE

// true when T is one of the variant's alternatives.
template <typename T, typename Variant>
struct IsAlternative;
template <typename T, typename... Alternatives>
struct IsAlternative<T, std::variant<Alternatives...>> {
  static constexpr bool value = (std::is_same_v<T, Alternatives> || ...);
};

}  // namespace feature_table_detail

// The decoded table of a feature of the kind whose struct is Feature: the
// struct's one field when it has just one (a list of strings or of int32),
// else the struct itself.
template <typename Feature>
using FeatureTableOf = typename feature_table_detail::TableOf<Feature>::type;

// The decoded table of one feature: one alternative per distinct table type
// of the kinds. Kinds of the same table type share its alternative; the
// entry's kind, not the alternative, says which kind's rules apply.
using FeatureTable = std::variant<std::vector<std::string>, std::vector<int32_t>, oru::ZipEntry,
                                  oru::ApkVersion, oru::MinClassSuffix>;

// Every kind's table is one of them.
#define APKSCAN_TABLE_IS_ALTERNATIVE(code, Name, FIELDS)                                       \
  static_assert(feature_table_detail::IsAlternative<FeatureTableOf<oru::Name>, FeatureTable>::value, \
                "the table of " #Name " is no alternative of FeatureTable");
FEATURE_KIND_LIST(APKSCAN_TABLE_IS_ALTERNATIVE)
#undef APKSCAN_TABLE_IS_ALTERNATIVE

// One feature of a record as the engine holds it. The table is owned by the
// entry; there is none for a code that is no kind or a blob that failed to
// decode, and such an entry never matches.
struct FeatureEntry {
  int32_t kind = 0;
  std::unique_ptr<FeatureTable> table;

  bool hasTable() const { return table != nullptr; }
  // The table as its kind's type, or null when there is none.
  const std::vector<std::string>* strings() const { return get<std::vector<std::string>>(); }
  const std::vector<int32_t>* sizes() const { return get<std::vector<int32_t>>(); }
  const oru::ZipEntry* zipEntry() const { return get<oru::ZipEntry>(); }
  const oru::ApkVersion* apkVersion() const { return get<oru::ApkVersion>(); }
  const oru::MinClassSuffix* minClassSuffix() const { return get<oru::MinClassSuffix>(); }
  // The table as the table type of the kind whose struct is Feature, or null
  // when there is none or it holds another type.
  template <typename Feature>
  const FeatureTableOf<Feature>* tableOf() const {
    return get<FeatureTableOf<Feature>>();
  }

 private:
  template <typename T>
  const T* get() const {
    return table ? std::get_if<T>(table.get()) : nullptr;
  }
};

// The dispatch of the scanner's per-kind rules. Calls
// visit(oru::FeatureType<S>{}, table) with S the struct of the entry's kind
// and table the entry's table as that kind's table type, and returns true;
// false, with nothing called, when the entry has no table, its kind is no
// kind, or its table is of another type than its kind's. A rule is an
// overload on oru::FeatureType<S> for each kind, so a kind without its rule
// does not compile.
template <typename Visitor>
bool VisitFeatureTable(const FeatureEntry& entry, Visitor&& visit) {
  if (!entry.hasTable()) return false;
  bool visited = false;
  oru::VisitFeatureKind(entry.kind, [&](auto type) {
    using Feature = typename decltype(type)::type;
    if (const FeatureTableOf<Feature>* table = entry.tableOf<Feature>()) {
      visit(type, *table);
      visited = true;
    }
  });
  return visited;
}

// The decoded features of one record, one entry per FeatureItem, in order.
struct RecordTable {
  std::vector<FeatureEntry> entries;
};

// What the verdict reads of every record that matches: its group and its rank.
struct RecordFacts {
  int32_t recordType = 0;
  int32_t priority = 0;
};

// The statuses of a scan (ScanEngine::scanApk), one list:
//   kScanOk  the scan ran; every outcome shows in the result
// ScanEngine::init and BuildFeatureTable give the statuses of the database
// file (DbStatus).
#define APKSCAN_SCAN_STATUS_LIST(V) V(kScanOk, 0, "ok")

enum ScanStatus : int32_t {
#define APKSCAN_SCAN_STATUS_ENUM(name, value, text) name = value,
  APKSCAN_SCAN_STATUS_LIST(APKSCAN_SCAN_STATUS_ENUM)
#undef APKSCAN_SCAN_STATUS_ENUM
};

// The text of a ScanStatus value, or null for any other value.
const char* ScanStatusName(int32_t status);

// Suffix order: bytes compared as unsigned from the last one backwards; a
// proper suffix orders before the longer string, equal strings are not less.
// It is the ascending order of the reversed strings.
bool ReverseStringLess(const std::string& a, const std::string& b);

class ScanEngine;

// Decodes one feature blob. For a kind code: kDbOk with a new table in
// `table` (and the kind's strings appended to the engine list that its rule
// in scan_engine.cc names: ClassPrefix to the prefixes, ClassSuffix and
// MinClassSuffix to the suffixes, ConstantString to the constant strings), or
// kDbBadFile with no table and nothing appended when the blob is not an
// attribute map holding the kind's struct under "ft". Any other code: kDbOk
// with no table, the blob unread.
int32_t BuildFeatureTable(ScanEngine& engine, int32_t kind, const std::vector<char>& blob,
                          std::unique_ptr<FeatureTable>& table);

class ScanEngine {
 public:
  // An empty engine around a new MalwareDbFile for the path; reads nothing.
  explicit ScanEngine(std::string databasePath);
  ~ScanEngine();

  ScanEngine(const ScanEngine&) = delete;
  ScanEngine& operator=(const ScanEngine&) = delete;

  // Loads the database and rebuilds every table and list. 0 on success;
  // otherwise the status of MalwareDbFile::load, with the engine exactly as it
  // was (memory running out while the records are read gives -2 that way
  // too). A blob that fails to decode gives its entry no table and still 0. If
  // memory runs out once they are read, the engine is left empty (no records,
  // no tables, empty lists) and -2 is returned.
  int32_t init();

  // Scans the APK at key.apkPath against every record (defined in
  // scan_driver.cc). The key is completed on a copy; always 0, every outcome
  // shows in *result.
  int32_t scanApk(oru::ApkKey key, oru::VelScanResult* result) const;

  const MalwareDbFile& database() const { return *database_; }
  MalwareDbFile& database() { return *database_; }
  // Every record as an object (read from the database's kept text on the first call).
  const std::vector<oru::MalwareRecord>& records() const { return database_->records(); }
  size_t recordCount() const { return database_->recordCount(); }
  // recordFacts()[i] is the recordType and priority of records()[i].
  const std::vector<RecordFacts>& recordFacts() const { return recordFacts_; }
  // recordTables()[i] describes records()[i].
  const std::vector<RecordTable>& recordTables() const { return recordTables_; }
  // Sorted ascending (unsigned bytes), no duplicates.
  const std::vector<std::string>& classPrefixes() const { return classPrefixes_; }
  // Sorted by ReverseStringLess, no duplicates.
  const std::vector<std::string>& classSuffixes() const { return classSuffixes_; }
  // Build order (record, feature, list order), duplicates kept.
  const std::vector<std::string>& constantStrings() const { return constantStrings_; }
  // constantStrings() sorted ascending (unsigned bytes), once each: what a
  // scan looks the DEX strings up in.
  const std::vector<std::string_view>& sortedConstants() const { return sortedConstants_; }
  // Whether an engine prefix or suffix holds a zero byte (the merges then
  // compare it as text up to that byte).
  bool prefixesHoldZero() const { return prefixesHoldZero_; }
  bool suffixesHoldZero() const { return suffixesHoldZero_; }
  // From the facts of a scan to the records that may match them.
  const FeatureIndex& featureIndex() const { return featureIndex_; }

 private:
  friend int32_t BuildFeatureTable(ScanEngine& engine, int32_t kind, const std::vector<char>& blob,
                                   std::unique_ptr<FeatureTable>& table);

  // Sorts the lists and builds what scans look things up in.
  void finishBuild();
  void clearBuild();

  std::unique_ptr<MalwareDbFile> database_;
  std::vector<RecordTable> recordTables_;
  std::vector<RecordFacts> recordFacts_;
  std::vector<std::string> classPrefixes_;
  std::vector<std::string> classSuffixes_;
  std::vector<std::string> constantStrings_;
  std::vector<std::string_view> sortedConstants_;  // views into constantStrings_
  bool prefixesHoldZero_ = false;
  bool suffixesHoldZero_ = false;
  FeatureIndex featureIndex_;  // views into recordTables_
};

}  // namespace apkscan
