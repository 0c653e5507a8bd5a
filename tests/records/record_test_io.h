// Test-side mirrors of the records: writers of the request records and
// readers of the result records, which the library itself never needs. They
// follow the layouts of the record headers field by field.
#pragma once

#include <cstring>
#include <tuple>
#include <vector>

#include "codec/zel_input_stream.h"
#include "codec/zel_output_stream.h"
#include "records/database_records.h"
#include "records/exchange_records.h"

namespace records_test {

using oru::ZelInputStream;
using oru::ZelOutputStream;

// Writers for the wire types the library never writes.
inline void WriteChar(ZelOutputStream& os, char value, uint8_t tag) {
  // Zero has a wire type of its own without a payload, so it takes the head alone: at tag 1 that
  // is the byte 1C.
  if (value == 0) {
    os.writeHead(oru::kZelZero, tag);
    return;
  }
  os.writeHead(oru::kZelChar, tag);
  os.append(&value, 1);
}

// Picks the narrowest form, as the kind of a feature may arrive in one or two bytes. At tag 0, -1
// falls through to WriteChar and becomes 00 FF, while 17385 stays a short and becomes 01 43 E9.
inline void WriteShort(ZelOutputStream& os, int16_t value, uint8_t tag) {
  if (value >= -128 && value <= 127) {
    WriteChar(os, static_cast<char>(value), tag);
    return;
  }
  // The unsigned copy makes the shift well defined for negative values. The high byte goes first:
  // -129 is 0xFF7F and is sent as FF 7F.
  const uint16_t u = static_cast<uint16_t>(value);
  const char b[2] = {static_cast<char>(u >> 8), static_cast<char>(u)};
  os.writeHead(oru::kZelShort, tag);
  os.append(b, 2);
}

// Sends the full eight bytes whatever the value, with no shorter form for small numbers or zero.
inline void WriteInt64(ZelOutputStream& os, int64_t value, uint8_t tag) {
  const uint64_t u = static_cast<uint64_t>(value);
  char b[8];
  // The shift runs from 56 down to 0, which puts the most significant byte first.
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(u >> (56 - 8 * i));
  os.writeHead(oru::kZelInt64, tag);
  os.append(b, 8);
}

inline void WriteFloat(ZelOutputStream& os, float value, uint8_t tag) {
  uint32_t u;
  // Copying the bytes gives the bit pattern without breaking the aliasing rules, as a pointer cast
  // would. 2.0f becomes 40 00 00 00 and -1.5f becomes BF C0 00 00.
  std::memcpy(&u, &value, 4);
  const char b[4] = {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                     static_cast<char>(u)};
  os.writeHead(oru::kZelFloat, tag);
  os.append(b, 4);
}

// Writes a list of structs: the list head, the element count at tag 0, then each element inside
// its own struct head and end. The callback supplies only the fields. An empty list at tag 5 comes
// out as 59 0C.
template <typename T, typename Fn>
void WriteList(ZelOutputStream& os, const std::vector<T>& list, uint8_t tag, Fn writeFields) {
  os.writeHead(oru::kZelList, tag);
  os.write(static_cast<int32_t>(list.size()), 0);
  for (const T& element : list) {
    os.writeHead(oru::kZelStructBegin, 0);
    writeFields(os, element);
    os.writeHead(oru::kZelStructEnd, 0);
  }
}

inline void WriteFields(ZelOutputStream& os, const oru::VirusServerInfo& r) {
  os.write(r.serverText0, 0);
  // The flag travels as a one-byte value, so true is 10 01 and false is the bare zero head 1C.
  WriteChar(os, r.serverFlag1 ? 1 : 0, 1);
  os.write(r.serverValue2, 2);
  os.write(r.dataVersion, 3);
  os.write(r.serverText4, 4);
  os.write(r.serverText5, 5);
  os.write(r.serverText6, 6);
  // Written even when it is 0, because the reader turns a missing tag 7 into 2.
  os.write(r.serverValue7, 7);
}

inline void WriteFields(ZelOutputStream& os, const oru::VirusFeature& r) {
  // A plain integer write could choose four bytes for the value, a type the reader of this field
  // refuses; WriteShort stays within two.
  WriteShort(os, r.kind, 0);
  os.write(r.text, 1);
}

inline void WriteFields(ZelOutputStream& os, const oru::VirusAuxEntry& r) {
  WriteInt64(os, r.longValue, 0);
  WriteFloat(os, r.floatValue, 1);
  os.write(r.text, 2);
  os.write(r.intValue, 3);
}

// The second argument of each call is what ties a field to the wire, not the number in its name:
// text5 goes out at tag 1 and value1 at tag 10. The tags rise from 0 to 23 without a gap.
inline void WriteFields(ZelOutputStream& os, const oru::VirusInfo& r) {
  os.write(r.id, 0);
  os.write(r.text5, 1);
  os.write(r.value3, 2);
  WriteChar(os, r.infoByte3, 3);
  os.write(r.text6, 4);
  // WriteFields is overloaded, so its bare name could not be deduced as the callback's type; the
  // lambda selects the overload.
  WriteList(os, r.features, 5, [](ZelOutputStream& o, const oru::VirusFeature& f) { WriteFields(o, f); });
  os.write(r.recordType, 6);
  os.write(r.value4, 7);
  os.write(r.text8, 8);
  os.write(r.operation, 9);
  os.write(r.value1, 10);
  os.write(r.priority, 11);
  os.write(r.infoValue12, 12);
  os.write(r.text10, 13);
  os.write(r.infoValue14, 14);
  // From tag 15 on, the tag no longer fits in the head's high half, where 15 marks an extra tag
  // byte. The list on the next line therefore starts with F9 10.
  os.write(r.value11, 15);
  WriteList(os, r.auxEntries, 16, [](ZelOutputStream& o, const oru::VirusAuxEntry& a) { WriteFields(o, a); });
  os.write(r.value12, 17);
  os.write(r.value13, 18);
  os.write(r.value14, 19);
  os.write(r.texts15, 20);
  os.write(r.texts16, 21);
  os.write(r.values17, 22);
  os.write(r.value18, 23);
}

inline void WriteFields(ZelOutputStream& os, const oru::ReqFeatureCheck& r) {
  os.write(r.apkPath, 0);
  os.write(r.requestedKinds, 1);
  os.write(r.simHashMinDigests, 2);
  os.write(r.maxManifestDigests, 3);
}

inline void ReadFields(ZelInputStream& is, oru::MatchedRecordInfo& r) {
  // Clears the scalars and the text before reading. The two string lists are not cleared here, but
  // both are required, so a successful read fills them from the input.
  r.recordId = r.recordType = r.value13 = r.value14 = 0;
  r.text5.clear();
  is.read(r.recordId, 0, true);
  is.read(r.recordType, 1, true);
  is.read(r.value13, 2, true);
  is.read(r.value14, 3, true);
  is.read(r.texts15, 4, true);
  is.read(r.texts16, 5, true);
  is.read(r.text5, 6, true);
}

// Every tag is required because the library writes all fifteen even for a default result. A field
// dropped by the writer thus ends in an exception and cannot pass as a default value.
inline void ReadFields(ZelInputStream& is, oru::VelScanResult& r) {
  is.read(r.apkKey, 0, true);
  is.read(r.recordType, 1, true);
  is.read(r.text8, 2, true);
  is.read(r.text6, 3, true);
  is.read(r.value4, 4, true);
  is.read(r.recordId, 5, true);
  is.read(r.text5, 6, true);
  is.read(r.text10, 7, true);
  is.read(r.resultValue8, 8, true);
  is.read(r.value11, 9, true);
  is.read(r.value12, 10, true);
  is.read(r.dexDigests, 11, true);
  // The callback receives one element at a time and has to open the element's struct itself. The
  // overload for MatchedRecordInfo must stay above this function to be visible here.
  is.readList(r.matchedRecords, 12, true, [&](oru::MatchedRecordInfo& m) {
    is.readStruct(0, true, [&] { ReadFields(is, m); });
  });
  is.read(r.values17, 13, true);
  is.read(r.value18, 14, true);
}

inline void ReadFields(ZelInputStream& is, oru::VirusClientInfo& r) {
  is.read(r.dataVersion, 0, true);
  is.read(r.formatVersion, 1, true);
  is.read(r.clientValue2, 2, true);
}

inline void ReadFields(ZelInputStream& is, oru::RspFeatureCheck& r) {
  is.read(r.rspValue0, 0, true);
  // These three are optional since the writer omits them at their defaults. Nothing here resets r,
  // so it should be freshly built, as it is in FromStruct.
  is.read(r.results, 1, false);
  is.read(r.manifestDigestCount, 2, false);
  is.read(r.resultCode, 3, false);
}

// Field-by-field views for comparisons.
inline auto Tie(const oru::ApkKey& r) {
  // The tuple holds references into r and must not outlive it. A field missing from this list
  // would go uncompared.
  return std::tie(r.packageName, r.keyText1, r.certMd5, r.keyText3, r.versionCode, r.apkSize, r.apkPath, r.keyValue7);
}
inline auto Tie(const oru::MatchedRecordInfo& r) {
  return std::tie(r.recordId, r.recordType, r.value13, r.value14, r.texts15, r.texts16, r.text5);
}
inline bool Same(const oru::ApkKey& a, const oru::ApkKey& b) { return Tie(a) == Tie(b); }
inline bool Same(const oru::MatchedRecordInfo& a, const oru::MatchedRecordInfo& b) { return Tie(a) == Tie(b); }
inline bool Same(const oru::VelScanResult& a, const oru::VelScanResult& b) {
  // The sizes are compared first so that the loop can index both vectors with the same i.
  if (a.matchedRecords.size() != b.matchedRecords.size()) return false;
  for (size_t i = 0; i < a.matchedRecords.size(); ++i) {
    if (!Same(a.matchedRecords[i], b.matchedRecords[i])) return false;
  }
  return Same(a.apkKey, b.apkKey) &&
         std::tie(a.recordType, a.text8, a.text6, a.value4, a.recordId, a.text5, a.text10, a.resultValue8, a.value11,
                  a.value12, a.dexDigests, a.values17, a.value18) ==
             std::tie(b.recordType, b.text8, b.text6, b.value4, b.recordId, b.text5, b.text10, b.resultValue8,
                      b.value11, b.value12, b.dexDigests, b.values17, b.value18);
}
inline bool Same(const oru::VirusClientInfo& a, const oru::VirusClientInfo& b) {
  return std::tie(a.dataVersion, a.formatVersion, a.clientValue2) ==
         std::tie(b.dataVersion, b.formatVersion, b.clientValue2);
}
inline bool Same(const oru::RspFeatureCheck& a, const oru::RspFeatureCheck& b) {
  // The map comparison covers keys, the order of items under each key, and their bytes.
  return std::tie(a.rspValue0, a.results, a.manifestDigestCount, a.resultCode) ==
         std::tie(b.rspValue0, b.results, b.manifestDigestCount, b.resultCode);
}
inline bool Same(const oru::VirusServerInfo& a, const oru::VirusServerInfo& b) {
  return std::tie(a.serverText0, a.serverFlag1, a.serverValue2, a.dataVersion, a.serverText4, a.serverText5,
                  a.serverText6, a.serverValue7) == std::tie(b.serverText0, b.serverFlag1, b.serverValue2,
                                                             b.dataVersion, b.serverText4, b.serverText5,
                                                             b.serverText6, b.serverValue7);
}
inline bool Same(const oru::VirusFeature& a, const oru::VirusFeature& b) {
  return a.kind == b.kind && a.text == b.text;
}
// The float is compared with ==, so samples must not hold a NaN, which is unequal even to itself.
inline bool Same(const oru::VirusAuxEntry& a, const oru::VirusAuxEntry& b) {
  return std::tie(a.longValue, a.floatValue, a.text, a.intValue) ==
         std::tie(b.longValue, b.floatValue, b.text, b.intValue);
}
// Same for the element type has to be declared above this template. The elements belong to oru, so
// argument-dependent lookup does not search records_test when the template is instantiated.
template <typename T>
bool SameList(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!Same(a[i], b[i])) return false;
  }
  return true;
}
inline bool Same(const oru::VirusInfo& a, const oru::VirusInfo& b) {
  // The two lists of structs go through SameList; the remaining 22 fields are compared directly.
  return SameList(a.features, b.features) && SameList(a.auxEntries, b.auxEntries) &&
         std::tie(a.id, a.text5, a.value3, a.infoByte3, a.text6, a.recordType, a.value4, a.text8, a.operation,
                  a.value1, a.priority, a.infoValue12, a.text10, a.infoValue14, a.value11, a.value12, a.value13,
                  a.value14, a.texts15, a.texts16, a.values17, a.value18) ==
             std::tie(b.id, b.text5, b.value3, b.infoByte3, b.text6, b.recordType, b.value4, b.text8, b.operation,
                      b.value1, b.priority, b.infoValue12, b.text10, b.infoValue14, b.value11, b.value12, b.value13,
                      b.value14, b.texts15, b.texts16, b.values17, b.value18);
}
// Compares the map of requested kinds by keys and values, together with the three other fields.
inline bool Same(const oru::ReqFeatureCheck& a, const oru::ReqFeatureCheck& b) {
  return std::tie(a.apkPath, a.requestedKinds, a.simHashMinDigests, a.maxManifestDigests) ==
         std::tie(b.apkPath, b.requestedKinds, b.simHashMinDigests, b.maxManifestDigests);
}

}  // namespace records_test
