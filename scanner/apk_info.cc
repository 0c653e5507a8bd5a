#include "scanner/apk_info.h"

#include <memory>
#include <utility>

#include "package/apk_archive.h"

namespace apkscan {

namespace {
constexpr char kClassesDexName[] = "classes.dex";
}  // namespace

int32_t ExtractApkInfo(oru::ApkKey key, oru::VelScanResult* result) {
  auto archive = std::make_unique<ApkArchive>();
  if (archive->open(key.apkPath) != kApkOk) return 0;

  if (key.certMd5.empty()) {
    std::string text;
    if (archive->getCertMd5(&text) == kApkOk) result->apkKey.certMd5 = std::move(text);
  }

  long handles[kMaxDexEntries] = {};
  int n = archive->findEntries(kClassesDexName, handles, kMaxDexEntries);
  if (n < 0) n = 0;
  if (n > kMaxDexEntries) n = kMaxDexEntries;
  // With one entry or none, the digest listed in MANIFEST.MF stands for it and
  // the entry is not extracted.
  if (n <= 1 && archive->getManifestDexDigest(&result->dexDigests) == kApkOk) return 0;

  DexDigestList digests(&result->dexDigests);
  for (int i = 0; i < n; ++i) {
    std::string digest;
    if (archive->openDexEntry(handles[i], &digest, true) == kApkOk) digests.append(digest);
  }
  return 0;
}

}  // namespace apkscan
