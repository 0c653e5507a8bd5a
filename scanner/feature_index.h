// The engine's index from scan facts to the records that may match them, so
// that a verdict tests only the records one of whose features the APK has,
// instead of walking every record.
//
// A record matches only when every one of its features matches, so it is
// enough to index one feature per record: the record is a candidate when that
// feature can match the scan's facts, and a record that matches is always a
// candidate. Each record is indexed by its most selective feature (a package
// name before a certificate, a constant string, a class prefix, ..., a version
// range last). Candidates are then tested whole by the matching rule itself, so
// the index decides only which records are looked at, never whether one
// matches. Records that can never match (no features, a feature without a
// table or of an unknown kind, a feature that lists nothing) are left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/exchange_records.h"

namespace apkscan {

struct RecordTable;
struct ScanContext;

class FeatureIndex {
 public:
  // Rebuilds the index over the record tables (index i is record i). The
  // views it keeps point into the tables' strings, which must outlive it.
  void build(const std::vector<RecordTable>& tables);
  void clear();

  // The candidate record indices for the key and the facts, ascending and
  // without duplicates, into *out (replacing its content). Every record that
  // matches is among them.
  void candidates(const oru::ApkKey& key, const ScanContext& context, std::vector<uint32_t>* out) const;

  // How many records the index holds (those that can match at all).
  size_t indexedRecords() const { return indexedRecords_; }

  // The certificate text as the matching compares it: up to its first zero
  // byte, ASCII letters in lower case.
  static std::string CertKey(std::string_view text);

  // Sorted keys, each with the records filed under it.
  template <typename Key>
  struct Postings {
    std::vector<Key> keys;           // ascending, distinct
    std::vector<uint32_t> starts;    // keys.size() + 1 offsets into records
    std::vector<uint32_t> records;   // ascending within each key

    void build(std::vector<std::pair<Key, uint32_t>>& pairs);
    void clear();
    // Appends the records filed under `key`.
    void append(const Key& key, std::vector<uint32_t>* out) const;
    size_t size() const { return keys.size(); }
  };

 private:
  // The build's gathering of keys, with the rule of each kind (feature_index.cc).
  struct Filing;

  static constexpr size_t kNoKey = static_cast<size_t>(-1);
  // The index of `name` among zipNames_.keys, or kNoKey.
  size_t findZipName(std::string_view name) const;

  struct Range {
    int32_t low;
    int32_t high;
    uint32_t record;
  };

  Postings<std::string_view> packageNames_;
  Postings<std::string_view> certs_;  // keys point into certText_
  Postings<int32_t> sizes_;
  Postings<std::string_view> prefixes_;
  Postings<std::string_view> suffixes_;  // ClassSuffix, and MinClassSuffix with a count of 1 or more
  Postings<std::string_view> constants_;
  Postings<std::string_view> zipNames_;  // names without a zero byte
  std::vector<uint32_t> zipHash_;        // open addressing: key index + 1, 0 for none
  std::vector<Range> versions_;          // ascending by low
  std::vector<uint32_t> anySuffix_;      // MinClassSuffix with a count of 0 or less
  std::vector<uint32_t> always_;         // ZipEntry names with a zero byte
  std::string certText_;                 // the lower-cased certificate keys, one after another
  size_t indexedRecords_ = 0;
};

}  // namespace apkscan
