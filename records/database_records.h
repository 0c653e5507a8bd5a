// Records of the malware-feature database: the record list, its features, the
// feature kinds and the nine feature structs held in feature blobs.
//
// readFrom(stream) resets a record's numbers and strings (lists keep their
// content until their tag is present) and reads its fields; the stream's
// struct and list readers supply the framing. writeTo appends every field,
// defaults included.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/uni_attribute.h"
#include "codec/zel_input_stream.h"
#include "codec/zel_output_stream.h"

namespace oru {

// Kind codes of features as records, blobs and the scan engine use them.
enum class FeatureKind : int32_t {
  PackageName = 1001,
  CertMd5 = 1002,
  ApkSize = 1003,
  ClassPrefix = 1004,
  ClassSuffix = 1005,
  ZipEntry = 1006,
  ConstantString = 1007,
  ApkVersion = 1008,
  MinClassSuffix = 1009,
};

constexpr int32_t kFirstFeatureKind = 1001;
constexpr int32_t kLastFeatureKind = 1009;

// A server update names each kind by 0x4000 plus its kind code.
constexpr int32_t kFeatureUpdateCodeBase = 0x4000;
constexpr int32_t kFirstFeatureUpdateCode = kFeatureUpdateCodeBase + kFirstFeatureKind;  // 17385
constexpr int32_t kLastFeatureUpdateCode = kFeatureUpdateCodeBase + kLastFeatureKind;    // 17393

constexpr int32_t FeatureUpdateCode(FeatureKind kind) {
  return kFeatureUpdateCodeBase + static_cast<int32_t>(kind);
}

constexpr bool IsFeatureKind(int32_t code) { return code >= kFirstFeatureKind && code <= kLastFeatureKind; }

// The key of the single entry of a feature blob's attribute map.
constexpr const char kFeatureBlobKey[] = "ft";
// The key of the record list in the legacy database body.
constexpr const char kMalwareDataKey[] = "zkf";

// One feature of a record: its kind code and its feature blob.
struct FeatureItem {
  int32_t kind = 0;        // 0, required; any value is kept as it is
  std::vector<char> blob;  // 1, required; written as a ByteList

  void readFrom(ZelInputStream& is);
  void writeTo(ZelOutputStream& os) const;
};

// One database record; it matches an APK when it has features and all match.
struct MalwareRecord {
  int32_t id = 0;                       // 0, required; sort key, ascending signed
  int32_t value1 = 0;                   // 1, required
  int32_t recordType = 0;               // 2, required
  int32_t value3 = 0;                   // 3, required
  int32_t value4 = 0;                   // 4, required
  std::string text5;                    // 5, required
  std::string text6;                    // 6, required
  std::vector<FeatureItem> features;    // 7, required
  std::string text8;                    // 8
  int32_t priority = 0;                 // 9
  std::string text10;                   // 10
  int32_t value11 = 0;                  // 11
  int32_t value12 = 0;                  // 12
  int32_t value13 = 0;                  // 13
  int32_t value14 = 0;                  // 14
  std::vector<std::string> texts15;     // 15
  std::vector<std::string> texts16;     // 16
  std::vector<int32_t> values17;        // 17
  int32_t value18 = 0;                  // 18

  MalwareRecord() = default;

  void readFrom(ZelInputStream& is);
  void writeTo(ZelOutputStream& os) const;
};

// The value under "zkf" in the legacy database body.
struct MalwareData {
  std::vector<MalwareRecord> records;  // 0, required

  void readFrom(ZelInputStream& is);
  void writeTo(ZelOutputStream& os) const;
};

// The nine feature structs, one per kind; each is the value under "ft" of a
// feature blob of its kind.
struct PackageName {  // kind 1001
  std::vector<std::string> names;  // 0, required
  void readFrom(ZelInputStream& is);
  void writeTo(ZelOutputStream& os) const;
};

struct CertMd5 {  // kind 1002
  std::vector<std::string> md5s;  // 0, required
  void readFrom(ZelInputStream& is);
  void writeTo(ZelOutputStream& os) const;
};

struct ApkSize {  // kind 1003
  std::vector<int32_t> sizes;  // 0, required
  void readFrom(ZelInputStream& is);
  void writeTo(ZelOutputStream& os) const;
};

struct ClassPrefix {  // kind 1004
  std::vector<std::string> prefixes;  // 0, required
  void readFrom(ZelInputStream& is);
  void writeTo(ZelOutputStream& os) const;
};

struct ClassSuffix {  // kind 1005
  std::vector<std::string> suffixes;  // 0, required
  void readFrom(ZelInputStream& is);
  void writeTo(ZelOutputStream& os) const;
};

// size -1 means any size and crc "*" any CRC; the reset values 0 and "" do not.
struct ZipEntry {  // kind 1006
  std::string name;  // 0, required
  int32_t size = 0;  // 1, optional
  std::string crc;   // 2, optional
  void readFrom(ZelInputStream& is);
  void writeTo(ZelOutputStream& os) const;
};

struct ConstantString {  // kind 1007
  std::vector<std::string> strings;  // 0, required
  void readFrom(ZelInputStream& is);
  void writeTo(ZelOutputStream& os) const;
};

// lows[i] pairs with highs[i].
struct ApkVersion {  // kind 1008
  std::vector<int32_t> lows;   // 0, required
  std::vector<int32_t> highs;  // 1, required
  void readFrom(ZelInputStream& is);
  void writeTo(ZelOutputStream& os) const;
};

struct MinClassSuffix {  // kind 1009
  int32_t minCount = 0;               // 0, required
  std::vector<std::string> suffixes;  // 1, required
  void readFrom(ZelInputStream& is);
  void writeTo(ZelOutputStream& os) const;
};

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
