// Records of the malware-feature database: the record list, its features, the
// feature kinds and the nine feature structs held in feature blobs.
//
// readFrom(stream) resets a record's numbers and strings (lists keep their
// content until their tag is present) and reads its fields; the stream's
// struct and list readers supply the framing. writeTo appends every field,
// defaults included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/uni_attribute.h"
#include "codec/zel_input_stream.h"
#include "codec/zel_output_stream.h"
#include "records/record_fields.h"

namespace oru {

// Every feature kind, one row each, in code order:
//   V(kind code, struct name, field list of the struct)
// The enum, the kind names, the feature structs with their readers and
// writers, and the dispatch from a kind code to its struct are all expanded
// from this one list. A feature blob of a kind holds the struct of its row.
// clang-format off
#define FEATURE_KIND_LIST(V) \
  V(1001, PackageName, PACKAGE_NAME_FIELDS) \
  V(1002, CertMd5, CERT_MD5_FIELDS) \
  V(1003, ApkSize, APK_SIZE_FIELDS) \
  V(1004, ClassPrefix, CLASS_PREFIX_FIELDS) \
  V(1005, ClassSuffix, CLASS_SUFFIX_FIELDS) \
  V(1006, ZipEntry, ZIP_ENTRY_FIELDS) \
  V(1007, ConstantString, CONSTANT_STRING_FIELDS) \
  V(1008, ApkVersion, APK_VERSION_FIELDS) \
  V(1009, MinClassSuffix, MIN_CLASS_SUFFIX_FIELDS)

// The fields of the nine feature structs, F(type, name, tag, required).
#define PACKAGE_NAME_FIELDS(F) F(std::vector<std::string>, names, 0, true)
#define CERT_MD5_FIELDS(F) F(std::vector<std::string>, md5s, 0, true)
#define APK_SIZE_FIELDS(F) F(std::vector<int32_t>, sizes, 0, true)
#define CLASS_PREFIX_FIELDS(F) F(std::vector<std::string>, prefixes, 0, true)
#define CLASS_SUFFIX_FIELDS(F) F(std::vector<std::string>, suffixes, 0, true)
// size -1 means any size and crc "*" any CRC; the reset values 0 and "" do not.
#define ZIP_ENTRY_FIELDS(F) \
  F(std::string, name, 0, true) \
  F(int32_t, size, 1, false) \
  F(std::string, crc, 2, false)
#define CONSTANT_STRING_FIELDS(F) F(std::vector<std::string>, strings, 0, true)
// lows[i] pairs with highs[i].
#define APK_VERSION_FIELDS(F) \
  F(std::vector<int32_t>, lows, 0, true) \
  F(std::vector<int32_t>, highs, 1, true)
#define MIN_CLASS_SUFFIX_FIELDS(F) \
  F(int32_t, minCount, 0, true) \
  F(std::vector<std::string>, suffixes, 1, true)

// The fields of a record's feature: the kind code (any value is kept as it
// is) and the feature blob, written as a ByteList.
#define FEATURE_ITEM_FIELDS(F) \
  F(int32_t, kind, 0, true) \
  F(std::vector<char>, blob, 1, true)

// The fields of a database record. id is the sort key (ascending, signed) by
// which an update adds, replaces or deletes; recordType groups the matched
// records of a verdict and priority ranks those of type 3; value1 and value3
// are stored and carried, nothing reads them; the others are the verdict
// fields that a scan copies into its result or its side findings.
#define MALWARE_RECORD_FIELDS(F) \
  F(int32_t, id, 0, true) \
  F(int32_t, value1, 1, true) \
  F(int32_t, recordType, 2, true) \
  F(int32_t, value3, 3, true) \
  F(int32_t, value4, 4, true) \
  F(std::string, text5, 5, true) \
  F(std::string, text6, 6, true) \
  F(std::vector<FeatureItem>, features, 7, true) \
  F(std::string, text8, 8, false) \
  F(int32_t, priority, 9, false) \
  F(std::string, text10, 10, false) \
  F(int32_t, value11, 11, false) \
  F(int32_t, value12, 12, false) \
  F(int32_t, value13, 13, false) \
  F(int32_t, value14, 14, false) \
  F(std::vector<std::string>, texts15, 15, false) \
  F(std::vector<std::string>, texts16, 16, false) \
  F(std::vector<int32_t>, values17, 17, false) \
  F(int32_t, value18, 18, false)
// clang-format on

// Kind codes of features as records, blobs and the scan engine use them.
enum class FeatureKind : int32_t {
#define ORU_FEATURE_KIND_ENUM(code, Name, FIELDS) Name = code,
  FEATURE_KIND_LIST(ORU_FEATURE_KIND_ENUM)
#undef ORU_FEATURE_KIND_ENUM
};

namespace feature_kind_detail {
constexpr int32_t kCodes[] = {
#define ORU_FEATURE_KIND_CODE(code, Name, FIELDS) code,
    FEATURE_KIND_LIST(ORU_FEATURE_KIND_CODE)
#undef ORU_FEATURE_KIND_CODE
};
constexpr const char* kNames[] = {
#define ORU_FEATURE_KIND_NAME(code, Name, FIELDS) #Name,
    FEATURE_KIND_LIST(ORU_FEATURE_KIND_NAME)
#undef ORU_FEATURE_KIND_NAME
};
constexpr size_t kCount = sizeof(kCodes) / sizeof(kCodes[0]);
constexpr bool Consecutive() {
  for (size_t i = 1; i < kCount; ++i) {
    if (kCodes[i] != kCodes[i - 1] + 1) return false;
  }
  return true;
}
}  // namespace feature_kind_detail

// The kind codes are one consecutive run, so a range check is a kind check.
static_assert(feature_kind_detail::Consecutive(), "feature kind codes must be consecutive");

constexpr size_t kFeatureKindCount = feature_kind_detail::kCount;
constexpr int32_t kFirstFeatureKind = feature_kind_detail::kCodes[0];
constexpr int32_t kLastFeatureKind = feature_kind_detail::kCodes[kFeatureKindCount - 1];

// A server update names each kind by 0x4000 plus its kind code.
constexpr int32_t kFeatureUpdateCodeBase = 0x4000;
constexpr int32_t kFirstFeatureUpdateCode = kFeatureUpdateCodeBase + kFirstFeatureKind;  // 17385
constexpr int32_t kLastFeatureUpdateCode = kFeatureUpdateCodeBase + kLastFeatureKind;    // 17393

constexpr int32_t FeatureUpdateCode(FeatureKind kind) {
  return kFeatureUpdateCodeBase + static_cast<int32_t>(kind);
}

constexpr bool IsFeatureKind(int32_t code) { return code >= kFirstFeatureKind && code <= kLastFeatureKind; }

// The name of a kind ("PackageName" ...: its struct's name), or null for a
// code that is no kind.
constexpr const char* FeatureKindName(int32_t code) {
  return IsFeatureKind(code) ? feature_kind_detail::kNames[code - kFirstFeatureKind] : nullptr;
}

// The key of the single entry of a feature blob's attribute map.
constexpr const char kFeatureBlobKey[] = "ft";
// The key of the record list in the legacy database body.
constexpr const char kMalwareDataKey[] = "zkf";

// One feature of a record: its kind code and its feature blob.
struct FeatureItem {
  FEATURE_ITEM_FIELDS(ORU_DECLARE_FIELD)

  void readFrom(ZelInputStream& is);
  void writeTo(ZelOutputStream& os) const;
};

// One database record; it matches an APK when it has features and all match.
struct MalwareRecord {
  MALWARE_RECORD_FIELDS(ORU_DECLARE_FIELD)

  MalwareRecord() = default;

  void readFrom(ZelInputStream& is);
  void writeTo(ZelOutputStream& os) const;
};

// The value under "zkf" in the legacy database body.
#define MALWARE_DATA_FIELDS(F) F(std::vector<MalwareRecord>, records, 0, true)
struct MalwareData {
  MALWARE_DATA_FIELDS(ORU_DECLARE_FIELD)

  void readFrom(ZelInputStream& is);
  void writeTo(ZelOutputStream& os) const;
};

// The nine feature structs, one per kind; each is the value under "ft" of a
// feature blob of its kind.
#define ORU_FEATURE_STRUCT(code, Name, FIELDS) \
  struct Name {                                \
    FIELDS(ORU_DECLARE_FIELD)                  \
    void readFrom(ZelInputStream& is);         \
    void writeTo(ZelOutputStream& os) const;   \
  };
FEATURE_KIND_LIST(ORU_FEATURE_STRUCT)
#undef ORU_FEATURE_STRUCT

// The feature struct of a kind, for the dispatch below.
template <typename Feature>
struct FeatureType {
  using type = Feature;
};

// Calls visit(FeatureType<S>{}) with S the struct of the kind code and
// returns true; false, with nothing called, for a code that is no kind.
template <typename Visitor>
bool VisitFeatureKind(int32_t code, Visitor&& visit) {
  switch (code) {
#define ORU_FEATURE_KIND_CASE(code, Name, FIELDS) \
  case code:                                      \
    visit(FeatureType<Name>{});                   \
    return true;
    FEATURE_KIND_LIST(ORU_FEATURE_KIND_CASE)
#undef ORU_FEATURE_KIND_CASE
    default:
      return false;
  }
}

// The feature blob of a feature struct: an encoded attribute map whose single
// entry "ft" holds the struct at tag 0. Throws what the string writer throws.
template <typename Feature>
std::vector<char> EncodeFeatureBlob(const Feature& feature) {
  UniAttribute attribute;
  attribute.put(kFeatureBlobKey, feature);
  return attribute.encode();
}

// Reads the feature struct out of a blob. Throws the codec's exceptions on
// malformed bytes and std::runtime_error when "ft" is absent.
template <typename Feature>
void DecodeFeatureBlob(const std::vector<char>& blob, Feature& feature) {
  UniAttribute attribute;
  attribute.decode(blob);
  attribute.get(kFeatureBlobKey, feature);
}

bool operator==(const FeatureItem& a, const FeatureItem& b);
bool operator==(const MalwareRecord& a, const MalwareRecord& b);
inline bool operator!=(const FeatureItem& a, const FeatureItem& b) { return !(a == b); }
inline bool operator!=(const MalwareRecord& a, const MalwareRecord& b) { return !(a == b); }

}  // namespace oru
