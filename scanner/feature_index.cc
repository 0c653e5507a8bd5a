/*
 * Turns the record tables into sorted lookup lists, and the facts of one scan into the record
 * indices worth testing. The build ranks the entries of a record, picks the lowest rank and
 * gathers its keys in a temporary Filing, which Postings then sorts into key, offset and record
 * arrays. A scan asks those lists, the version ranges and two plain lists in turn, then sorts the
 * answers and drops duplicates. The ranking and filing rules mirror the matching rules of the same
 * kinds: if they ruled out a value that the matching accepts, a record that matches would never be
 * tested.
 */
#include "scanner/feature_index.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "package/apk_archive.h"
#include "records/database_records.h"
#include "scanner/feature_match.h"
#include "scanner/scan_engine.h"

namespace apkscan {

namespace {

// Selectivity ranks, lowest first: the feature a record is indexed by. A
// record's facts rarely share a package name or a certificate with other
// APKs, while a version range or "any suffix" holds for many.
enum Rank : int {
  // The build keeps the entry with the smallest value, so moving a line changes which feature a
  // record is filed under, and kRankNever must stay last to lose every comparison.
  kRankPackageName,
  kRankCertMd5,
  kRankApkSize,
  kRankConstant,
  kRankPrefix,
  kRankSuffix,
  kRankMinSuffix,
  kRankZipEntry,  // looked up entry by entry
  kRankVersion,
  kRankAnySuffix,
  kRankNever,  // the entry cannot match whatever the facts: nor can its record
};

bool HasZero(std::string_view s) { return std::memchr(s.data(), 0, s.size()) != nullptr; }

using Strings = std::vector<std::string>;

// Each kind's rank, on its table: kRankNever when the table lists nothing the
// facts could match.

int KindRank(oru::FeatureType<oru::PackageName>, const Strings& names) {
  return names.empty() ? kRankNever : kRankPackageName;
}

int KindRank(oru::FeatureType<oru::CertMd5>, const Strings& md5s) {
  return md5s.empty() ? kRankNever : kRankCertMd5;
}

int KindRank(oru::FeatureType<oru::ApkSize>, const std::vector<int32_t>& sizes) {
  return sizes.empty() ? kRankNever : kRankApkSize;
}

int KindRank(oru::FeatureType<oru::ClassPrefix>, const Strings& prefixes) {
  return prefixes.empty() ? kRankNever : kRankPrefix;
}

int KindRank(oru::FeatureType<oru::ClassSuffix>, const Strings& suffixes) {
  return suffixes.empty() ? kRankNever : kRankSuffix;
}

int KindRank(oru::FeatureType<oru::ZipEntry>, const oru::ZipEntry&) { return kRankZipEntry; }

int KindRank(oru::FeatureType<oru::ConstantString>, const Strings& strings) {
  return strings.empty() ? kRankNever : kRankConstant;
}

// Ranges pair by index, so lists of different lengths are as unmatchable here as in the matching.
// One usable range is enough: lows {5, 1} with highs {3, 9} give kRankVersion because 1 to 9 holds
// a value, while {5} with {3} gives kRankNever.
int KindRank(oru::FeatureType<oru::ApkVersion>, const oru::ApkVersion& v) {
  if (v.lows.empty() || v.lows.size() != v.highs.size()) return kRankNever;
  for (size_t i = 0; i < v.lows.size(); ++i) {
    if (v.lows[i] <= v.highs[i]) return kRankVersion;
  }
  return kRankNever;  // every range is empty
}

// A count of 0 or less is tested first because a negative one cast to uint64_t would become huge
// and be taken for unmatchable. With two suffixes listed, a count of 3 gives kRankNever and a
// count of 2 gives kRankMinSuffix.
int KindRank(oru::FeatureType<oru::MinClassSuffix>, const oru::MinClassSuffix& m) {
  if (m.minCount <= 0) return kRankAnySuffix;
  // More suffixes wanted than listed (a listed one counts each time).
  if (static_cast<uint64_t>(m.minCount) > m.suffixes.size()) return kRankNever;
  return kRankMinSuffix;
}

// The rank of one entry as the index would file it.
int RankOf(const FeatureEntry& entry) {
  // Stays kRankNever when the visitor has no table to call the lambda with, which leaves the whole
  // record out of the index.
  int rank = kRankNever;
  VisitFeatureTable(entry, [&rank](auto kind, const auto& table) { rank = KindRank(kind, table); });
  return rank;
}

template <typename Key>
bool PairLess(const std::pair<Key, uint32_t>& a, const std::pair<Key, uint32_t>& b) {
  if (a.first < b.first) return true;
  if (b.first < a.first) return false;
  return a.second < b.second;
}

void SortUniqueIds(std::vector<uint32_t>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace

// Sorts the pairs and lays them out flat. The pairs (a,1), (a,4), (b,2) become keys a, b, starts
// 0, 2, 3 and records 1, 4, 2, so key k owns the records from starts[k] up to but not including
// starts[k + 1]. The list passed in is emptied and its memory released.
template <typename Key>
void FeatureIndex::Postings<Key>::build(std::vector<std::pair<Key, uint32_t>>& pairs) {
  clear();
  std::sort(pairs.begin(), pairs.end(), PairLess<Key>);
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  records.reserve(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i == 0 || pairs[i - 1].first != pairs[i].first) {
      keys.push_back(pairs[i].first);
      starts.push_back(static_cast<uint32_t>(records.size()));
    }
    records.push_back(pairs[i].second);
  }
  starts.push_back(static_cast<uint32_t>(records.size()));
  keys.shrink_to_fit();
  starts.shrink_to_fit();
  std::vector<std::pair<Key, uint32_t>>().swap(pairs);
}

template <typename Key>
void FeatureIndex::Postings<Key>::clear() {
  std::vector<Key>().swap(keys);
  std::vector<uint32_t>().swap(starts);
  std::vector<uint32_t>().swap(records);
}

template <typename Key>
void FeatureIndex::Postings<Key>::append(const Key& key, std::vector<uint32_t>* out) const {
  const auto at = std::lower_bound(keys.begin(), keys.end(), key);
  if (at == keys.end() || *at != key) return;
  const size_t k = static_cast<size_t>(at - keys.begin());
  out->insert(out->end(), records.data() + starts[k], records.data() + starts[k + 1]);
}

// The build and the scan must both pass certificate texts through here, as the sorted lookup
// compares keys byte for byte. The text "AB", a zero byte and "CD" gives "ab".
std::string FeatureIndex::CertKey(std::string_view text) {
  const void* zero = std::memchr(text.data(), 0, text.size());
  std::string key(text.data(), zero == nullptr ? text.size()
                                               : static_cast<size_t>(static_cast<const char*>(zero) - text.data()));
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

void FeatureIndex::clear() {
  packageNames_.clear();
  certs_.clear();
  sizes_.clear();
  prefixes_.clear();
  suffixes_.clear();
  constants_.clear();
  zipNames_.clear();
  std::vector<Range>().swap(versions_);
  std::vector<uint32_t>().swap(anySuffix_);
  std::vector<uint32_t>().swap(always_);
  std::vector<uint32_t>().swap(zipHash_);
  std::string().swap(certText_);
  indexedRecords_ = 0;
}

// What the build gathers before it sorts: each kind's rule files the keys of
// a record's chosen entry under the index of its kind.
struct FeatureIndex::Filing {
  using Pairs = std::vector<std::pair<std::string_view, uint32_t>>;

  FeatureIndex& index;
  Pairs packageNames, prefixes, suffixes, constants, zipNames;
  std::vector<std::pair<int32_t, uint32_t>> sizes;
  // Certificate keys are lower-cased copies: their places in certText_ first,
  // the views once the text no longer moves.
  std::vector<std::pair<std::pair<size_t, size_t>, uint32_t>> certPlaces;

  void file(oru::FeatureType<oru::PackageName>, const Strings& names, uint32_t record) {
    for (const std::string& s : names) packageNames.emplace_back(s, record);
  }

  void file(oru::FeatureType<oru::CertMd5>, const Strings& md5s, uint32_t record) {
    for (const std::string& s : md5s) {
      const std::string key = CertKey(s);
      certPlaces.push_back({{index.certText_.size(), key.size()}, record});
      index.certText_ += key;
    }
  }

  void file(oru::FeatureType<oru::ApkSize>, const std::vector<int32_t>& apkSizes, uint32_t record) {
    for (int32_t size : apkSizes) sizes.emplace_back(size, record);
  }

  void file(oru::FeatureType<oru::ClassPrefix>, const Strings& classPrefixes, uint32_t record) {
    for (const std::string& s : classPrefixes) prefixes.emplace_back(s, record);
  }

  void file(oru::FeatureType<oru::ClassSuffix>, const Strings& classSuffixes, uint32_t record) {
    for (const std::string& s : classSuffixes) suffixes.emplace_back(s, record);
  }

  void file(oru::FeatureType<oru::ZipEntry>, const oru::ZipEntry& entry, uint32_t record) {
    // The archive looks a name up up to its first zero byte, the supplied
    // descriptions whole: such a name is simply tested in every scan.
    if (HasZero(entry.name)) {
      index.always_.push_back(record);
    } else {
      zipNames.emplace_back(entry.name, record);
    }
  }

  void file(oru::FeatureType<oru::ConstantString>, const Strings& strings, uint32_t record) {
    for (const std::string& s : strings) constants.emplace_back(s, record);
  }

  void file(oru::FeatureType<oru::ApkVersion>, const oru::ApkVersion& v, uint32_t record) {
    for (size_t k = 0; k < v.lows.size(); ++k) {
      // Only ranges that hold a value are kept, each as its own Range, so one record may stand in
      // versions_ several times; candidates drops the repeats.
      if (v.lows[k] <= v.highs[k]) index.versions_.push_back({v.lows[k], v.highs[k], record});
    }
  }

  void file(oru::FeatureType<oru::MinClassSuffix>, const oru::MinClassSuffix& m, uint32_t record) {
    if (m.minCount <= 0) {
      index.anySuffix_.push_back(record);
      return;
    }
    // A count of 1 or more needs at least one listed suffix found.
    for (const std::string& s : m.suffixes) suffixes.emplace_back(s, record);
  }
};

void FeatureIndex::build(const std::vector<RecordTable>& tables) {
  clear();
  Filing filing{*this, {}, {}, {}, {}, {}, {}, {}};

  for (size_t i = 0; i < tables.size(); ++i) {
    const std::vector<FeatureEntry>& entries = tables[i].entries;
    if (entries.empty()) continue;
    int best = kRankNever;
    const FeatureEntry* chosen = nullptr;
    bool never = false;
    for (const FeatureEntry& entry : entries) {
      const int rank = RankOf(entry);
      // All entries must match, so a single impossible one rules out the record, whatever ranks
      // came before it.
      if (rank == kRankNever) {
        never = true;
        break;
      }
      // Strictly less, so among entries of equal rank the first one is filed. A record with an
      // ApkVersion and then two ConstantString entries goes under the first ConstantString.
      if (rank < best) {
        best = rank;
        chosen = &entry;
      }
    }
    if (never || chosen == nullptr) continue;
    const auto record = static_cast<uint32_t>(i);
    ++indexedRecords_;
    VisitFeatureTable(*chosen, [&](auto kind, const auto& table) { filing.file(kind, table, record); });
  }

  Filing::Pairs certs;
  certs.reserve(filing.certPlaces.size());
  // certText_ is complete now, so views into it hold. A later change to the text could move it and
  // leave the keys of certs_ dangling.
  for (const auto& place : filing.certPlaces) {
    certs.emplace_back(std::string_view(certText_).substr(place.first.first, place.first.second), place.second);
  }
  packageNames_.build(filing.packageNames);
  certs_.build(certs);
  sizes_.build(filing.sizes);
  prefixes_.build(filing.prefixes);
  suffixes_.build(filing.suffixes);
  constants_.build(filing.constants);
  zipNames_.build(filing.zipNames);
  // A hash table over the names, for APKs with fewer entries than names.
  size_t buckets = 1;
  while (buckets < 2 * zipNames_.size()) buckets *= 2;
  // The bucket count is a power of two at least twice the number of names, 8 for 3 names, so at
  // least half the slots stay 0 and each probe ends. With no names the table stays empty, which
  // findZipName tests first.
  zipHash_.assign(zipNames_.size() == 0 ? 0 : buckets, 0);
  for (size_t k = 0; k < zipNames_.size(); ++k) {
    // Masking with buckets - 1 stands for a modulo and works only for a power of two. A taken slot
    // sends the search to the next one, wrapping from the last to the first; findZipName must
    // probe in the same way.
    size_t at = std::hash<std::string_view>()(zipNames_.keys[k]) & (buckets - 1);
    while (zipHash_[at] != 0) at = (at + 1) & (buckets - 1);
    zipHash_[at] = static_cast<uint32_t>(k + 1);
  }
  std::sort(versions_.begin(), versions_.end(), [](const Range& a, const Range& b) {
    if (a.low != b.low) return a.low < b.low;
    return a.record < b.record;
  });
  versions_.shrink_to_fit();
  anySuffix_.shrink_to_fit();
  always_.shrink_to_fit();
}

size_t FeatureIndex::findZipName(std::string_view name) const {
  if (zipHash_.empty()) return kNoKey;
  const size_t mask = zipHash_.size() - 1;
  for (size_t at = std::hash<std::string_view>()(name) & mask; zipHash_[at] != 0; at = (at + 1) & mask) {
    const size_t k = zipHash_[at] - 1;
    if (zipNames_.keys[k] == name) return k;
  }
  return kNoKey;
}

void FeatureIndex::candidates(const oru::ApkKey& key, const ScanContext& context,
                              std::vector<uint32_t>* out) const {
  out->clear();
  if (indexedRecords_ == 0) return;
  packageNames_.append(key.packageName, out);
  if (certs_.size() != 0) certs_.append(CertKey(key.certMd5), out);
  sizes_.append(key.apkSize, out);
  if (prefixes_.size() != 0) {
    for (const auto& found : context.foundPrefixes) prefixes_.append(found.first, out);
  }
  if (suffixes_.size() != 0) {
    for (const auto& found : context.foundSuffixes) suffixes_.append(found.first, out);
  }
  // These records need just one found suffix of whatever text, in line with the matching, which
  // refuses MinClassSuffix when none was found.
  if (!context.foundSuffixes.empty()) out->insert(out->end(), anySuffix_.begin(), anySuffix_.end());
  if (constants_.size() != 0) {
    for (const auto& found : context.foundConstants) constants_.append(found.first, out);
  }
  if (zipNames_.size() != 0) {
    if (context.archive != nullptr) {
      const ZipArchive& zip = context.archive->zip;
      if (zip.slots != nullptr && static_cast<size_t>(zip.slotCount) < zipNames_.size()) {
        // Fewer entries in the APK than names in the index: look each entry up.
        for (int i = 0; i < zip.slotCount; ++i) {
          const ZipSlot& slot = zip.slots[i];
          if (slot.name == nullptr) continue;
          const size_t k = findZipName(std::string_view(reinterpret_cast<const char*>(slot.name), slot.nameLen));
          if (k == kNoKey) continue;
          out->insert(out->end(), zipNames_.records.data() + zipNames_.starts[k],
                      zipNames_.records.data() + zipNames_.starts[k + 1]);
        }
      } else {
        // Every key views a whole std::string without a zero byte, so its
        // bytes end in the string's own terminator.
        for (size_t k = 0; k < zipNames_.keys.size(); ++k) {
          if (zip.findEntry(zipNames_.keys[k].data()) == kNoZipEntry) continue;
          out->insert(out->end(), zipNames_.records.data() + zipNames_.starts[k],
                      zipNames_.records.data() + zipNames_.starts[k + 1]);
        }
      }
    } else {
      for (const ZipEntryInfo& e : context.zipEntries) zipNames_.append(e.name, out);
    }
  }
  const int32_t version = key.versionCode;
  // For version 7 and the ranges 1 to 5, 3 to 9 and 8 to 10, the first is passed over, the second
  // adds its record and the third ends the loop, as every later low is at least 8.
  for (const Range& r : versions_) {
    if (r.low > version) break;
    if (version <= r.high) out->push_back(r.record);
  }
  out->insert(out->end(), always_.begin(), always_.end());
  // A record filed under several keys can come up more than once, for example when two of its
  // prefixes were found, so duplicates go here and the order becomes ascending.
  SortUniqueIds(*out);
}

template struct FeatureIndex::Postings<std::string_view>;
template struct FeatureIndex::Postings<int32_t>;

}  // namespace apkscan
