// Helpers for tests that need a feature database file or a scan engine: a
// scratch directory, records and feature blobs, and database files written
// straight from the codec and the primitives under the configured format keys
// (independently of MalwareDbFile::save, so that load and save test each other).
#pragma once

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "codec/uni_attribute.h"
#include "codec/zel_output_stream.h"
#include "primitives/byte_buffer.h"
#include "primitives/xxtea.h"
#include "records/database_records.h"
#include "records/exchange_records.h"
#include "scanner/format_keys.h"
#include "scanner/malware_db_file.h"
#include "scanner/scan_engine.h"
#include "tests/common/test_util.h"

namespace apkscan_test {

// A fresh directory under $TMPDIR (or /tmp), removed with its content.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/apkscan-db-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
  }
  ~TempDir() {
    nftw(path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Names of the entries of the directory, for "nothing else was created".
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path_.c_str()), closedir);
    if (!dir) return names;
    while (struct dirent* e = readdir(dir.get())) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    return names;
  }

 private:
  std::string path_;
};

// A FeatureItem of the struct's kind holding its blob.
template <typename Feature>
oru::FeatureItem MakeFeature(oru::FeatureKind kind, const Feature& feature) {
  oru::FeatureItem item;
  item.kind = static_cast<int32_t>(kind);
  item.blob = oru::EncodeFeatureBlob(feature);
  return item;
}

inline oru::FeatureItem RawFeature(int32_t kind, std::vector<char> blob) {
  oru::FeatureItem item;
  item.kind = kind;
  item.blob = std::move(blob);
  return item;
}

inline oru::FeatureItem PackageNameFeature(std::vector<std::string> names) {
  oru::PackageName f;
  f.names = std::move(names);
  return MakeFeature(oru::FeatureKind::PackageName, f);
}
inline oru::FeatureItem CertMd5Feature(std::vector<std::string> md5s) {
  oru::CertMd5 f;
  f.md5s = std::move(md5s);
  return MakeFeature(oru::FeatureKind::CertMd5, f);
}
inline oru::FeatureItem ApkSizeFeature(std::vector<int32_t> sizes) {
  oru::ApkSize f;
  f.sizes = std::move(sizes);
  return MakeFeature(oru::FeatureKind::ApkSize, f);
}
inline oru::FeatureItem ClassPrefixFeature(std::vector<std::string> prefixes) {
  oru::ClassPrefix f;
  f.prefixes = std::move(prefixes);
  return MakeFeature(oru::FeatureKind::ClassPrefix, f);
}
inline oru::FeatureItem ClassSuffixFeature(std::vector<std::string> suffixes) {
  oru::ClassSuffix f;
  f.suffixes = std::move(suffixes);
  return MakeFeature(oru::FeatureKind::ClassSuffix, f);
}
inline oru::FeatureItem ZipEntryFeature(std::string name, int32_t size, std::string crc) {
  oru::ZipEntry f;
  f.name = std::move(name);
  f.size = size;
  f.crc = std::move(crc);
  return MakeFeature(oru::FeatureKind::ZipEntry, f);
}
inline oru::FeatureItem ConstantStringFeature(std::vector<std::string> strings) {
  oru::ConstantString f;
  f.strings = std::move(strings);
  return MakeFeature(oru::FeatureKind::ConstantString, f);
}
inline oru::FeatureItem ApkVersionFeature(std::vector<int32_t> lows, std::vector<int32_t> highs) {
  oru::ApkVersion f;
  f.lows = std::move(lows);
  f.highs = std::move(highs);
  return MakeFeature(oru::FeatureKind::ApkVersion, f);
}
inline oru::FeatureItem MinClassSuffixFeature(int32_t minCount, std::vector<std::string> suffixes) {
  oru::MinClassSuffix f;
  f.minCount = minCount;
  f.suffixes = std::move(suffixes);
  return MakeFeature(oru::FeatureKind::MinClassSuffix, f);
}

// A record with the id, a few verdict fields derived from it, and the features.
inline oru::MalwareRecord MakeRecord(int32_t id, std::vector<oru::FeatureItem> features = {}) {
  oru::MalwareRecord r;
  r.id = id;
  r.recordType = 3;
  r.value4 = static_cast<int32_t>(static_cast<uint32_t>(id) * 7u);
  r.text5 = "name-" + std::to_string(id);
  r.text6 = "desc";
  r.priority = id % 5;
  r.features = std::move(features);
  return r;
}

// The plain text of a current-format body: the record list at tag 0.
inline std::vector<char> RecordListBytes(const std::vector<oru::MalwareRecord>& records) {
  oru::ZelOutputStream os;
  os.write(records, 0);
  return std::vector<char>(os.data(), os.data() + os.len());
}

// The plain text of a legacy body: an attribute map with "zkf" holding the records.
inline std::vector<char> LegacyMapBytes(const std::vector<oru::MalwareRecord>& records) {
  oru::MalwareData data;
  data.records = records;
  oru::UniAttribute attribute;
  attribute.put(oru::kMalwareDataKey, data);
  return attribute.encode();
}

// Current-format body of any plain bytes: zlib, then the framed cipher.
inline std::vector<uint8_t> CurrentBody(const std::vector<char>& plain) {
  apkscan::ByteBuffer buffer;
  apkscan::ByteBuffer_Init(&buffer, 0);
  const std::string_view key = apkscan::currentFormatKey();
  int32_t rc = apkscan::PackEncrypt(plain.data(), static_cast<int32_t>(plain.size()), key.data(),
                                    static_cast<int32_t>(key.size()), &buffer);
  std::vector<uint8_t> out;
  if (rc == 0) out.assign(buffer.data, buffer.data + buffer.length);
  apkscan::ByteBuffer_Free(&buffer);
  if (rc != 0) throw std::runtime_error("PackEncrypt failed");
  return out;
}

// The framed cipher alone over any plain bytes, under the given key.
inline std::vector<uint8_t> FramedCipher(const std::vector<char>& plain, std::string_view key) {
  std::vector<uint8_t> out(plain.begin(), plain.end());
  out.resize(plain.size() + 8);
  int32_t n = apkscan::XxteaEncryptWithLength(out.data(), static_cast<int32_t>(plain.size()), key.data(),
                                              static_cast<int32_t>(key.size()), out.data(),
                                              static_cast<int32_t>(out.size()));
  if (n < 1) throw std::runtime_error("XxteaEncryptWithLength failed");
  out.resize(static_cast<size_t>(n));
  return out;
}

// Legacy-format body of any plain bytes: the framed cipher under the legacy key.
inline std::vector<uint8_t> LegacyBody(const std::vector<char>& plain) {
  return FramedCipher(plain, apkscan::legacyFormatKey());
}

// A 28-byte header: magic, formatVersion, reserved, dataVersion (little-endian).
inline std::vector<uint8_t> HeaderBytes(uint32_t formatVersion, int32_t dataVersion,
                                        const std::string& magic = std::string("zkf\0", 4),
                                        const std::vector<uint8_t>& reserved = std::vector<uint8_t>(16, 0)) {
  std::vector<uint8_t> h(28, 0);
  std::memcpy(h.data(), magic.data(), magic.size() < 4 ? magic.size() : 4);
  for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<uint8_t>(formatVersion >> (8 * i));
  std::memcpy(h.data() + 8, reserved.data(), reserved.size() < 16 ? reserved.size() : 16);
  const auto dv = static_cast<uint32_t>(dataVersion);
  for (int i = 0; i < 4; ++i) h[24 + i] = static_cast<uint8_t>(dv >> (8 * i));
  return h;
}

inline std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The bytes of a whole database file holding the records, in the body format
// that formatVersion selects.
inline std::vector<uint8_t> DatabaseFileBytes(const std::vector<oru::MalwareRecord>& records,
                                              uint32_t formatVersion = apkscan::kCurrentFormatVersion,
                                              int32_t dataVersion = 0) {
  std::vector<uint8_t> body = formatVersion == apkscan::kCurrentFormatVersion
                                  ? CurrentBody(RecordListBytes(records))
                                  : LegacyBody(LegacyMapBytes(records));
  return Concat(HeaderBytes(formatVersion, dataVersion), body);
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (!WriteFileBytes(path, bytes.data(), bytes.size())) throw std::runtime_error("cannot write " + path);
}

inline void WriteDatabaseFile(const std::string& path, const std::vector<oru::MalwareRecord>& records,
                              uint32_t formatVersion = apkscan::kCurrentFormatVersion, int32_t dataVersion = 0) {
  WriteBytes(path, DatabaseFileBytes(records, formatVersion, dataVersion));
}

// Writes the records as a database file at `path` and returns an engine for
// it after init; `status` receives init's result.
inline std::unique_ptr<apkscan::ScanEngine> MakeEngine(const std::string& path,
                                                       const std::vector<oru::MalwareRecord>& records,
                                                       int32_t* status = nullptr) {
  WriteDatabaseFile(path, records);
  auto engine = std::make_unique<apkscan::ScanEngine>(path);
  int32_t rc = engine->init();
  if (status != nullptr) *status = rc;
  return engine;
}

// An update entry: id, operation and the (update code, text) features.
inline oru::VirusInfo MakeEntry(int32_t id, int32_t operation,
                                std::vector<std::pair<int32_t, std::string>> features = {}) {
  oru::VirusInfo e;
  e.id = id;
  e.operation = operation;
  e.text5 = "upd-" + std::to_string(id);
  for (auto& f : features) {
    oru::VirusFeature vf;
    vf.kind = static_cast<int16_t>(f.first);
    vf.text = std::move(f.second);
    e.features.push_back(std::move(vf));
  }
  return e;
}

}  // namespace apkscan_test
