// One whole scan (ScanEngine::scanApk) of a large generated APK against an
// engine of 100,000 records, beside the bare work that no scan can avoid,
// measured in the same run: inflating the classes.dex entry with zlib and
// taking its SHA-1. The summary gives the scan time as a ratio of that
// baseline, and the parts of the scan for where the rest goes.
//
// The APK is generated at start-up: a classes.dex of several MiB with
// thousands of classes and strings (string table sorted, as a DEX keeps it),
// a few hundred other entries. The records mix the nine feature kinds, and a
// few hundred of them hold facts the APK really has, so that the verdict
// walks past the first feature of some records and a verdict is found.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "package/apk_archive.h"
#include "primitives/sha1.h"
#include "records/database_records.h"
#include "records/exchange_records.h"
#include "scanner/feature_match.h"
#include "scanner/malware_db_file.h"
#include "scanner/name_merge.h"
#include "scanner/scan_driver.h"
#include "scanner/scan_engine.h"
#include "tests/package/dex/dex_builder.h"
#include "tests/package/zip/zip_test_writer.h"
#include "bench/bench_support.h"
#include "bench/realistic_apk.h"
#include "package/zip/cpu_family.h"
#include "scanner/apk_info.h"

namespace {

using apkscan_bench::BareInflate;
using apkscan_bench::ClassName;
using apkscan_bench::CompressedDex;
using apkscan_bench::FindCompressedDex;
using apkscan_bench::Hex32;
using apkscan_bench::Item;
using apkscan_bench::OtherString;
using apkscan_bench::Word;

constexpr int kRecords = 100000;
constexpr int kDexClasses = 30000;
constexpr int kDexOtherStrings = 40000;
constexpr int kOtherEntries = 300;
constexpr int kMatchingRecords = 300;

// A feature of kind k (0..8); `real` picks one that the generated APK has.
oru::FeatureItem Feature(std::mt19937& rng, int k, bool real) {
  switch (k) {
    case 0: {
      oru::PackageName f;
      f.names = {real ? "com.bench.app" : "com." + Word(rng, 4, 10) + "." + Word(rng, 3, 12)};
      return Item(oru::FeatureKind::PackageName, f);
    }
    case 1: {
      oru::CertMd5 f;
      f.md5s = {Hex32(rng)};
      return Item(oru::FeatureKind::CertMd5, f);
    }
    case 2: {
      oru::ApkSize f;
      f.sizes = {static_cast<int32_t>(rng() % 50000000)};
      return Item(oru::FeatureKind::ApkSize, f);
    }
    case 3: {
      oru::ClassPrefix f;
      if (real) {
        std::string name = ClassName(static_cast<int>(rng() % kDexClasses));
        f.prefixes = {name.substr(0, name.rfind('.') + 1)};
      } else {
        f.prefixes = {"com." + Word(rng, 3, 8) + "." + Word(rng, 2, 8) + "."};
      }
      return Item(oru::FeatureKind::ClassPrefix, f);
    }
    case 4: {
      oru::ClassSuffix f;
      if (real) {
        std::string name = ClassName(static_cast<int>(rng() % kDexClasses));
        f.suffixes = {name.substr(name.rfind('.'))};
      } else {
        f.suffixes = {"." + Word(rng, 4, 12), "$" + Word(rng, 2, 6)};
      }
      return Item(oru::FeatureKind::ClassSuffix, f);
    }
    case 5: {
      oru::ZipEntry f;
      f.name = real ? "res/raw/r0007.bin" : "lib/armeabi-v7a/lib" + Word(rng, 3, 10) + ".so";
      f.size = rng() % 4 == 0 ? -1 : static_cast<int32_t>(rng() % 2000000);
      f.crc = rng() % 4 == 0 ? "*" : Word(rng, 8, 8);
      return Item(oru::FeatureKind::ZipEntry, f);
    }
    case 6: {
      oru::ConstantString f;
      f.strings = {real ? OtherString(static_cast<int>(rng() % 15000))
                        : "http://" + Word(rng, 6, 14) + ".com/" + Word(rng, 4, 20)};
      return Item(oru::FeatureKind::ConstantString, f);
    }
    case 7: {
      oru::ApkVersion f;
      int32_t low = static_cast<int32_t>(rng() % 1000);
      f.lows = {low};
      f.highs = {low + static_cast<int32_t>(rng() % 100)};
      return Item(oru::FeatureKind::ApkVersion, f);
    }
    default: {
      oru::MinClassSuffix f;
      f.minCount = 2;
      f.suffixes = {"." + Word(rng, 4, 10), "." + Word(rng, 4, 10), "." + Word(rng, 4, 10)};
      return Item(oru::FeatureKind::MinClassSuffix, f);
    }
  }
}

struct Bench {
  Bench() {
    char templ[] = "/tmp/apkscan-scanbench-XXXXXX";
    if (mkdtemp(templ) == nullptr) std::abort();
    dir = templ;
    dbPath = dir + "/malware.db";
    buildApk();
    buildDatabase();
    engine = std::make_unique<apkscan::ScanEngine>(dbPath);
    if (engine->init() != 0) std::abort();
    key.packageName = "com.bench.app";
    key.versionCode = 100;
    key.apkSize = static_cast<int32_t>(apkBytes);
    key.apkPath = apk->path();
  }
  ~Bench() {
    engine.reset();
    std::remove(dbPath.c_str());
    rmdir(dir.c_str());
  }

  void buildApk() {
    dexBytes = apkscan_bench::GeneratedDex(kDexClasses, kDexOtherStrings, false);

    apkscan_test::ZipTestArchive zip;
    apkscan_test::ZipTestEntry manifest;
    manifest.name = "AndroidManifest.xml";
    manifest.data.assign(2048, 0x41);
    manifest.method = 8;
    zip.entries.push_back(manifest);
    apkscan_test::ZipTestEntry classes;
    classes.name = "classes.dex";
    classes.data = dexBytes;
    classes.method = 8;
    zip.entries.push_back(classes);
    char name[64];
    for (int i = 0; i < kOtherEntries; ++i) {
      apkscan_test::ZipTestEntry e;
      std::snprintf(name, sizeof(name), "res/raw/r%04d.bin", i);
      e.name = name;
      e.data.resize(512);
      for (size_t j = 0; j < e.data.size(); ++j) e.data[j] = static_cast<uint8_t>(i * 7 + j * 13);
      e.method = 8;
      zip.entries.push_back(e);
    }
    std::vector<uint8_t> bytes = zip.build();
    apkBytes = bytes.size();
    apk = std::make_unique<apkscan_test::ZipTempFile>(bytes);
  }

  void buildDatabase() {
    std::mt19937 rng(20261227);
    std::discrete_distribution<int> kind({30, 20, 8, 12, 8, 6, 8, 4, 4});
    apkscan::MalwareDbFile db(dbPath);
    auto& records = db.records();
    records.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
      oru::MalwareRecord r;
      r.id = i + 1;
      r.recordType = 1 + static_cast<int32_t>(rng() % 4);
      r.value4 = static_cast<int32_t>(rng() % 100);
      r.text5 = "Trojan." + Word(rng, 4, 10) + "." + std::to_string(rng() % 100);
      r.text6 = Word(rng, 10, 30);
      r.priority = static_cast<int32_t>(rng() % 10);
      // Spread over the list: records whose first feature (and for half of
      // them every feature) is a fact of the APK.
      const bool real = i % (kRecords / kMatchingRecords) == 0;
      const int features = 1 + static_cast<int>(rng() % 3);
      for (int j = 0; j < features; ++j) {
        int k = kind(rng);
        if (real && (k == 1 || k == 2 || k == 7 || k == 8)) k = 3;  // kinds with a real fact
        r.features.push_back(Feature(rng, k, real && (j == 0 || i % 2 == 0)));
      }
      records.push_back(std::move(r));
    }
    if (db.saveInPlace() != 0) std::abort();
  }

  std::string dir;
  std::string dbPath;
  std::vector<uint8_t> dexBytes;
  size_t apkBytes = 0;
  std::unique_ptr<apkscan_test::ZipTempFile> apk;
  std::unique_ptr<apkscan::ScanEngine> engine;
  oru::ApkKey key;
};

Bench& B() {
  static Bench bench;
  return bench;
}

void SetCounters(benchmark::State& state) {
  state.counters["dex_MiB"] = static_cast<double>(B().dexBytes.size()) / (1 << 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(B().dexBytes.size()));
}

// Timing loops that the generated APK's parts and the realistic APK's share.
void TimeOpenDexEntryWithDigest(benchmark::State& state, const std::string& apkPath) {
  apkscan::ApkArchive apk;
  if (apk.open(apkPath) != 0) state.SkipWithError("open failed");
  long handle = 0;
  apk.findEntries("classes.dex", &handle, 1);
  std::string digest;
  for (auto _ : state) {
    if (apk.openDexEntry(handle, &digest, true) != 0) state.SkipWithError("openDexEntry failed");
    benchmark::DoNotOptimize(digest.data());
  }
}

void TimeCollectors(benchmark::State& state, const apkscan::ScanEngine& engine, const std::string& apkPath) {
  apkscan::ApkArchive apk;
  if (apk.open(apkPath) != 0 || apk.openClassesDex(nullptr) != 0) state.SkipWithError("open failed");
  for (auto _ : state) {
    apkscan::ScanContext context;
    apkscan::CollectClassFeatures(engine, apk, context);
    apkscan::CollectConstantStrings(engine, apk, context);
    benchmark::DoNotOptimize(context.foundPrefixes.size());
  }
}

// The whole scan, as scanApkBytes runs it.
void BM_Scan(benchmark::State& state) {
  Bench& b = B();
  int32_t recordType = 0;
  for (auto _ : state) {
    oru::VelScanResult result;
    b.engine->scanApk(b.key, &result);
    recordType = result.recordType;
    benchmark::DoNotOptimize(result.dexDigests.data());
  }
  state.counters["verdict_type"] = recordType;
  state.counters["records"] = static_cast<double>(b.engine->records().size());
  SetCounters(state);
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);

// The same with an empty package name: the manifest is read and the file measured.
void BM_ScanEmptyPackageName(benchmark::State& state) {
  Bench& b = B();
  oru::ApkKey key = b.key;
  key.packageName.clear();
  for (auto _ : state) {
    oru::VelScanResult result;
    b.engine->scanApk(key, &result);
    benchmark::DoNotOptimize(result.dexDigests.data());
  }
  SetCounters(state);
}
BENCHMARK(BM_ScanEmptyPackageName)->Unit(benchmark::kMillisecond);

// Baseline: zlib raw inflation of the classes.dex bytes into a buffer
// allocated once, then the library's SHA-1 of the result.
void BM_BaselineInflateSha1(benchmark::State& state) {
  apkscan::ApkArchive apk;
  if (apk.open(B().key.apkPath) != 0) state.SkipWithError("open failed");
  CompressedDex c = FindCompressedDex(apk);
  std::vector<uint8_t> out(static_cast<size_t>(c.uncompLen));
  uint8_t digest[20];
  for (auto _ : state) {
    if (!BareInflate(c, out.data())) state.SkipWithError("inflate failed");
    apkscan::Sha1Digest(out.data(), static_cast<int32_t>(out.size()), digest);
    benchmark::DoNotOptimize(digest);
  }
  SetCounters(state);
}
BENCHMARK(BM_BaselineInflateSha1)->Unit(benchmark::kMillisecond);

// Parts of the scan.
void BM_PartOpenDexEntryWithDigest(benchmark::State& state) {
  TimeOpenDexEntryWithDigest(state, B().key.apkPath);
  SetCounters(state);
}
BENCHMARK(BM_PartOpenDexEntryWithDigest)->Unit(benchmark::kMillisecond);

void BM_PartCollectors(benchmark::State& state) {
  TimeCollectors(state, *B().engine, B().key.apkPath);
  SetCounters(state);
}
BENCHMARK(BM_PartCollectors)->Unit(benchmark::kMillisecond);

// What the collectors read from the DEX, without the matching.
void BM_PartReadNamesAndStrings(benchmark::State& state) {
  apkscan::ApkArchive apk;
  if (apk.open(B().key.apkPath) != 0 || apk.openClassesDex(nullptr) != 0) state.SkipWithError("open failed");
  for (auto _ : state) {
    std::vector<std::string> names;
    std::vector<std::string> strings;
    apk.getClassNames(&names);
    apk.getDexStrings(&strings);
    benchmark::DoNotOptimize(names.data());
    benchmark::DoNotOptimize(strings.data());
  }
  SetCounters(state);
}
BENCHMARK(BM_PartReadNamesAndStrings)->Unit(benchmark::kMillisecond);

// The matching alone, over names and strings read once: the two merge
// passes (with their sorts) and the constant-string search.
void BM_PartClassMerges(benchmark::State& state) {
  apkscan::ApkArchive apk;
  if (apk.open(B().key.apkPath) != 0 || apk.openClassesDex(nullptr) != 0) state.SkipWithError("open failed");
  std::vector<std::string> names;
  apk.getClassNames(&names);
  for (auto _ : state) {
    apkscan::ScanContext context;
    apkscan::CollectClassFeaturesFromList(*B().engine, names, context);
    benchmark::DoNotOptimize(context.foundSuffixes.size());
  }
  SetCounters(state);
}
BENCHMARK(BM_PartClassMerges)->Unit(benchmark::kMillisecond);

void BM_PartConstantSearch(benchmark::State& state) {
  apkscan::ApkArchive apk;
  if (apk.open(B().key.apkPath) != 0 || apk.openClassesDex(nullptr) != 0) state.SkipWithError("open failed");
  std::vector<std::string> strings;
  apk.getDexStrings(&strings);
  for (auto _ : state) {
    apkscan::ScanContext context;
    apkscan::MatchConstantStrings(*B().engine, strings, context);
    benchmark::DoNotOptimize(context.foundConstants.size());
  }
  SetCounters(state);
}
BENCHMARK(BM_PartConstantSearch)->Unit(benchmark::kMillisecond);

void BM_PartVerdict(benchmark::State& state) {
  Bench& b = B();
  apkscan::ApkArchive apk;
  if (apk.open(b.key.apkPath) != 0 || apk.openClassesDex(nullptr) != 0) state.SkipWithError("open failed");
  apkscan::ScanContext context;
  context.archive = &apk;
  apkscan::CollectClassFeatures(*b.engine, apk, context);
  apkscan::CollectConstantStrings(*b.engine, apk, context);
  for (auto _ : state) {
    oru::VelScanResult result;
    apkscan::DecideVerdict(*b.engine, b.key, context, &result);
    benchmark::DoNotOptimize(result.recordId);
  }
  SetCounters(state);
}
BENCHMARK(BM_PartVerdict)->Unit(benchmark::kMillisecond);

// The scan and the extraction of an APK that looks like a real application
// (a 5.5 MB classes.dex compressing 2.5 : 1, over a thousand other entries),
// against an engine whose database holds no record, beside their floor:
// zlib's inflation of classes.dex into a reused buffer and BoringSSL's SHA-1
// of it. Scans from several threads at once on that one engine, with the
// bus-fault guard of the directory parse armed as on ARM and without it.
constexpr int kRealisticEntries = 1400;

struct RealisticScan {
  RealisticScan() {
    char templ[] = "/tmp/apkscan-realscan-XXXXXX";
    if (mkdtemp(templ) == nullptr) std::abort();
    dir = templ;
    dbPath = dir + "/empty.db";
    dexBytes = apkscan_bench::RealisticDex(5500000, 12000, 11);
    dexRatio = apkscan_bench::CompressionRatio(dexBytes);
    apkscan_test::ZipTestArchive zip;
    apkscan_test::ZipTestEntry manifest;
    manifest.name = "AndroidManifest.xml";
    manifest.data.assign(6144, 0x41);
    manifest.method = 8;
    zip.entries.push_back(manifest);
    apkscan_test::ZipTestEntry classes;
    classes.name = "classes.dex";
    classes.data = dexBytes;
    classes.method = 8;
    zip.entries.push_back(classes);
    apkscan_bench::AddApplicationEntries(&zip, kRealisticEntries, 5);
    entries = static_cast<int>(zip.entries.size());
    std::vector<uint8_t> bytes = zip.build();
    apk = std::make_unique<apkscan_test::ZipTempFile>(bytes);
    apkscan::MalwareDbFile db(dbPath);
    if (db.saveInPlace() != 0) std::abort();
    engine = std::make_unique<apkscan::ScanEngine>(dbPath);
    if (engine->init() != 0) std::abort();
    key.packageName = "com.example.shop";
    key.versionCode = 100;
    key.apkSize = static_cast<int32_t>(bytes.size());
    key.apkPath = apk->path();
  }
  ~RealisticScan() {
    engine.reset();
    std::remove(dbPath.c_str());
    rmdir(dir.c_str());
  }
  std::string dir;
  std::string dbPath;
  std::vector<uint8_t> dexBytes;
  double dexRatio = 0;
  int entries = 0;
  std::unique_ptr<apkscan_test::ZipTempFile> apk;
  std::unique_ptr<apkscan::ScanEngine> engine;
  oru::ApkKey key;
};

RealisticScan& R() {
  static RealisticScan r;
  return r;
}

void SetRealisticCounters(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(R().dexBytes.size()));
}

void BM_RealisticScanEmptyEngine(benchmark::State& state) {
  RealisticScan& r = R();
  for (auto _ : state) {
    oru::VelScanResult result;
    r.engine->scanApk(r.key, &result);
    benchmark::DoNotOptimize(result.dexDigests.data());
  }
  SetRealisticCounters(state);
}
BENCHMARK(BM_RealisticScanEmptyEngine)->Unit(benchmark::kMillisecond);

void BM_RealisticExtraction(benchmark::State& state) {
  RealisticScan& r = R();
  for (auto _ : state) {
    oru::VelScanResult result;
    apkscan::ExtractApkInfo(r.key, &result);
    benchmark::DoNotOptimize(result.dexDigests.data());
  }
  SetRealisticCounters(state);
}
BENCHMARK(BM_RealisticExtraction)->Unit(benchmark::kMillisecond);

void BM_RealisticFloorInflateBoringSha1(benchmark::State& state) {
  apkscan::ApkArchive apk;
  if (apk.open(R().key.apkPath) != 0) state.SkipWithError("open failed");
  CompressedDex c = FindCompressedDex(apk);
  std::vector<uint8_t> out(static_cast<size_t>(c.uncompLen));
  uint8_t digest[SHA_DIGEST_LENGTH];
  for (auto _ : state) {
    if (!BareInflate(c, out.data())) state.SkipWithError("inflate failed");
    SHA1(out.data(), out.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  SetRealisticCounters(state);
}
BENCHMARK(BM_RealisticFloorInflateBoringSha1)->Unit(benchmark::kMillisecond);

// Parts of the realistic scan: open (directory of the many entries), the DEX
// entry with its digest, and the collectors over it.
void BM_RealisticPartOpen(benchmark::State& state) {
  for (auto _ : state) {
    apkscan::ApkArchive apk;
    if (apk.open(R().key.apkPath) != 0) state.SkipWithError("open failed");
  }
  SetRealisticCounters(state);
}
BENCHMARK(BM_RealisticPartOpen)->Unit(benchmark::kMillisecond);

void BM_RealisticPartOpenDexEntryWithDigest(benchmark::State& state) {
  TimeOpenDexEntryWithDigest(state, R().key.apkPath);
  SetRealisticCounters(state);
}
BENCHMARK(BM_RealisticPartOpenDexEntryWithDigest)->Unit(benchmark::kMillisecond);

void BM_RealisticPartCollectors(benchmark::State& state) {
  TimeCollectors(state, *R().engine, R().key.apkPath);
  SetRealisticCounters(state);
}
BENCHMARK(BM_RealisticPartCollectors)->Unit(benchmark::kMillisecond);

// Whole scans on N threads at once, one engine: items are scans, so
// items_per_second is the aggregate throughput. Argument 1 arms the guard
// (and so its process-wide lock) as ARM processors do.
void BM_RealisticScanThreads(benchmark::State& state) {
  RealisticScan& r = R();
  const bool guarded = state.range(0) != 0;
  if (state.thread_index() == 0 && guarded) apkscan::SetCpuFamilyOverrideForTesting(apkscan::CpuFamily::kArm64);
  for (auto _ : state) {
    oru::VelScanResult result;
    r.engine->scanApk(r.key, &result);
    benchmark::DoNotOptimize(result.dexDigests.data());
  }
  if (state.thread_index() == 0 && guarded) apkscan::ClearCpuFamilyOverrideForTesting();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RealisticScanThreads)
    ->ArgName("guarded")
    ->Arg(0)
    ->Arg(1)
    ->ThreadRange(1, 8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The floor and the realistic figures as ratios, and the thread scaling,
// each the median over repetitions of per-repetition ratios.
class OnePassSummary {
 public:
  void add(const benchmark::BenchmarkReporter::Run& run) {
    if (run.error_occurred || run.iterations == 0 || run.run_type != benchmark::BenchmarkReporter::Run::RT_Iteration) return;
    const std::string name = run.run_name.str();
    if (name.rfind("BM_Realistic", 0) != 0) return;
    auto items = run.counters.find("items_per_second");
    if (items != run.counters.end()) {
      samples_.add(name, items->second);
    } else {
      samples_.add(name, run.real_accumulated_time / static_cast<double>(run.iterations));
    }
  }

  void print() const {
    const char* floor = "BM_RealisticFloorInflateBoringSha1";
    if (!samples_.has(floor)) return;
    std::printf("\nRealistic APK: classes.dex %zu bytes, deflate ratio %.2f : 1, %d entries\n",
                R().dexBytes.size(), R().dexRatio, R().entries);
    std::printf("Time as a ratio of the floor (inflate + BoringSSL SHA-1 of classes.dex, %.3f ms median, %zu runs)\n",
                1000 * samples_.median(floor), samples_.count(floor));
    for (const char* name : {"BM_RealisticScanEmptyEngine", "BM_RealisticExtraction",
                             "BM_RealisticPartOpen", "BM_RealisticPartOpenDexEntryWithDigest",
                             "BM_RealisticPartCollectors"}) {
      if (!samples_.has(name)) continue;
      std::printf("%-40s %10.3f ms %8.3f\n", name, 1000 * samples_.median(name), samples_.medianRatio(name, floor));
    }
    for (int guarded = 0; guarded <= 1; ++guarded) {
      const std::string base = "BM_RealisticScanThreads/guarded:" + std::to_string(guarded) + "/real_time/threads:";
      if (!samples_.has(base + "1")) continue;
      std::printf("Scans from N threads on one engine, guard %s: aggregate scans/s, and as a ratio of N x one thread's\n",
                  guarded ? "armed (process-wide lock)" : "not armed");
      for (int n : {1, 2, 4, 8}) {
        const std::string name = base + std::to_string(n);
        if (!samples_.has(name)) continue;
        std::printf("  threads %d %10.1f scans/s %8.3f\n", n, samples_.median(name),
                    samples_.medianRatio(name, base + "1") / n);
      }
    }
  }

 private:
  apkscan_bench::RepetitionSamples samples_;
};

// The summary of the realistic cases beside the ratios to the baseline.
class OnePassReporter : public apkscan_bench::RatioReporter {
 public:
  OnePassReporter()
      : RatioReporter("BM_BaselineInflateSha1",
                      "\nTime as a ratio of the baseline (inflate classes.dex + SHA-1, %.3f ms, same run)\n") {}
  void ReportRuns(const std::vector<Run>& runs) override {
    RatioReporter::ReportRuns(runs);
    for (const auto& run : runs) onePass.add(run);
  }
  OnePassSummary onePass;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  B();  // generated before any timing
  R();
  OnePassReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  reporter.onePass.print();
  benchmark::Shutdown();
  return 0;
}
