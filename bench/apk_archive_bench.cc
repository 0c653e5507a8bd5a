// ApkArchive over a large generated APK: open, extraction of classes.dex,
// and openDexEntry with its digest, beside the bare cost of the same work
// (raw inflation of the entry into a ready buffer, then a SHA-1 of it).
//
// The APK is generated at start-up: many small entries and a classes.dex of
// several MiB made of class definitions with distinct descriptors.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "package/apk_archive.h"
#include "primitives/sha1.h"
#include "tests/package/dex/dex_builder.h"
#include "tests/package/zip/zip_test_writer.h"
#include "bench/bench_support.h"

namespace {

using apkscan::ApkArchive;
using apkscan_bench::BareInflate;
using apkscan_bench::CompressedDex;
using apkscan_bench::FindCompressedDex;
using apkscan::DexFile;

constexpr int kSmallEntries = 5000;
constexpr int kDexClasses = 80000;

struct GeneratedApk {
  GeneratedApk() {
    apkscan_test::DexBuilder dex;
    char descriptor[96];
    for (int i = 0; i < kDexClasses; ++i) {
      std::snprintf(descriptor, sizeof(descriptor), "Lcom/example/app/module%03d/Feature%05dImpl;",
                    i % 500, i);
      dex.addClass(descriptor);
    }
    dexBytes = dex.build();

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
    file = std::make_unique<apkscan_test::ZipTempFile>(bytes);
  }
  std::vector<uint8_t> dexBytes;
  size_t fileSize = 0;
  std::unique_ptr<apkscan_test::ZipTempFile> file;
};

const GeneratedApk& Apk() {
  static GeneratedApk apk;
  return apk;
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

// Baselines: zlib raw inflation of the same compressed bytes into a buffer
// allocated once, then (for the digest) the library's SHA-1 of the result.
void BM_BaselineInflate(benchmark::State& state) {
  const GeneratedApk& g = Apk();
  ApkArchive apk;
  if (apk.open(g.file->path()) != 0) state.SkipWithError("open failed");
  CompressedDex c = FindCompressedDex(apk);
  std::vector<uint8_t> out(static_cast<size_t>(c.uncompLen));
  for (auto _ : state) {
    if (!BareInflate(c, out.data())) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.uncompLen);
}
BENCHMARK(BM_BaselineInflate)->Unit(benchmark::kMillisecond);

void BM_BaselineInflateSha1(benchmark::State& state) {
  const GeneratedApk& g = Apk();
  ApkArchive apk;
  if (apk.open(g.file->path()) != 0) state.SkipWithError("open failed");
  CompressedDex c = FindCompressedDex(apk);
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
  const GeneratedApk& g = Apk();
  ApkArchive apk;
  if (apk.open(g.file->path()) != 0) state.SkipWithError("open failed");
  CompressedDex c = FindCompressedDex(apk);
  std::vector<uint8_t> out(static_cast<size_t>(c.uncompLen));
  for (auto _ : state) {
    if (!apkscan::InflateToMemory(out.data(), c.data, c.uncompLen, c.compLen)) {
      state.SkipWithError("inflate failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.uncompLen);
}
BENCHMARK(BM_PartInflateToMemory)->Unit(benchmark::kMillisecond);

void BM_PartBareInflateIntoFreshMapping(benchmark::State& state) {
  const GeneratedApk& g = Apk();
  ApkArchive apk;
  if (apk.open(g.file->path()) != 0) state.SkipWithError("open failed");
  CompressedDex c = FindCompressedDex(apk);
  for (auto _ : state) {
    apkscan::FileMapping m;
    if (apkscan::FileMapping_CreateAnonymous(static_cast<size_t>(c.uncompLen), &m) != 0 ||
        !BareInflate(c, m.addr)) {
      state.SkipWithError("inflate failed");
    }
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
  const GeneratedApk& g = Apk();
  ApkArchive apk;
  if (apk.open(g.file->path()) != 0) state.SkipWithError("open failed");
  CompressedDex c = FindCompressedDex(apk);
  uint8_t digest[20];
  for (auto _ : state) {
    apkscan::FileMapping m;
    if (apkscan::FileMapping_CreateAnonymous(static_cast<size_t>(c.uncompLen), &m) != 0 ||
        !BareInflate(c, m.addr)) {
      state.SkipWithError("inflate failed");
    }
    apkscan::Sha1Digest(m.addr, static_cast<int32_t>(c.uncompLen), digest);
    benchmark::DoNotOptimize(digest);
    apkscan::FileMapping_Release(&m);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.uncompLen);
}
BENCHMARK(BM_BaselineFreshMappingInflateSha1)->Unit(benchmark::kMillisecond);

// For scale: the same with BoringSSL's SHA-1, which is not what the library uses.
void BM_ReferenceInflateBoringSha1(benchmark::State& state) {
  const GeneratedApk& g = Apk();
  ApkArchive apk;
  if (apk.open(g.file->path()) != 0) state.SkipWithError("open failed");
  CompressedDex c = FindCompressedDex(apk);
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

}  // namespace

BENCHMARK_MAIN();
