// The signing-certificate text of an ApkArchive: each signing certificate's
// MD5 in upper-case hexadecimal, joined by "," within a signature block and
// by ";" between blocks.
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "package/apk_archive.h"
#include "package/signature/cert_digest.h"

namespace apkscan {

int ApkArchive::getCertMd5(std::string* out) {
  out->clear();
  // Signature blocks of the JAR signing scheme: any entry under META-INF/
  // whose name holds one of these texts anywhere (so X.RSA.bak counts and
  // .EC blocks do not), in hash-table slot order.
  std::vector<long> handles;
  zip.collectMatching(&handles, kMaxSignatureBlocks, "META-INF/", ".RSA", ".rsa", ".DSA", ".dsa");
  int count = 0;
  for (const long& handle : handles) {
    std::string block;
    if (getCertMd5OfEntry(&block, &handle, kMaxCertificatesPerBlock) != kApkOk) continue;
    if (count > 0) *out += ';';
    *out += block;
    ++count;
  }
  return kApkOk;
}

int ApkArchive::getCertMd5OfEntry(std::string* out, const long* handle, int max) {
  if (handle == nullptr || *handle == kNoZipEntry) return kApkEntryAbsent;
  int64_t length = 0;
  if (!zip.getEntryInfo(*handle, nullptr, &length, nullptr, nullptr, nullptr, nullptr)) {
    return kApkFailure;
  }
  // The walk takes an int length; a block past that is no signature block.
  if (length < 0 || length > INT32_MAX) return kApkFailure;
  uint8_t* data = nullptr;
  int64_t extracted = 0;
  bool whole = ExtractToNewArray(zip, *handle, 1, &data, &extracted);
  std::unique_ptr<uint8_t[]> bytes(data);
  if (!whole) return kApkFailure;
  out->clear();
  std::vector<std::string> digests;
  Pkcs7CertMd5List(&digests, bytes.get(), static_cast<int>(length), max);
  for (size_t i = 0; i < digests.size(); ++i) {
    if (i > 0) *out += ',';
    *out += digests[i];
  }
  return kApkOk;
}

}  // namespace apkscan
