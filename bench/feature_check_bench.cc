// The method opcode digests of the feature check (kind 12, limit 100000) over
// a large generated APK, beside the floor that no such check can go below,
// measured in the same run: inflating classes.dex with zlib into a ready
// buffer, and one Insn_WidthOf walk over every code item. The summary gives
// each time as a ratio of that floor, with the parts of the check for where
// the rest goes.
//
// The classes.dex is generated at start-up: thousands of classes, most
// extending a class of the image, tens of thousands of methods of 3 to 400
// instructions (most short, as in real code), an instruction mix of moves,
// constants, arithmetic, field access, invokes of every width, branches, the
// occasional 51l literal and switch and array payloads.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "package/apk_archive.h"
#include "package/dex/dex_instructions.h"
#include "primitives/md5.h"
#include "scanner/feature_check.h"
#include "tests/package/zip/zip_test_writer.h"
#include "tests/scanner/opcode_dex_builder.h"

namespace {

using apkscan::ApkArchive;
using apkscan_bench::BareInflate;
using apkscan_bench::CompressedDex;
using apkscan_bench::FindCompressedDex;

constexpr int kClasses = 4000;
constexpr uint32_t kMethodIds = 60000;

// One method body of `n` instructions in a realistic mix.
std::vector<uint16_t> MethodBody(std::mt19937& rng, size_t n) {
  std::vector<uint16_t> u;
  std::uniform_int_distribution<int> pick(0, 99);
  auto reg = [&] { return static_cast<uint16_t>(rng() & 0xff); };
  bool payload = false;
  for (size_t i = 0; i + 1 < n; ++i) {
    int p = pick(rng);
    if (p < 20) {
      u.push_back(static_cast<uint16_t>(0x01 | (rng() & 0xff) << 8));  // move
    } else if (p < 32) {
      u.push_back(static_cast<uint16_t>(0x12 | (rng() & 0xff) << 8));  // const/4
    } else if (p < 40) {
      u.insert(u.end(), {static_cast<uint16_t>(0x13 | reg() << 8), reg()});  // const/16
    } else if (p < 52) {
      u.push_back(static_cast<uint16_t>((0xb0 + rng() % 16) | (rng() & 0xff) << 8));  // binop/2addr
    } else if (p < 62) {
      u.insert(u.end(), {static_cast<uint16_t>((0x52 + rng() % 14) | reg() << 8), reg()});  // iget/iput
    } else if (p < 76) {
      uint16_t op = static_cast<uint16_t>(0x6e + (rng() % 5));  // invoke-kind {..}
      u.insert(u.end(), {static_cast<uint16_t>(op | 0x2000), static_cast<uint16_t>(rng() % kMethodIds), 0x0010});
    } else if (p < 80) {
      u.insert(u.end(), {static_cast<uint16_t>(0x74 | 0x0300), static_cast<uint16_t>(rng() % kMethodIds), 0x0004});
    } else if (p < 86) {
      u.push_back(static_cast<uint16_t>(0x0a | reg() << 8));  // move-result
    } else if (p < 92) {
      u.insert(u.end(), {static_cast<uint16_t>(0x38 | reg() << 8), 2});  // if-eqz
    } else if (p < 95) {
      u.insert(u.end(), {static_cast<uint16_t>(0x1a | reg() << 8), reg()});  // const-string
    } else if (p < 97) {
      u.insert(u.end(), {static_cast<uint16_t>(0x18 | reg() << 8), reg(), reg(), reg(), reg()});  // const-wide
    } else {
      u.insert(u.end(), {static_cast<uint16_t>(0x28 | 0x0100)});  // goto
      payload = payload || n > 40;
    }
  }
  u.push_back(0x000e);  // return-void
  if (payload) {
    if (u.size() % 2 != 0) u.push_back(0x0000);  // nop before the aligned payload
    u.insert(u.end(), {0x0100, 4, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0});        // packed-switch of 4
    u.insert(u.end(), {0x0300, 4, 3, 0, 1, 0, 2, 0, 3, 0});               // array-data 3 x 4 bytes
  }
  return u;
}

struct Bench {
  Bench() {
    std::mt19937 rng(20261227);
    apkscan_test::OpcodeDexBuilder b;
    b.methodIdsSize = kMethodIds;
    std::geometric_distribution<int> methods(0.12);
    std::lognormal_distribution<double> length(3.3, 0.9);  // median ~27 instructions
    char name[96];
    for (int c = 0; c < kClasses; ++c) {
      apkscan_test::OpcodeDexClass k;
      std::snprintf(name, sizeof name, "Lcom/example/app/module%03d/Feature%05dImpl;", c % 300, c);
      k.descriptor = name;
      k.superclass = c % 5 == 0 ? "Ljava/lang/Object;" : "Lcom/example/app/Base;";
      int n = 1 + methods(rng);
      for (int m = 0; m < n; ++m) {
        size_t insns = std::min<size_t>(400, 3 + static_cast<size_t>(length(rng)));
        apkscan_test::OpcodeDexMethod method{MethodBody(rng, insns), true, 16};
        (m % 3 == 0 ? k.direct : k.virtuals).push_back(std::move(method));
        ++methodCount;
      }
      b.classes.push_back(std::move(k));
    }
    dexBytes = b.build(&layout);
    apkscan_test::ZipTestArchive zip;
    zip.entries.push_back(apkscan_test::Entry("AndroidManifest.xml", std::vector<uint8_t>(2048, 0x41)));
    zip.entries.push_back(apkscan_test::Entry("classes.dex", dexBytes));
    std::vector<uint8_t> bytes = zip.build();
    const char* dir = getenv("TMPDIR");
    path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/apkscan_bench_XXXXXX.apk";
    int fd = mkstemps(&path[0], 4);
    if (fd >= 0) {
      ssize_t n = write(fd, bytes.data(), bytes.size());
      (void)n;
      close(fd);
    }
    for (const auto& codes : layout.codeOff) {
      for (uint32_t off : codes) codeOffsets.push_back(off);
    }
  }
  ~Bench() { unlink(path.c_str()); }
  std::vector<uint8_t> dexBytes;
  apkscan_test::OpcodeDexLayout layout;
  std::vector<uint32_t> codeOffsets;
  size_t methodCount = 0;
  std::string path;
};

Bench& B() {
  static Bench b;
  return b;
}

void SetCounters(benchmark::State& state) {
  state.counters["dex_MiB"] = static_cast<double>(B().dexBytes.size()) / (1 << 20);
  state.counters["methods"] = static_cast<double>(B().methodCount);
}

// Every instruction of every code item, by Insn_WidthOf alone.
uint64_t WidthWalk(const uint8_t* image, const std::vector<uint32_t>& codeOffsets) {
  uint64_t instructions = 0;
  for (uint32_t off : codeOffsets) {
    const uint8_t* code = image + off;
    const uint32_t n = apkscan::DexReadU32(code + 12);
    const auto* insns = reinterpret_cast<const uint16_t*>(code + 16);
    for (uint32_t pos = 0; pos < n;) {
      uint32_t w = apkscan::Insn_WidthOf(insns + pos);
      if (w == 0) break;
      pos += w;
      ++instructions;
    }
  }
  return instructions;
}

// The whole check, as getOpcode runs it for {12: 100000}.
void BM_FeatureCheck(benchmark::State& state) {
  Bench& b = B();
  oru::ReqFeatureCheck req;
  req.apkPath = b.path;
  req.requestedKinds[apkscan::kFeatureMethodOpcodeDigests] = 100000;
  size_t digests = 0;
  for (auto _ : state) {
    oru::RspFeatureCheck rsp;
    apkscan::RunFeatureCheck(req, &rsp);
    if (rsp.resultCode != 0) state.SkipWithError("feature check failed");
    digests = rsp.results[apkscan::kFeatureMethodOpcodeDigests].size();
  }
  state.counters["digests"] = static_cast<double>(digests);
  SetCounters(state);
}
BENCHMARK(BM_FeatureCheck)->Unit(benchmark::kMillisecond);

// The floor: zlib inflation of classes.dex into a buffer allocated once, then
// the width walk over every code item of the result.
void BM_BaselineInflateWidthWalk(benchmark::State& state) {
  Bench& b = B();
  ApkArchive apk;
  if (apk.open(b.path) != 0) state.SkipWithError("open failed");
  CompressedDex c = FindCompressedDex(apk);
  std::vector<uint8_t> out(static_cast<size_t>(c.uncompLen));
  uint64_t instructions = 0;
  for (auto _ : state) {
    if (!BareInflate(c, out.data())) state.SkipWithError("inflate failed");
    instructions = WidthWalk(out.data(), b.codeOffsets);
    benchmark::DoNotOptimize(instructions);
  }
  state.counters["instructions"] = static_cast<double>(instructions);
  SetCounters(state);
}
BENCHMARK(BM_BaselineInflateWidthWalk)->Unit(benchmark::kMillisecond);

// Parts of the check.
void BM_PartOpenExtractParse(benchmark::State& state) {
  Bench& b = B();
  for (auto _ : state) {
    ApkArchive apk;
    apkscan::DexFile* dex = nullptr;
    if (apk.open(b.path) != 0 || apk.openClassesDex(&dex) != 0) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(dex);
  }
}
BENCHMARK(BM_PartOpenExtractParse)->Unit(benchmark::kMillisecond);

void BM_PartBareInflate(benchmark::State& state) {
  Bench& b = B();
  ApkArchive apk;
  if (apk.open(b.path) != 0) state.SkipWithError("open failed");
  CompressedDex c = FindCompressedDex(apk);
  std::vector<uint8_t> out(static_cast<size_t>(c.uncompLen));
  for (auto _ : state) {
    if (!BareInflate(c, out.data())) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PartBareInflate)->Unit(benchmark::kMillisecond);

void BM_PartWidthWalk(benchmark::State& state) {
  Bench& b = B();
  for (auto _ : state) benchmark::DoNotOptimize(WidthWalk(b.dexBytes.data(), b.codeOffsets));
}
BENCHMARK(BM_PartWidthWalk)->Unit(benchmark::kMillisecond);

// The class walk and hashing over the image already in memory.
void BM_PartDigestWalk(benchmark::State& state) {
  Bench& b = B();
  apkscan::DexFile* dex = apkscan::DexFile_FromMemory(b.dexBytes.data(), b.dexBytes.size(), 0);
  if (dex == nullptr) state.SkipWithError("parse failed");
  for (auto _ : state) {
    apkscan::DigestList out;
    apkscan::CollectOpcodeHashesOfDex(dex, 100000, &out);
    benchmark::DoNotOptimize(out.data());
  }
  apkscan::DexFile_Free(dex);
}
BENCHMARK(BM_PartDigestWalk)->Unit(benchmark::kMillisecond);

// The MD5 of the opcode bytes of every method that gives a digest.
void BM_PartMd5OfHashedMethods(benchmark::State& state) {
  Bench& b = B();
  std::vector<std::vector<uint8_t>> ops;
  for (uint32_t off : b.codeOffsets) {
    const uint8_t* code = b.dexBytes.data() + off;
    const uint32_t n = apkscan::DexReadU32(code + 12);
    std::vector<uint8_t> v;
    for (uint32_t pos = 0; pos < n;) {
      v.push_back(code[16 + 2 * pos]);
      pos += apkscan::Insn_WidthOf(reinterpret_cast<const uint16_t*>(code + 16) + pos);
    }
    if (v.size() >= apkscan::kMinHashedOpcodes) ops.push_back(std::move(v));
  }
  uint8_t digest[16];
  for (auto _ : state) {
    for (const auto& v : ops) apkscan::Md5Digest(v.data(), static_cast<int32_t>(v.size()), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.counters["hashed_methods"] = static_cast<double>(ops.size());
}
BENCHMARK(BM_PartMd5OfHashedMethods)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  B();  // generated before any timing
  apkscan_bench::RatioReporter reporter(
      "BM_BaselineInflateWidthWalk",
      "\nTime as a ratio of the floor (inflate classes.dex + width walk, %.3f ms, same run)\n");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
