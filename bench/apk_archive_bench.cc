// ApkArchive over a large generated APK: open, extraction of classes.dex,
// and openDexEntry with its digest, beside the bare cost of the same work
// (raw inflation of the entry into a ready buffer, then a SHA-1 of it).
//
// The APK is generated at start-up: thousands of small entries and a
// classes.dex of 5.5 MB that compresses about as real code does.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "package/apk_archive.h"
#include "primitives/sha1.h"
#include "tests/package/dex/dex_builder.h"
#include "tests/package/zip/zip_test_writer.h"
#include "bench/bench_support.h"
#include "bench/realistic_apk.h"

namespace {

using apkscan::ApkArchive;
using apkscan_bench::BareInflate;
using apkscan_bench::CompressedDex;
using apkscan_bench::FindCompressedDex;
using apkscan::DexFile;

constexpr int kSmallEntries = 5000;
constexpr int kDexClasses = 12000;
constexpr size_t kDexBytes = 5500000;

struct GeneratedApk {
  GeneratedApk() {
    dexBytes = apkscan_bench::RealisticDex(kDexBytes, kDexClasses, 11);

    apkscan_test::ZipTestArchive zip;
    apkscan_test::ZipTestEntry manifest;
    manifest.name = "AndroidManifest.xml";
    manifest.data.assign(4096, 0x41);
    manifest.method = 8;
    zip.entries.push_back(manifest);
    apkscan_test::ZipTestEntry classes;
    classes.name = "classes.dex";
    classes.data = dexBytes;
    classes.method = 8;
    zip.entries.push_back(classes);
    char name[64];
    for (int i = 0; i < kSmallEntries; ++i) {
      apkscan_test::ZipTestEntry e;
      std::snprintf(name, sizeof(name), "res/drawable-xhdpi/icon_%05d.png", i);
      e.name = name;
      e.data.resize(256);
      for (size_t j = 0; j < e.data.size(); ++j) e.data[j] = static_cast<uint8_t>(i * 7 + j * 13);
      e.method = (i % 3 == 0) ? 0 : 8;
      zip.entries.push_back(e);
    }
    std::vector<uint8_t> bytes = zip.build();
    fileSize = bytes.size();
    dexRatio = apkscan_bench::CompressionRatio(dexBytes);
    file = std::make_unique<apkscan_test::ZipTempFile>(bytes);
  }
  std::vector<uint8_t> dexBytes;
  size_t fileSize = 0;
  double dexRatio = 0;
  std::unique_ptr<apkscan_test::ZipTempFile> file;
};

const GeneratedApk& Apk() {
  static GeneratedApk apk;
  return apk;
}

// The generated APK opened into `apk`, and its deflated classes.dex.
CompressedDex OpenGeneratedDex(benchmark::State& state, ApkArchive& apk) {
  if (apk.open(Apk().file->path()) != 0) state.SkipWithError("open failed");
  return FindCompressedDex(apk);
}

// A new anonymous mapping of the entry's size in `m`, and bare inflation into it.
bool BareInflateIntoFreshMapping(const CompressedDex& c, apkscan::FileMapping* m) {
  return apkscan::FileMapping_CreateAnonymous(static_cast<size_t>(c.uncompLen), m) == 0 && BareInflate(c, m->addr);
}

// The library's inflation of classes.dex into a buffer allocated once.
void TimeInflateToMemory(benchmark::State& state) {
  ApkArchive apk;
  CompressedDex c = OpenGeneratedDex(state, apk);
  std::vector<uint8_t> out(static_cast<size_t>(c.uncompLen));
  for (auto _ : state) {
    if (!apkscan::InflateToMemory(out.data(), c.data, c.uncompLen, c.compLen)) {
      state.SkipWithError("inflate failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.uncompLen);
}

// The compressed bytes of classes.dex inside the open archive's mapping.
void BM_Open(benchmark::State& state) {
  const GeneratedApk& g = Apk();
  for (auto _ : state) {
    ApkArchive apk;
    if (apk.open(g.file->path()) != 0) state.SkipWithError("open failed");
  }
  state.counters["entries"] = kSmallEntries + 2;
}
BENCHMARK(BM_Open)->Unit(benchmark::kMicrosecond);

void BM_OpenClassesDex(benchmark::State& state) {
  const GeneratedApk& g = Apk();
  ApkArchive apk;
  if (apk.open(g.file->path()) != 0) state.SkipWithError("open failed");
  for (auto _ : state) {
    DexFile* dex = nullptr;
    if (apk.openClassesDex(&dex) != 0) state.SkipWithError("openClassesDex failed");
    benchmark::DoNotOptimize(dex);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(g.dexBytes.size()));
}
BENCHMARK(BM_OpenClassesDex)->Unit(benchmark::kMillisecond);

void BM_OpenDexEntryWithDigest(benchmark::State& state) {
  const GeneratedApk& g = Apk();
  ApkArchive apk;
  if (apk.open(g.file->path()) != 0) state.SkipWithError("open failed");
  apkscan::ZipSlotHandle h = apk.zip.findEntry("classes.dex");
  std::string digest;
  for (auto _ : state) {
    if (apk.openDexEntry(h, &digest, true) != 0) state.SkipWithError("openDexEntry failed");
    benchmark::DoNotOptimize(digest.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(g.dexBytes.size()));
}
BENCHMARK(BM_OpenDexEntryWithDigest)->Unit(benchmark::kMillisecond);

// The two-pass form openDexEntry replaced: shared mapping, staged inflation,
// then the SHA-1 of the whole image.
void BM_OpenDexEntryTwoPassWithDigest(benchmark::State& state) {
  const GeneratedApk& g = Apk();
  ApkArchive apk;
  if (apk.open(g.file->path()) != 0) state.SkipWithError("open failed");
  apkscan::ZipSlotHandle h = apk.zip.findEntry("classes.dex");
  std::string digest;
  for (auto _ : state) {
    if (apk.openDexEntryTwoPass(h, &digest, true) != 0) state.SkipWithError("openDexEntryTwoPass failed");
    benchmark::DoNotOptimize(digest.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(g.dexBytes.size()));
}
BENCHMARK(BM_OpenDexEntryTwoPassWithDigest)->Unit(benchmark::kMillisecond);

// Baselines: zlib raw inflation of the same compressed bytes into a buffer
// allocated once, then (for the digest) the library's SHA-1 of the result.
void BM_BaselineInflate(benchmark::State& state) {
  ApkArchive apk;
  CompressedDex c = OpenGeneratedDex(state, apk);
  std::vector<uint8_t> out(static_cast<size_t>(c.uncompLen));
  for (auto _ : state) {
    if (!BareInflate(c, out.data())) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.uncompLen);
}
BENCHMARK(BM_BaselineInflate)->Unit(benchmark::kMillisecond);

void BM_BaselineInflateSha1(benchmark::State& state) {
  ApkArchive apk;
  CompressedDex c = OpenGeneratedDex(state, apk);
  std::vector<uint8_t> out(static_cast<size_t>(c.uncompLen));
  uint8_t digest[20];
  for (auto _ : state) {
    if (!BareInflate(c, out.data())) state.SkipWithError("inflate failed");
    apkscan::Sha1Digest(out.data(), static_cast<int32_t>(out.size()), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.uncompLen);
}
BENCHMARK(BM_BaselineInflateSha1)->Unit(benchmark::kMillisecond);

// Where the time goes: the library's staged inflation into a ready buffer,
// and a bare inflation into a fresh anonymous mapping.
void BM_PartInflateToMemory(benchmark::State& state) {
  TimeInflateToMemory(state);
}
BENCHMARK(BM_PartInflateToMemory)->Unit(benchmark::kMillisecond);

void BM_PartBareInflateIntoFreshMapping(benchmark::State& state) {
  ApkArchive apk;
  CompressedDex c = OpenGeneratedDex(state, apk);
  for (auto _ : state) {
    apkscan::FileMapping m;
    if (!BareInflateIntoFreshMapping(c, &m)) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(m.addr);
    apkscan::FileMapping_Release(&m);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.uncompLen);
}
BENCHMARK(BM_PartBareInflateIntoFreshMapping)->Unit(benchmark::kMillisecond);

// The bare cost with fresh memory, as every extraction of a DEX entry has to
// obtain it: a new anonymous mapping of the entry's size, bare inflation into
// it and the library's SHA-1.
void BM_BaselineFreshMappingInflateSha1(benchmark::State& state) {
  ApkArchive apk;
  CompressedDex c = OpenGeneratedDex(state, apk);
  uint8_t digest[20];
  for (auto _ : state) {
    apkscan::FileMapping m;
    if (!BareInflateIntoFreshMapping(c, &m)) state.SkipWithError("inflate failed");
    apkscan::Sha1Digest(m.addr, static_cast<int32_t>(c.uncompLen), digest);
    benchmark::DoNotOptimize(digest);
    apkscan::FileMapping_Release(&m);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.uncompLen);
}
BENCHMARK(BM_BaselineFreshMappingInflateSha1)->Unit(benchmark::kMillisecond);

// For scale: the same with BoringSSL's SHA-1, which is not what the library uses.
void BM_ReferenceInflateBoringSha1(benchmark::State& state) {
  ApkArchive apk;
  CompressedDex c = OpenGeneratedDex(state, apk);
  std::vector<uint8_t> out(static_cast<size_t>(c.uncompLen));
  uint8_t digest[SHA_DIGEST_LENGTH];
  for (auto _ : state) {
    if (!BareInflate(c, out.data())) state.SkipWithError("inflate failed");
    SHA1(out.data(), out.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.uncompLen);
}
BENCHMARK(BM_ReferenceInflateBoringSha1)->Unit(benchmark::kMillisecond);

// Where the time of openDexEntry goes: the direct inflation alone, the same
// with each piece hashed, both into a buffer allocated once, and the fresh
// private image mapping (made, written through once, released).
void BM_PartDirectInflate(benchmark::State& state) {
  TimeInflateToMemory(state);
}
BENCHMARK(BM_PartDirectInflate)->Unit(benchmark::kMillisecond);

void BM_PartDirectInflateHashingPieces(benchmark::State& state) {
  ApkArchive apk;
  CompressedDex c = OpenGeneratedDex(state, apk);
  std::vector<uint8_t> out(static_cast<size_t>(c.uncompLen));
  uint8_t digest[20];
  for (auto _ : state) {
    apkscan::Sha1Context sha;
    apkscan::Sha1Reset(&sha);
    const apkscan::ExtractionSink sink{
        [](void* ctx, const uint8_t* data, size_t length) {
          apkscan::Sha1Input(static_cast<apkscan::Sha1Context*>(ctx), data, static_cast<int32_t>(length));
        },
        &sha};
    if (!apkscan::InflateToMemory(out.data(), c.data, c.uncompLen, c.compLen, &sink)) {
      state.SkipWithError("inflate failed");
    }
    apkscan::Sha1Result(&sha, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.uncompLen);
}
BENCHMARK(BM_PartDirectInflateHashingPieces)->Unit(benchmark::kMillisecond);

void BM_PartPrivateImageMapping(benchmark::State& state) {
  const GeneratedApk& g = Apk();
  const size_t length = g.dexBytes.size();
  for (auto _ : state) {
    apkscan::FileMapping m;
    if (apkscan::FileMapping_CreatePrivateAnonymous(length, &m) != 0) state.SkipWithError("mapping failed");
    for (size_t at = 0; at < length; at += 4096) m.addr[at] = 1;
    benchmark::DoNotOptimize(m.addr);
    apkscan::FileMapping_Release(&m);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(length));
}
BENCHMARK(BM_PartPrivateImageMapping)->Unit(benchmark::kMillisecond);

void BM_PartBoringSha1(benchmark::State& state) {
  const GeneratedApk& g = Apk();
  uint8_t digest[SHA_DIGEST_LENGTH];
  for (auto _ : state) {
    SHA1(g.dexBytes.data(), g.dexBytes.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(g.dexBytes.size()));
}
BENCHMARK(BM_PartBoringSha1)->Unit(benchmark::kMillisecond);

// Console output as usual; afterwards each figure as a ratio of the floor
// (zlib inflation into a reused buffer + BoringSSL's SHA-1), the median of
// the per-repetition ratios when --benchmark_repetitions is given (best with
// --benchmark_enable_random_interleaving=true on a shared machine).
class FloorReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
      samples_.add(run.run_name.str(), run.real_accumulated_time / static_cast<double>(run.iterations));
    }
  }

  void PrintSummary() const {
    const char* floor = "BM_ReferenceInflateBoringSha1";
    if (!samples_.has(floor)) return;
    std::printf("\nclasses.dex %zu bytes, deflate ratio %.2f : 1; %d entries\n", Apk().dexBytes.size(),
                Apk().dexRatio, kSmallEntries + 2);
    std::printf("Time as a ratio of the floor (inflate + BoringSSL SHA-1, %.3f ms median, %zu runs)\n",
                1000 * samples_.median(floor), samples_.count(floor));
    for (const char* name : {"BM_OpenDexEntryWithDigest", "BM_OpenDexEntryTwoPassWithDigest",
                             "BM_OpenClassesDex", "BM_BaselineInflate", "BM_PartDirectInflate",
                             "BM_PartDirectInflateHashingPieces", "BM_PartPrivateImageMapping",
                             "BM_PartBoringSha1", "BM_PartInflateToMemory", "BM_BaselineInflateSha1"}) {
      if (!samples_.has(name)) continue;
      std::printf("%-36s %10.3f ms %8.3f\n", name, 1000 * samples_.median(name),
                  samples_.medianRatio(name, floor));
    }
  }

 private:
  apkscan_bench::RepetitionSamples samples_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Apk();  // generated before any timing
  FloorReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
