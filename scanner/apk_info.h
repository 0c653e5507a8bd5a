// APK information without a scan: the signing-certificate MD5 text and the
// classes.dex digest text, the two fields the host asks for before it decides
// to scan. Also the digest-list rule that the scan shares with it.
#pragma once

#include <cstdint>
#include <string>

#include "records/exchange_records.h"

namespace apkscan {

// At most this many entries named "classes.dex" are loaded, by a scan and by
// the extraction alike.
constexpr int kMaxDexEntries = 5;

// Appends the base64 SHA-1 texts of the classes.dex entries that load to a
// digest text, "," only between two digests: an entry that fails, first or
// not, adds neither a digest nor a separator.
class DexDigestList {
 public:
  explicit DexDigestList(std::string* text) : text_(text) {}
  void append(const std::string& digest) {
    if (count_ > 0) text_->push_back(',');
    text_->append(digest);
    ++count_;
  }

 private:
  std::string* text_;
  int count_ = 0;
};

// The statuses of the extraction, one list:
//   kApkInfoOk  the extraction ran; what it found shows in the result
#define APKSCAN_APK_INFO_STATUS_LIST(V) V(kApkInfoOk, 0, "ok")

enum ApkInfoStatus : int32_t {
#define APKSCAN_APK_INFO_STATUS_ENUM(name, value, text) name = value,
  APKSCAN_APK_INFO_STATUS_LIST(APKSCAN_APK_INFO_STATUS_ENUM)
#undef APKSCAN_APK_INFO_STATUS_ENUM
};

// The text of a ApkInfoStatus value, or null for any other value.
const char* ApkInfoStatusName(int32_t status);

// Fills result->apkKey.certMd5 (only when key.certMd5 is empty) and
// result->dexDigests for the APK at key.apkPath; every other field of the
// result stays as passed. A path that does not open leaves the result
// untouched. Always 0.
int32_t ExtractApkInfo(oru::ApkKey key, oru::VelScanResult* result);

}  // namespace apkscan
