// Treats the input as an APK file and runs everything that reads one: the
// archive's certificate text, binary manifest, MANIFEST.MF digest line, DEX
// entries with their class names and strings, then the extraction, a scan
// against an engine whose records use every kind of feature, and the feature
// check with both of its kinds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "package/apk_archive.h"
#include "package/manifest/binary_xml.h"
#include "package/zip/cpu_family.h"
#include "records/exchange_records.h"
#include "scanner/apk_info.h"
#include "scanner/feature_check.h"
#include "scanner/malware_db_file.h"
#include "scanner/scan_engine.h"

namespace {

using apkscan_fuzz::InputDescriptor;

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

// One record a feature, of every kind, with values the seed APKs hold and
// values they do not, and one record that holds them all: each is tried
// against every input.
struct SeedFeature {
  oru::FeatureKind kind;
  const char* text;
};

constexpr SeedFeature kSeedFeatures[] = {
    {oru::FeatureKind::PackageName, "com.example.basic|com.example.multidex"},
    {oru::FeatureKind::CertMd5, "6a58946dec2498fff2cbb963d7f31e26"},
    {oru::FeatureKind::ApkSize, "3442|0"},
    {oru::FeatureKind::ClassPrefix, "com.evil|com.example.basic|"},
    {oru::FeatureKind::ClassSuffix, "Sender|Helper|Activity"},
    {oru::FeatureKind::ZipEntry, "classes.dex|*|*"},
    {oru::FeatureKind::ZipEntry, "assets/readme.txt|-1|0"},
    {oru::FeatureKind::ConstantString, "zx81-premium-sms|Hello basic"},
    {oru::FeatureKind::ApkVersion, "1-100|700-700"},
    {oru::FeatureKind::MinClassSuffix, "2|Sender|Helper|Loader"},
};

// Writes a database of those records and builds an engine from it; an empty
// engine when the file cannot be made.
apkscan::ScanEngine* MakeEngine() {
  using namespace apkscan;
  char path[] = "/tmp/apk_scan_fuzz_db_XXXXXX";
  int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  MalwareDbFile db(path);
  std::vector<oru::VirusInfo> entries;
  int32_t id = 1;
  oru::VirusInfo all;
  all.id = 1000;
  all.operation = 1;
  all.recordType = 3;
  for (const SeedFeature& f : kSeedFeatures) {
    oru::VirusFeature feature;
    feature.kind = static_cast<int16_t>(oru::FeatureUpdateCode(f.kind));
    feature.text = f.text;
    oru::VirusInfo one;
    one.id = id;
    one.operation = 1;
    // Record types 1 to 17 over the records, so that every verdict group is reached.
    one.recordType = id % 17 + 1;
    one.priority = id % 3;
    one.features.push_back(feature);
    entries.push_back(one);
    all.features.push_back(feature);
    ++id;
  }
  entries.push_back(all);
  oru::VirusServerInfo server;
  db.applyUpdate(server, entries);
  auto* engine = new ScanEngine(path);
  if (db.save(path) == kDbOk) engine->init();
  std::remove(path);
  return engine;
}

// The feature check over the input: both kinds with generous limits, then
// with small ones, so that the limits and the SimHash and listed answers are
// all reached. The check needs a name ending in ".apk": a symbolic link to the
// input's descriptor gives it one.
void RunFeatureChecks(const std::string& path) {
  static const std::string link = "/tmp/apk_scan_fuzz_" + std::to_string(getpid()) + ".apk";
  unlink(link.c_str());
  if (symlink(path.c_str(), link.c_str()) != 0) return;
  const int32_t limits[][4] = {{100000, 100, 0, 100000}, {2, 3, 5, 4}};
  for (const auto& l : limits) {
    oru::ReqFeatureCheck req;
    req.apkPath = link;
    req.requestedKinds = {{apkscan::kFeatureMethodOpcodeDigests, l[0]}, {apkscan::kFeatureManifestDigests, l[1]}};
    req.simHashMinDigests = l[2];
    req.maxManifestDigests = l[3];
    oru::RspFeatureCheck rsp;
    apkscan::RunFeatureCheck(req, &rsp);
  }
  unlink(link.c_str());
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

  static ScanEngine* engine = MakeEngine();
  oru::VelScanResult scanned;
  engine->scanApk(key, &scanned);
  // A request that already carries the facts takes the other road of the scan.
  key.packageName = "com.example.basic";
  key.certMd5 = "6A58946DEC2498FFF2CBB963D7F31E26";
  key.versionCode = 42;
  oru::VelScanResult given;
  engine->scanApk(key, &given);

  RunFeatureChecks(path);

  close(fd);
  return 0;
}
