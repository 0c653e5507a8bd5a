// Records exchanged with the Java host: the requests the native methods read
// and the results they hand back, each stored under its key in an attribute
// map. Fields are declared in tag order.
//
// readFrom(stream) resets a record's numbers and strings to their defaults
// (lists and maps keep their content until their tag is present) and reads its
// fields; the stream's struct reader supplies the framing around it. writeTo
// appends the fields; UniAttribute::put and ZelOutputStream::write frame them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "codec/zel_input_stream.h"
#include "codec/zel_output_stream.h"
#include "records/database_records.h"
#include "records/record_fields.h"

namespace oru {

// Attribute-map keys of the records that cross the Java boundary.
constexpr const char kApkKeyKey[] = "ak";
constexpr const char kVelScanResultKey[] = "vsr";
constexpr const char kVirusClientInfoKey[] = "vci";
constexpr const char kVirusServerInfoKey[] = "vsi";
constexpr const char kVirusInfoListKey[] = "vil";
constexpr const char kReqFeatureCheckKey[] = "reqfc";
constexpr const char kRspFeatureCheckKey[] = "rspfc";

// The request describing one APK; also written back as tag 0 of VelScanResult.
// keyText1, keyText3 and keyValue7 are carried unread.
// clang-format off
#define APK_KEY_FIELDS(F) \
  F(std::string, packageName, 0, true) \
  F(std::string, keyText1, 1, true) \
  F(std::string, certMd5, 2, true) \
  F(std::string, keyText3, 3, true) \
  F(int32_t, versionCode, 4, true) \
  F(int32_t, apkSize, 5, true) \
  F(std::string, apkPath, 6, false) \
  F(int32_t, keyValue7, 7, false)
// clang-format on
struct ApkKey {
  APK_KEY_FIELDS(ORU_DECLARE_FIELD)

  ApkKey() = default;
  ~ApkKey() = default;

  void readFrom(ZelInputStream& is);
  void writeTo(ZelOutputStream& os) const;
};

// One side finding of a scan (element of VelScanResult tag 12), written only.
// Each field copies a MalwareRecord field and has its type:
//   S(name, tag): the record field of the same name;
//   R(name, tag, record field): a record field of another name.
// clang-format off
#define MATCHED_RECORD_INFO_FIELDS(S, R) \
  R(recordId, 0, id) \
  S(recordType, 1) \
  S(value13, 2) \
  S(value14, 3) \
  S(texts15, 4) \
  S(texts16, 5) \
  S(text5, 6)
#define ORU_DECLARE_COPIED_FIELD(name, tag, source) decltype(MalwareRecord::source) name{};
#define ORU_DECLARE_SAME_FIELD(name, tag) ORU_DECLARE_COPIED_FIELD(name, tag, name)
#define ORU_WRITE_COPIED_FIELD(name, tag, source) os.write(name, tag);
#define ORU_WRITE_SAME_FIELD(name, tag) os.write(name, tag);
// clang-format on
struct MatchedRecordInfo {
  MATCHED_RECORD_INFO_FIELDS(ORU_DECLARE_SAME_FIELD, ORU_DECLARE_COPIED_FIELD)

  void writeTo(ZelOutputStream& os) const;
};

// The result of a scan or an extraction; every field is always written.
// The verdict fields, reset by every scan and copied from the chosen record,
// have the type of the record field they copy:
//   S(name, tag): the record field of the same name;
//   R(name, tag, record field): a record field of another name;
// and the others are not written by the verdict (resultValue8 is always 0, the
// driver sets dexDigests, side findings are appended to matchedRecords):
//   O(type, name, tag).
// clang-format off
#define VEL_SCAN_RESULT_FIELDS(S, R, O) \
  O(ApkKey, apkKey, 0) \
  S(recordType, 1) \
  S(text8, 2) \
  S(text6, 3) \
  S(value4, 4) \
  R(recordId, 5, id) \
  S(text5, 6) \
  S(text10, 7) \
  O(int32_t, resultValue8, 8) \
  S(value11, 9) \
  S(value12, 10) \
  O(std::string, dexDigests, 11) \
  O(std::vector<MatchedRecordInfo>, matchedRecords, 12) \
  S(values17, 13) \
  S(value18, 14)
#define ORU_DECLARE_OWN_FIELD(type, name, tag) type name{};
#define ORU_WRITE_OWN_FIELD(type, name, tag) os.write(name, tag);
// clang-format on
struct VelScanResult {
  VEL_SCAN_RESULT_FIELDS(ORU_DECLARE_SAME_FIELD, ORU_DECLARE_COPIED_FIELD, ORU_DECLARE_OWN_FIELD)

  VelScanResult() = default;
  ~VelScanResult() = default;

  // The fields of tags 0 to 14, defaults included.
  void writeTo(ZelOutputStream& os) const;
};

// The answer to the database header query; all three fields always written.
struct VirusClientInfo {
  int32_t dataVersion = 0;    // 0; the header's unsigned value as its int32 bit pattern
  int32_t formatVersion = 0;  // 1; likewise
  int32_t clientValue2 = 2;   // 2; always 2

  void writeTo(ZelOutputStream& os) const;
};

// The header of a database update; only dataVersion is used.
struct VirusServerInfo {
  std::string serverText0;   // 0, required
  bool serverFlag1 = true;   // 1, required; a Char, true when not 0
  int32_t serverValue2 = 0;  // 2, required
  int32_t dataVersion = 0;   // 3, required
  std::string serverText4;   // 4, required
  std::string serverText5;   // 5, required
  std::string serverText6;   // 6, required
  int32_t serverValue7 = 2;  // 7, optional

  VirusServerInfo() = default;
  ~VirusServerInfo() = default;

  void readFrom(ZelInputStream& is);
};

// One feature of an update entry (element of VirusInfo tag 5).
struct VirusFeature {
  int16_t kind = 0;  // 0, required; 0x4000 plus a FeatureKind code, read with the Short reader
  std::string text;  // 1, required; the values separated by '|'

  void readFrom(ZelInputStream& is);
};

// Auxiliary data of an update entry (element of VirusInfo tag 16); read and dropped.
struct VirusAuxEntry {
  int64_t longValue = 0;     // 0, required
  float floatValue = 0.0f;   // 1, required; read with the Float reader
  std::string text;          // 2, required
  int32_t intValue = 0;      // 3, optional

  void readFrom(ZelInputStream& is);
};

// One entry of a database update: add or replace (operation 1) or delete
// (operation 2) the record with its id. Fields named like MalwareRecord's hold
// the same datum. Tags above 14 use the two-byte field head.
//   C(name, tag, required): a field carried into the new record's field of
//     the same name, whose type it has;
//   E(type, name, tag, required): a field of the entry alone, used by the
//     merge itself (operation, features) or dropped (infoByte3, read with the
//     Char reader, infoValue12, infoValue14, auxEntries).
// clang-format off
#define VIRUS_INFO_FIELDS(C, E) \
  C(id, 0, true) \
  C(text5, 1, true) \
  C(value3, 2, true) \
  E(char, infoByte3, 3, true) \
  C(text6, 4, true) \
  E(std::vector<VirusFeature>, features, 5, true) \
  C(recordType, 6, false) \
  C(value4, 7, false) \
  C(text8, 8, false) \
  E(int32_t, operation, 9, false) \
  C(value1, 10, false) \
  C(priority, 11, false) \
  E(int32_t, infoValue12, 12, false) \
  C(text10, 13, false) \
  E(int32_t, infoValue14, 14, false) \
  C(value11, 15, false) \
  E(std::vector<VirusAuxEntry>, auxEntries, 16, false) \
  C(value12, 17, false) \
  C(value13, 18, false) \
  C(value14, 19, false) \
  C(texts15, 20, false) \
  C(texts16, 21, false) \
  C(values17, 22, false) \
  C(value18, 23, false)
#define ORU_DECLARE_CARRIED_FIELD(name, tag, required) decltype(MalwareRecord::name) name{};
// clang-format on
struct VirusInfo {
  VIRUS_INFO_FIELDS(ORU_DECLARE_CARRIED_FIELD, ORU_DECLARE_FIELD)

  VirusInfo() = default;
  VirusInfo(const VirusInfo&) = default;
  VirusInfo& operator=(const VirusInfo&) = default;
  ~VirusInfo() = default;

  // Reads tags 0 to 23 from a stream positioned just after the StructBegin head.
  void readFrom(ZelInputStream& is);
};

// A feature-check request; every field optional.
struct ReqFeatureCheck {
  std::string apkPath;                       // 0
  std::map<int32_t, int32_t> requestedKinds;  // 1; FeatureCheckKind code to its limit
  int32_t simHashMinDigests = 0;             // 2
  int32_t maxManifestDigests = 0;            // 3

  ReqFeatureCheck() = default;
  ~ReqFeatureCheck() = default;

  void readFrom(ZelInputStream& is);
};

// The feature-check answer. results, manifestDigestCount and resultCode are
// written only when they hold something.
struct RspFeatureCheck {
  int32_t rspValue0 = 2;                                       // 0; always 2
  std::map<int32_t, std::vector<std::vector<char>>> results;  // 1
  int32_t manifestDigestCount = 0;                             // 2
  int32_t resultCode = 0;                                      // 3

  void writeTo(ZelOutputStream& os) const;
};

}  // namespace oru
