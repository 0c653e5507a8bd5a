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
struct ApkKey {
  std::string packageName;  // 0, required
  std::string keyText1;     // 1, required; carried unread
  std::string certMd5;      // 2, required
  std::string keyText3;     // 3, required; carried unread
  int32_t versionCode = 0;  // 4, required
  int32_t apkSize = 0;      // 5, required
  std::string apkPath;      // 6, optional
  int32_t keyValue7 = 0;    // 7, optional; carried unread

  ApkKey() = default;
  ~ApkKey() = default;

  void readFrom(ZelInputStream& is);
  void writeTo(ZelOutputStream& os) const;
};

// One side finding of a scan (element of VelScanResult tag 12).
struct MatchedRecordInfo {
  int32_t recordId = 0;               // 0
  int32_t recordType = 0;             // 1
  int32_t value13 = 0;                // 2
  int32_t value14 = 0;                // 3
  std::vector<std::string> texts15;   // 4
  std::vector<std::string> texts16;   // 5
  std::string text5;                  // 6

  void writeTo(ZelOutputStream& os) const;
};

// The result of a scan or an extraction; every field is always written.
struct VelScanResult {
  ApkKey apkKey;                                // 0
  int32_t recordType = 0;                       // 1
  std::string text8;                            // 2
  std::string text6;                            // 3
  int32_t value4 = 0;                           // 4
  int32_t recordId = 0;                         // 5
  std::string text5;                            // 6
  std::string text10;                           // 7
  int32_t resultValue8 = 0;                     // 8; always 0
  int32_t value11 = 0;                          // 9
  int32_t value12 = 0;                          // 10
  std::string dexDigests;                       // 11
  std::vector<MatchedRecordInfo> matchedRecords;  // 12
  std::vector<int32_t> values17;                // 13
  int32_t value18 = 0;                          // 14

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
struct VirusInfo {
  int32_t id = 0;                          // 0, required
  std::string text5;                       // 1, required
  int32_t value3 = 0;                      // 2, required
  char infoByte3 = 0;                      // 3, required; read with the Char reader, dropped
  std::string text6;                       // 4, required
  std::vector<VirusFeature> features;      // 5, required
  int32_t recordType = 0;                  // 6
  int32_t value4 = 0;                      // 7
  std::string text8;                       // 8
  int32_t operation = 0;                   // 9
  int32_t value1 = 0;                      // 10
  int32_t priority = 0;                    // 11
  int32_t infoValue12 = 0;                 // 12; dropped
  std::string text10;                      // 13
  int32_t infoValue14 = 0;                 // 14; dropped
  int32_t value11 = 0;                     // 15
  std::vector<VirusAuxEntry> auxEntries;   // 16; dropped
  int32_t value12 = 0;                     // 17
  int32_t value13 = 0;                     // 18
  int32_t value14 = 0;                     // 19
  std::vector<std::string> texts15;        // 20
  std::vector<std::string> texts16;        // 21
  std::vector<int32_t> values17;           // 22
  int32_t value18 = 0;                     // 23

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
