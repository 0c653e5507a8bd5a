// Treats the input as an APK file and runs everything that reads one: the
// archive's certificate text, binary manifest, MANIFEST.MF digest line, DEX
// entries with their class names and strings, then the extraction and a scan
// on an empty engine.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "package/apk_archive.h"
#include "package/manifest/binary_xml.h"
#include "package/zip/cpu_family.h"
#include "records/exchange_records.h"
#include "scanner/apk_info.h"
#include "scanner/scan_engine.h"

namespace {

// The input as a file the archive can open by path; -1 when it cannot be made.
int InputDescriptor(const uint8_t* data, size_t size) {
  int fd = memfd_create("apk_scan_fuzz", MFD_CLOEXEC);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return fd;
}

void ReadArchive(const std::string& path) {
  using namespace apkscan;
  ApkArchive apk;
  if (apk.open(path) != kApkOk) return;

  std::string certs;
  apk.getCertMd5(&certs);

  std::string manifest;
  if (apk.readManifest(&manifest) == kApkOk) {
    char* text = nullptr;
    size_t length = 0;
    if (BinaryXmlToText(&text, &length, reinterpret_cast<const uint8_t*>(manifest.data()),
                        manifest.size()) == 0) {
      std::free(text);
    }
  }

  std::string digest;
  apk.getManifestDexDigest(&digest);

  long handles[kMaxDexEntries];
  int n = apk.findEntries("classes.dex", handles, kMaxDexEntries);
  for (int i = 0; i < n; ++i) {
    std::string entryDigest;
    if (apk.openDexEntry(handles[i], &entryDigest, true) != kApkOk) continue;
    std::vector<std::string> names;
    apk.getClassNames(&names);
    std::vector<std::string> strings;
    apk.getDexStrings(&strings);
  }

  std::vector<ZipEntryInfo> entries;
  apk.listZipEntries(&entries);
  for (const ZipEntryInfo& e : entries) apk.matchZipEntry(e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace apkscan;
  SetCpuFamilyOverrideForTesting(CpuFamily::kArm64);
  int fd = InputDescriptor(data, size);
  if (fd < 0) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  ReadArchive(path);

  oru::ApkKey key;
  key.apkPath = path;
  oru::VelScanResult extracted;
  ExtractApkInfo(key, &extracted);

  // An engine that was never initialised has no records: the scan still
  // reads every fact of the APK.
  static ScanEngine* engine = new ScanEngine("/nonexistent/apk_scan_fuzz.db");
  oru::VelScanResult scanned;
  engine->scanApk(key, &scanned);

  close(fd);
  return 0;
}
