// What the size of the database costs a scan: the whole scan
// (ScanEngine::scanApk) and its parts (the collectors, the verdict) of one
// generated APK against engines of 0, 10^4, 10^5 and 10^6 records that the
// APK does not match, all in the same run. The summary gives each time as a
// ratio of the same work against the empty engine.
//
// The records mix the nine feature kinds as scan_bench's do, with class
// prefixes that share "com." with the APK's class names, so that the merge
// passes run over the whole engine lists; none of them holds a fact of the
// APK (version ranges end below its version code, sizes are never negative).
// Databases are written straight from a record stream, so that a million
// records are never held as objects.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/zel_output_stream.h"
#include "codec/zel_wire.h"
#include "package/apk_archive.h"
#include "primitives/byte_buffer.h"
#include "records/database_records.h"
#include "records/exchange_records.h"
#include "scanner/feature_match.h"
#include "scanner/format_keys.h"
#include "scanner/malware_db_file.h"
#include "scanner/name_merge.h"
#include "scanner/scan_driver.h"
#include "scanner/scan_engine.h"
#include "tests/package/dex/dex_builder.h"
#include "tests/package/zip/zip_test_writer.h"
#include "bench/bench_support.h"

namespace {

using apkscan_bench::ClassName;
using apkscan_bench::Hex32;
using apkscan_bench::Item;
using apkscan_bench::Word;

constexpr int kDexClasses = 30000;
constexpr int kDexOtherStrings = 40000;
constexpr int kOtherEntries = 1200;

// A feature of kind k (0..8) that the generated APK does not have.
oru::FeatureItem Feature(std::mt19937& rng, int k) {
  switch (k) {
    case 0: {
      oru::PackageName f;
      f.names = {"com." + Word(rng, 4, 10) + "." + Word(rng, 3, 12)};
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
      f.prefixes = {"com." + Word(rng, 3, 8) + "." + Word(rng, 2, 8) + "."};
      return Item(oru::FeatureKind::ClassPrefix, f);
    }
    case 4: {
      oru::ClassSuffix f;
      f.suffixes = {"." + Word(rng, 4, 12), "$" + Word(rng, 2, 6)};
      return Item(oru::FeatureKind::ClassSuffix, f);
    }
    case 5: {
      oru::ZipEntry f;
      f.name = "lib/armeabi-v7a/lib" + Word(rng, 3, 10) + ".so";
      f.size = rng() % 4 == 0 ? -1 : static_cast<int32_t>(rng() % 2000000);
      f.crc = rng() % 4 == 0 ? "*" : Word(rng, 8, 8);
      return Item(oru::FeatureKind::ZipEntry, f);
    }
    case 6: {
      oru::ConstantString f;
      f.strings = {"http://" + Word(rng, 6, 14) + ".com/" + Word(rng, 4, 20)};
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

// A current-format database of `count` records, written record by record.
void WriteDatabase(const std::string& path, int count) {
  std::mt19937 rng(20261227u + static_cast<uint32_t>(count));
  std::discrete_distribution<int> kind({30, 20, 8, 12, 8, 6, 8, 4, 4});
  oru::ZelOutputStream os;
  os.writeHead(oru::kZelList, 0);
  os.write(static_cast<int32_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    oru::MalwareRecord r;
    r.id = i + 1;
    r.recordType = 1 + static_cast<int32_t>(rng() % 4);
    r.value4 = static_cast<int32_t>(rng() % 100);
    r.text5 = "Trojan." + Word(rng, 4, 10) + "." + std::to_string(rng() % 100);
    r.text6 = Word(rng, 10, 30);
    r.priority = static_cast<int32_t>(rng() % 10);
    const int features = 1 + static_cast<int>(rng() % 3);
    for (int j = 0; j < features; ++j) r.features.push_back(Feature(rng, kind(rng)));
    os.write(r, 0);
  }
  apkscan::ByteBuffer body;
  apkscan::ByteBuffer_Init(&body, 0);
  const std::string_view key = apkscan::currentFormatKey();
  if (apkscan::PackEncrypt(os.data(), static_cast<int32_t>(os.len()), key.data(),
                           static_cast<int32_t>(key.size()), &body) != 0) {
    std::abort();
  }
  apkscan::MalwareDbFile header(path);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(header.header().bytes, 1, apkscan::DbFileHeader::kSize, f);
  std::fwrite(body.data, 1, static_cast<size_t>(body.length), f);
  std::fclose(f);
  apkscan::ByteBuffer_Free(&body);
}

struct Bench {
  Bench() {
    char templ[] = "/tmp/apkscan-verdictbench-XXXXXX";
    if (mkdtemp(templ) == nullptr) std::abort();
    dir = templ;
    buildApk();
    key.packageName = "com.bench.app";
    key.versionCode = 5000;  // above every generated version range
    key.apkSize = -5;        // below every generated size
    key.apkPath = apk->path();
  }
  ~Bench() {
    engines.clear();
    rmdir(dir.c_str());
  }

  void buildApk() {
    dexBytes = apkscan_bench::GeneratedDex(kDexClasses, kDexOtherStrings, true);

    apkscan_test::ZipTestArchive zip;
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
      e.data.resize(256);
      for (size_t j = 0; j < e.data.size(); ++j) e.data[j] = static_cast<uint8_t>(i * 7 + j * 13);
      e.method = 8;
      zip.entries.push_back(e);
    }
    apk = std::make_unique<apkscan_test::ZipTempFile>(zip.build());
  }

  // The engine of `records` records, built once.
  apkscan::ScanEngine& engine(int records) {
    auto it = engines.find(records);
    if (it != engines.end()) return *it->second;
    const std::string path = dir + "/db-" + std::to_string(records);
    WriteDatabase(path, records);
    auto engine = std::make_unique<apkscan::ScanEngine>(path);
    if (engine->init() != 0 || engine->recordCount() != static_cast<size_t>(records)) std::abort();
    std::remove(path.c_str());
    return *engines.emplace(records, std::move(engine)).first->second;
  }

  std::string dir;
  std::vector<uint8_t> dexBytes;
  std::unique_ptr<apkscan_test::ZipTempFile> apk;
  std::map<int, std::unique_ptr<apkscan::ScanEngine>> engines;
  oru::ApkKey key;
};

Bench& B() {
  static Bench bench;
  return bench;
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : {0, 10000, 100000, 1000000}) b->Arg(n);
}

// The whole scan of the APK.
void BM_ScanNoMatch(benchmark::State& state) {
  Bench& b = B();
  apkscan::ScanEngine& engine = b.engine(static_cast<int>(state.range(0)));
  int32_t recordType = 0;
  size_t found = 0;
  for (auto _ : state) {
    oru::VelScanResult result;
    engine.scanApk(b.key, &result);
    recordType = result.recordType;
    found = result.matchedRecords.size();
    benchmark::DoNotOptimize(result.dexDigests.data());
  }
  if (recordType != 1 || found != 0) state.SkipWithError("the APK matched a record");
  state.counters["records"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ScanNoMatch)->Apply(Sizes)->Unit(benchmark::kMillisecond);

// The same scan against the empty engine and against the engine of N
// records, one after the other in every iteration (in turn first), so that
// both see the same load of a shared machine: the ratio of their summed times.
void BM_ScanNoMatchPaired(benchmark::State& state) {
  Bench& b = B();
  apkscan::ScanEngine& empty = b.engine(0);
  apkscan::ScanEngine& engine = b.engine(static_cast<int>(state.range(0)));
  double emptySeconds = 0;
  double engineSeconds = 0;
  bool matched = false;
  int64_t i = 0;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const bool againstEmpty = (k == 0) == (i % 2 == 0);
      const auto start = std::chrono::steady_clock::now();
      oru::VelScanResult result;
      (againstEmpty ? empty : engine).scanApk(b.key, &result);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      (againstEmpty ? emptySeconds : engineSeconds) += seconds;
      matched = matched || result.recordType != 1 || !result.matchedRecords.empty();
      benchmark::DoNotOptimize(result.dexDigests.data());
    }
    ++i;
  }
  if (matched) state.SkipWithError("the APK matched a record");
  state.counters["empty_ms"] = 1000.0 * emptySeconds / static_cast<double>(i);
  state.counters["engine_ms"] = 1000.0 * engineSeconds / static_cast<double>(i);
  state.counters["ratio_vs_empty"] = engineSeconds / emptySeconds;
}
BENCHMARK(BM_ScanNoMatchPaired)->Arg(1000000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The collectors over the loaded classes.dex.
void BM_CollectorsNoMatch(benchmark::State& state) {
  Bench& b = B();
  apkscan::ScanEngine& engine = b.engine(static_cast<int>(state.range(0)));
  apkscan::ApkArchive apk;
  if (apk.open(b.key.apkPath) != 0 || apk.openClassesDex(nullptr) != 0) state.SkipWithError("open failed");
  for (auto _ : state) {
    apkscan::ScanContext context;
    apkscan::CollectClassFeatures(engine, apk, context);
    apkscan::CollectConstantStrings(engine, apk, context);
    benchmark::DoNotOptimize(context.foundPrefixes.size());
  }
}
BENCHMARK(BM_CollectorsNoMatch)->Apply(Sizes)->Unit(benchmark::kMillisecond);

// The verdict alone, over the facts collected once.
void BM_VerdictNoMatch(benchmark::State& state) {
  Bench& b = B();
  apkscan::ScanEngine& engine = b.engine(static_cast<int>(state.range(0)));
  apkscan::ApkArchive apk;
  if (apk.open(b.key.apkPath) != 0 || apk.openClassesDex(nullptr) != 0) state.SkipWithError("open failed");
  apkscan::ScanContext context;
  context.archive = &apk;
  apkscan::CollectClassFeatures(engine, apk, context);
  apkscan::CollectConstantStrings(engine, apk, context);
  for (auto _ : state) {
    oru::VelScanResult result;
    apkscan::DecideVerdict(engine, b.key, context, &result);
    benchmark::DoNotOptimize(result.recordId);
  }
  state.SetLabel(std::to_string(engine.featureIndex().indexedRecords()) + " indexed");
}
BENCHMARK(BM_VerdictNoMatch)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      if (run.run_type == Run::RT_Iteration) samples_[run.run_name.str()].push_back(seconds);
    }
  }

  // Medians over repetitions (--benchmark_repetitions), for a shared machine.
  void PrintSummary() {
    std::map<std::string, double> ms;
    for (auto& [name, v] : samples_) {
      std::sort(v.begin(), v.end());
      ms[name] = 1000.0 * (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
    }
    std::printf("\nMedian time, and as a ratio of the same work against the empty engine (same run)\n");
    for (const char* family : {"BM_ScanNoMatch", "BM_CollectorsNoMatch", "BM_VerdictNoMatch"}) {
      auto base = ms.find(std::string(family) + "/0");
      for (int n : {0, 10000, 100000, 1000000}) {
        auto it = ms.find(std::string(family) + "/" + std::to_string(n));
        if (it == ms.end()) continue;
        std::printf("%-24s %8d records %12.4f ms", family, n, it->second);
        if (base != ms.end() && base->second > 0) std::printf(" %8.3f", it->second / base->second);
        std::printf("\n");
      }
    }
  }

 private:
  std::map<std::string, std::vector<double>> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  B();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
