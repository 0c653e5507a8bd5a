// Pieces shared by the benchmark programs: random feature data for generated
// databases, and the bare inflation of an APK's classes.dex that the
// baselines measure.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>

#include "package/apk_archive.h"
#include "records/database_records.h"

namespace apkscan_bench {

inline std::string Word(std::mt19937& rng, size_t minLength, size_t maxLength) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<size_t> len(minLength, maxLength);
  std::uniform_int_distribution<int> ch(0, 35);
  std::string s(len(rng), 'a');
  for (char& c : s) c = kChars[ch(rng)];
  return s;
}

inline std::string Hex32(std::mt19937& rng) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s(32, '0');
  for (char& c : s) c = kHex[rng() & 15];
  return s;
}

template <typename Feature>
oru::FeatureItem Item(oru::FeatureKind kind, const Feature& f) {
  oru::FeatureItem item;
  item.kind = static_cast<int32_t>(kind);
  item.blob = oru::EncodeFeatureBlob(f);
  return item;
}

// The deflated bytes of an open APK's classes.dex, inside its mapping.
struct CompressedDex {
  const uint8_t* data = nullptr;
  int64_t compLen = 0;
  int64_t uncompLen = 0;
};

inline CompressedDex FindCompressedDex(const apkscan::ApkArchive& apk) {
  CompressedDex c;
  int method = 0;
  int64_t offset = 0;
  apkscan::ZipSlotHandle h = apk.zip.findEntry("classes.dex");
  if (apk.zip.getEntryInfo(h, &method, &c.uncompLen, &c.compLen, &offset, nullptr, nullptr)) {
    c.data = apk.zip.mapping.addr + offset;
  }
  return c;
}

// zlib alone: one raw-deflate inflation into a buffer of the declared size.
inline bool BareInflate(const CompressedDex& c, uint8_t* out) {
  z_stream s = {};
  if (inflateInit2(&s, -15) != Z_OK) return false;
  s.next_in = const_cast<Bytef*>(c.data);
  s.avail_in = static_cast<uInt>(c.compLen);
  s.next_out = out;
  s.avail_out = static_cast<uInt>(c.uncompLen);
  int rc = inflate(&s, Z_FINISH);
  inflateEnd(&s);
  return rc == Z_STREAM_END && s.total_out == static_cast<uLong>(c.uncompLen);
}

}  // namespace apkscan_bench
