#include "scanner/name_merge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace apkscan {

namespace {

void Insert(std::map<std::string, bool>& found, const std::string& s) { found.emplace(s, true); }

// The length of a string up to its first zero byte: the suffix merge, like
// the prefix merge, treats names and engine strings as zero-terminated text.
size_t TextLength(const std::string& s) { return std::strlen(s.c_str()); }
size_t TextLength(std::string_view s) {
  const void* zero = std::memchr(s.data(), 0, s.size());
  return zero == nullptr ? s.size() : static_cast<size_t>(static_cast<const char*>(zero) - s.data());
}

// The merge over names sorted ascending; each view points into a live
// std::string, so its bytes are zero-terminated, which the comparison of
// zero-terminated text relies on.
void MergePrefixes(const ScanEngine& engine, const std::vector<std::string_view>& names,
                   ScanContext& context) {
  const size_t n = names.size();
  size_t j = 0;
  for (const std::string& p : engine.classPrefixes()) {
    if (j == n) return;
    for (;;) {
      // Over the length of p as zero-terminated text: a shorter name compares
      // its end as a zero byte, and a zero byte both hold ends the comparison.
      const int c = std::strncmp(names[j].data(), p.c_str(), p.size());
      if (c == 0) {
        Insert(context.foundPrefixes, p);
        break;
      }
      if (c > 0) break;
      if (++j == n) return;
    }
  }
}

// A string with its first sixteen bytes packed big-endian into two integers
// (zero-padded), so that most comparisons of a sort or a search are integer
// comparisons over one contiguous array, without reaching the string's own
// bytes; equal keys fall back to the whole strings. Orders exactly as the
// strings do (unsigned bytes, a common prefix shorter-first), since the
// padding only makes keys equal.
struct KeyedString {
  uint64_t high;
  uint64_t low;
  std::string_view text;

  explicit KeyedString(std::string_view s) : high(Pack(s, 0)), low(Pack(s, 8)), text(s) {}
  bool operator<(const KeyedString& o) const {
    if (high != o.high) return high < o.high;
    if (low != o.low) return low < o.low;
    return text < o.text;
  }

 private:
  // Bytes from..from+7 of s, the first in the top bits; 0 past its end.
  static uint64_t Pack(std::string_view s, size_t from) {
    uint64_t key = 0;
    for (size_t i = from; i < from + 8 && i < s.size(); ++i) {
      key |= static_cast<uint64_t>(static_cast<unsigned char>(s[i])) << (56 - 8 * (i - from));
    }
    return key;
  }
};

// The same from the other end: the last eight bytes, last one first, so that
// sorting by it is sorting by ReverseStringLess.
struct ReverseKeyedString {
  uint64_t key;
  std::string_view text;

  explicit ReverseKeyedString(std::string_view s) : key(0), text(s) {
    const size_t n = std::min<size_t>(s.size(), 8);
    for (size_t i = 0; i < n; ++i) {
      key |= static_cast<uint64_t>(static_cast<unsigned char>(s[s.size() - 1 - i])) << (56 - 8 * i);
    }
  }
  bool operator<(const ReverseKeyedString& o) const {
    if (key != o.key) return key < o.key;
    size_t i = text.size();
    size_t j = o.text.size();
    while (i > 0 && j > 0) {
      --i;
      --j;
      const auto x = static_cast<unsigned char>(text[i]);
      const auto y = static_cast<unsigned char>(o.text[j]);
      if (x != y) return x < y;
    }
    return i == 0 && j > 0;
  }
};

// The class names' texts (up to a first zero byte) in ReverseStringLess order
// of the whole names, for the suffix merge.
template <typename Name>
std::vector<std::string_view> SuffixOrder(const std::vector<Name>& names) {
  std::vector<ReverseKeyedString> order;
  order.reserve(names.size());
  for (const Name& s : names) order.emplace_back(s);
  std::sort(order.begin(), order.end());
  std::vector<std::string_view> texts;
  texts.reserve(order.size());
  for (const ReverseKeyedString& k : order) texts.push_back(k.text.substr(0, TextLength(k.text)));
  return texts;
}

// The merge over name texts in suffix order against the engine's suffixes
// (in ReverseStringLess order), comparing from the string ends.
void MergeSuffixes(const ScanEngine& engine, const std::vector<std::string_view>& names,
                   ScanContext& context) {
  const size_t n = names.size();
  size_t j = 0;
  for (const std::string& s : engine.classSuffixes()) {
    if (j == n) return;
    const size_t sLength = TextLength(s);
    const auto* sEnd = reinterpret_cast<const unsigned char*>(s.c_str()) + sLength;
    for (;;) {
      const std::string_view name = names[j];
      const auto* nameEnd = reinterpret_cast<const unsigned char*>(name.data()) + name.size();
      const size_t common = std::min(sLength, name.size());
      int order = 0;  // name j against s over the common tail
      for (size_t k = 1; k <= common; ++k) {
        const unsigned char x = *(nameEnd - k);
        const unsigned char y = *(sEnd - k);
        if (x != y) {
          order = x < y ? -1 : 1;
          break;
        }
      }
      if (order > 0) break;
      if (order == 0 && sLength <= name.size()) {
        Insert(context.foundSuffixes, s);
        break;
      }
      // Name j orders before s: a smaller byte, or a proper suffix of s.
      if (++j == n) return;
    }
  }
}

// The ascending sort and the prefix merge.
void MergeSortedPrefixes(const ScanEngine& engine, std::vector<std::string_view> ascending,
                         ScanContext& context) {
  // string_view orders bytes as unsigned and a common prefix shorter-first.
  // Class definitions often come in name order already.
  if (!std::is_sorted(ascending.begin(), ascending.end())) {
    std::vector<KeyedString> keyed;
    keyed.reserve(ascending.size());
    for (std::string_view v : ascending) keyed.emplace_back(v);
    std::sort(keyed.begin(), keyed.end());
    for (size_t i = 0; i < keyed.size(); ++i) ascending[i] = keyed[i].text;
  }
  MergePrefixes(engine, ascending, context);
}

// Finds the entries of a sorted, duplicate-free dictionary that begin (or,
// with kExact, equal) each of a run of texts, the texts read from the front,
// or from the back with kBackward (the dictionary then in ReverseStringLess
// order). Bytes are compared whole, zero bytes included.
//
// A text is followed down the dictionary one byte at a time: the entries that
// begin with its first d bytes are one range of the sorted dictionary, the
// range for d + 1 bytes is found inside it by binary search, and an entry that
// is exactly those d bytes is the range's first. The ranges of one text are
// kept, so the next text resumes at the length it has in common with the last
// one followed; and a text that shares with it the bytes past which no entry
// goes can find nothing that text did not, and is passed over. Texts that share
// long beginnings (class names of one package, a sorted string table) cost
// little more than that comparison, whatever the size of the dictionary.
template <typename Dict, bool kBackward, bool kExact>
class DictionaryWalk {
 public:
  explicit DictionaryWalk(const Dict& dict) : dict_(dict) {}

  // Calls found(i) for the entries that begin (equal) `text`; an entry may be
  // reported again for a later text.
  template <typename Found>
  void visit(std::string_view text, Found&& found) {
    const size_t n = dict_.size();
    if (n == 0) return;
    size_t start = 0;
    if (walked_) {
      // Levels 0..limit of the last text are known (its range at `death_` was
      // empty, or it ended at `limit`).
      const size_t limit = std::min(died_ ? death_ : last_.size(), text.size());
      size_t common = 0;
      while (common < limit && At(text, common) == At(last_, common)) ++common;
      if (died_ && common == death_) return;
      start = common;
    } else {
      ranges_.assign(1, {0, static_cast<uint32_t>(n)});
    }
    const bool resumed = walked_;
    walked_ = true;
    last_ = text;
    died_ = false;
    for (size_t d = start;; ++d) {
      uint32_t lo = ranges_[d].first;
      const uint32_t hi = ranges_[d].second;
      if (Length(lo) == d) {
        // Entries shorter than d + 1 bytes were reported at their own level
        // for the last text when this text resumed past it.
        if (kExact ? d == text.size() : (!resumed || d > start)) found(lo);
        ++lo;
      }
      if (d == text.size()) {
        ranges_.resize(d + 1);
        return;
      }
      const unsigned char c = At(text, d);
      // Every entry from lo on is longer than d bytes.
      uint32_t first = lo;
      uint32_t count = hi - lo;
      while (count > 0) {
        const uint32_t half = count / 2;
        if (At(Entry(first + half), d) < c) {
          first += half + 1;
          count -= half + 1;
        } else {
          count = half;
        }
      }
      uint32_t end = first;
      count = hi - first;
      while (count > 0) {
        const uint32_t half = count / 2;
        if (At(Entry(end + half), d) <= c) {
          end += half + 1;
          count -= half + 1;
        } else {
          count = half;
        }
      }
      if (first == end) {
        died_ = true;
        death_ = d + 1;
        ranges_.resize(d + 1);
        return;
      }
      ranges_.resize(d + 2);
      ranges_[d + 1] = {first, end};
    }
  }

 private:
  std::string_view Entry(uint32_t i) const { return std::string_view(dict_[i]); }
  size_t Length(uint32_t i) const { return Entry(i).size(); }
  static unsigned char At(std::string_view s, size_t d) {
    return static_cast<unsigned char>(kBackward ? s[s.size() - 1 - d] : s[d]);
  }

  const Dict& dict_;
  std::vector<std::pair<uint32_t, uint32_t>> ranges_;  // ranges_[d]: entries beginning with d bytes of last_
  std::string_view last_;
  bool walked_ = false;
  bool died_ = false;
  size_t death_ = 0;  // when died_: no entry begins with that many bytes of last_
};

bool AnyHoldsZero(const std::vector<std::string_view>& texts) {
  for (std::string_view t : texts) {
    if (!t.empty() && std::memchr(t.data(), 0, t.size()) != nullptr) return true;
  }
  return false;
}

// Both sorts and both merge passes over the names, each of whose bytes is
// followed by a zero byte (a std::string's, or the arena's of the class names).
//
// Without zero bytes in the names and the engine strings, the merges find
// exactly the prefixes that begin some name and the suffixes that end some
// name; the dictionary walks find the same in any name order, without the
// sorts. With a zero byte anywhere the merges compare text up to it, and they
// run as they are.
template <typename Name>
void MergeNames(const ScanEngine& engine, const std::vector<Name>& names, ScanContext& context) {
  std::vector<std::string_view> views(names.begin(), names.end());
  const bool namesHoldZero = AnyHoldsZero(views);
  if (!namesHoldZero && !engine.prefixesHoldZero()) {
    DictionaryWalk<std::vector<std::string>, false, false> walk(engine.classPrefixes());
    for (std::string_view name : views) {
      walk.visit(name, [&](uint32_t i) { Insert(context.foundPrefixes, engine.classPrefixes()[i]); });
    }
  } else {
    MergeSortedPrefixes(engine, views, context);
  }
  if (!namesHoldZero && !engine.suffixesHoldZero()) {
    DictionaryWalk<std::vector<std::string>, true, false> walk(engine.classSuffixes());
    for (std::string_view name : views) {
      walk.visit(name, [&](uint32_t i) { Insert(context.foundSuffixes, engine.classSuffixes()[i]); });
    }
  } else {
    MergeSuffixes(engine, SuffixOrder(names), context);
  }
}

}  // namespace

void MatchClassPrefixes(const ScanEngine& engine, const std::vector<std::string>& names,
                        ScanContext& context) {
  std::vector<std::string_view> views(names.begin(), names.end());
  MergePrefixes(engine, views, context);
}

void MatchClassSuffixes(const ScanEngine& engine, const std::vector<std::string>& names,
                        ScanContext& context) {
  MergeSuffixes(engine, SuffixOrder(names), context);
}

namespace {

template <typename Text>
void MatchConstants(const ScanEngine& engine, const std::vector<Text>& strings, ScanContext& context) {
  // Each DEX string is looked up among the engine's distinct constants, in
  // whatever order the table holds them (the blanked long strings, or a
  // table out of order, break its sort): a constant is found exactly when it
  // equals one of the strings, the empty one when an entry is empty.
  const std::vector<std::string_view>& constants = engine.sortedConstants();
  if (constants.empty() || strings.empty()) return;
  DictionaryWalk<std::vector<std::string_view>, false, true> walk(constants);
  for (const Text& s : strings) {
    walk.visit(std::string_view(s), [&](uint32_t i) { Insert(context.foundConstants, std::string(constants[i])); });
  }
}

}  // namespace

void MatchConstantStrings(const ScanEngine& engine, const std::vector<std::string>& strings,
                          ScanContext& context) {
  MatchConstants(engine, strings, context);
}

void MatchConstantStrings(const ScanEngine& engine, const std::vector<std::string_view>& strings,
                          ScanContext& context) {
  MatchConstants(engine, strings, context);
}

int32_t CollectClassFeatures(const ScanEngine& engine, ApkArchive& archive, ScanContext& context) {
  // Views into one arena: the names are only compared, and a found prefix
  // or suffix is copied from the engine's own strings.
  std::vector<std::string_view> names;
  std::vector<char> arena;
  const int status = archive.getClassNameViews(&names, &arena);
  if (status != kApkOk) return status;
  MergeNames(engine, names, context);
  return 0;
}

int32_t CollectConstantStrings(const ScanEngine& engine, ApkArchive& archive, ScanContext& context) {
  // Views into the DEX image, which the archive holds for the whole call.
  std::vector<std::string_view> strings;
  const int status = archive.getDexStringViews(&strings);
  if (status != kApkOk) return status;
  MatchConstantStrings(engine, strings, context);
  return 0;
}

int32_t CollectClassFeaturesFromList(const ScanEngine& engine, const std::vector<std::string>& names,
                                     ScanContext& context) {
  if (names.empty()) return -1;
  MergeNames(engine, names, context);
  return 0;
}

int32_t MatchConstantStringList(const ScanEngine& engine, const std::vector<std::string>& strings,
                                ScanContext& context) {
  if (strings.empty()) return -1;
  MatchConstantStrings(engine, strings, context);
  return 0;
}

void CollectSupplied(const ScanEngine& engine, const std::vector<std::string>& names,
                     const std::vector<ZipEntryInfo>& zipEntries, const std::vector<std::string>& strings,
                     ScanContext& context) {
  context.zipEntries = zipEntries;
  CollectClassFeaturesFromList(engine, names, context);
  if (!strings.empty()) MatchConstantStrings(engine, strings, context);
}

}  // namespace apkscan
