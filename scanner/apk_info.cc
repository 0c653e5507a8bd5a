/*
 * Reads an APK's certificate MD5 and classes.dex digests into the caller's result. The certificate
 * step runs first, and its failure does not stop the digest step. With several dex entries, or
 * when the manifest lookup fails, digests come from the entries themselves.
 */
#include "scanner/apk_info.h"

#include <memory>
#include <utility>

#include "package/apk_archive.h"

namespace apkscan {

const char* ApkInfoStatusName(int32_t status) {
  switch (status) {
#define APKSCAN_APK_INFO_STATUS_CASE(name, value, text) \
  case name:                                       \
    return text;
    APKSCAN_APK_INFO_STATUS_LIST(APKSCAN_APK_INFO_STATUS_CASE)
#undef APKSCAN_APK_INFO_STATUS_CASE
    default:
      return nullptr;
  }
}

namespace {
constexpr char kClassesDexName[] = "classes.dex";
}  // namespace

int32_t ExtractApkInfo(oru::ApkKey key, oru::VelScanResult* result) {
  auto archive = std::make_unique<ApkArchive>();
  if (archive->open(key.apkPath) != kApkOk) return kApkInfoOk;

  if (key.certMd5.empty()) {
    std::string text;
    // Read into a local, so a failed read leaves the result's field as passed.
    if (archive->getCertMd5(&text) == kApkOk) result->apkKey.certMd5 = std::move(text);
  }

  long handles[kMaxDexEntries] = {};
  int n = archive->findEntries(kClassesDexName, handles, kMaxDexEntries);
  // A negative count is handled as no entries, which still tries the manifest.
  if (n < 0) n = 0;
  // Keeps the loop below inside handles.
  if (n > kMaxDexEntries) n = kMaxDexEntries;
  // With one entry or none, the digest listed in MANIFEST.MF stands for it and
  // the entry is not extracted.
  if (n <= 1 && archive->getManifestDexDigest(&result->dexDigests) == kApkOk) return kApkInfoOk;

  DexDigestList digests(&result->dexDigests);
  // With n = 3 and the second entry failing, the first and third digests are joined by one comma.
  for (int i = 0; i < n; ++i) {
    std::string digest;
    if (archive->openDexEntry(handles[i], &digest, true) == kApkOk) digests.append(digest);
  }
  return kApkInfoOk;
}

}  // namespace apkscan
