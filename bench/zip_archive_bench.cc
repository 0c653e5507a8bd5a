// ZIP archive costs at 1, 10, 1000 and 10000 entries: open/close, lookup by
// name, the signature-block scan, and extraction, each beside a baseline of
// the bare work in the same run (mapping the file; inflating the same bytes
// with zlib directly).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "package/zip/zip_archive.h"
#include "tests/package/zip/zip_test_writer.h"

namespace {

using apkscan::ZipArchive;
using apkscan::ZipSlotHandle;

// Payload(), the output buffers and the extraction checks all share this size. The buffers have no
// slack, so a payload of another length must not be introduced separately.
constexpr size_t kPayloadSize = 256 * 1024;

// Five-digit padding keeps all generated names equally long (i = 7 gives icon_00007), so name
// length does not vary with the entry count. BM_FindEntry calls this again to name an entry that
// exists.
std::string EntryName(int i) {
  char name[64];
  std::snprintf(name, sizeof(name), "res/drawable-hdpi/icon_%05d.png", i);
  return name;
}

std::vector<uint8_t> Payload() {
  std::vector<uint8_t> p(kPayloadSize);
  // The fixed seed gives the same payload on each run. The unsigned product wraps modulo 2^32, and
  // bits 16 to 18 pick the letter: the first step gives x = 3554416254, x >> 16 = 54236, and 54236
  // & 7 = 4, so the first byte is 'e'.
  uint32_t x = 12345;
  for (size_t i = 0; i < p.size(); ++i) {
    x = x * 1103515245u + 12345u;
    p[i] = static_cast<uint8_t>("abcdefgh"[(x >> 16) & 7]);  // compressible, not trivial
  }
  return p;
}

// One generated archive per entry count: N - 2 small entries, a deflated and a
// stored payload, kept on disk for the whole run.
struct GeneratedArchive {
  std::unique_ptr<apkscan_test::ZipTempFile> file;
  std::vector<uint8_t> compressedPayload;
};

// Builds the archive on the first request for a count and caches it. Map nodes do not move on
// insertion, so the returned reference, and what callers take from it, stays good while other
// counts are added. For 10 the loop adds entries 2 to 9, which with two payloads and the
// certificate makes 11.
const GeneratedArchive& ArchiveWith(int entries) {
  static std::map<int, GeneratedArchive> cache;
  auto it = cache.find(entries);
  if (it != cache.end()) return it->second;
  apkscan_test::ZipTestArchive a;
  const std::vector<uint8_t> payload = Payload();
  apkscan_test::ZipTestEntry deflated;
  deflated.name = "assets/payload.bin";
  deflated.data = payload;
  deflated.method = 8;
  a.entries.push_back(deflated);
  // A count of 1 gets no stored payload, which is why BM_ExtractStored cannot run on it.
  if (entries >= 2) {
    apkscan_test::ZipTestEntry stored = deflated;
    stored.name = "assets/payload.raw";
    stored.method = 0;
    a.entries.push_back(stored);
  }
  for (int i = 2; i < entries; ++i) a.add(EntryName(i), "small entry body " + std::to_string(i), 8);
  a.add("META-INF/CERT.RSA", "sig", 0);
  GeneratedArchive g;
  g.file.reset(new apkscan_test::ZipTempFile(a.build()));
  g.compressedPayload = apkscan_test::RawDeflate(payload);
  return cache.emplace(entries, std::move(g)).first->second;
}

void EntryCounts(benchmark::internal::Benchmark* b) {
  for (int n : {1, 10, 1000, 10000}) b->Arg(n);
}

// Baseline of the open: the system work of opening and mapping the file.
void BM_MapOnly(benchmark::State& state) {
  // Fetched before the loop so that generating the archive is not timed.
  const char* path = ArchiveWith(static_cast<int>(state.range(0))).file->path();
  for (auto _ : state) {
    int fd = ::open(path, O_RDONLY);
    off_t len = lseek(fd, 0, SEEK_END);
    void* p = mmap(nullptr, static_cast<size_t>(len), PROT_READ, MAP_SHARED, fd, 0);
    // The volatile read cannot be dropped, so the first page is really faulted in; mmap alone may
    // leave that work undone.
    uint8_t first = *static_cast<volatile uint8_t*>(p);
    benchmark::DoNotOptimize(first);
    munmap(p, static_cast<size_t>(len));
    ::close(fd);
  }
}
BENCHMARK(BM_MapOnly)->Apply(EntryCounts);

// A new ZipArchive per iteration puts construction and destruction in the time too. Subtracting
// BM_MapOnly for the same count leaves the cost of the archive's own work.
void BM_OpenClose(benchmark::State& state) {
  const char* path = ArchiveWith(static_cast<int>(state.range(0))).file->path();
  for (auto _ : state) {
    ZipArchive zip;
    if (zip.open(path) != apkscan::kZipOk) state.SkipWithError("open failed");
    zip.close();
  }
}
BENCHMARK(BM_OpenClose)->Apply(EntryCounts);

void BM_FindEntry(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ZipArchive zip;
  if (zip.open(ArchiveWith(n).file->path()) != apkscan::kZipOk) state.SkipWithError("open failed");
  // Small entries start at index 2, so n = 10 looks up icon_00006 from the middle of 2 to 9, while
  // n = 1 has none and falls back to the payload.
  const std::string present = n > 2 ? EntryName(n / 2 + 1) : "assets/payload.bin";
  for (auto _ : state) {
    // One iteration is a hit plus a miss, so the reported time is the sum of two lookups.
    benchmark::DoNotOptimize(zip.findEntry(present.c_str()));
    benchmark::DoNotOptimize(zip.findEntry("classes.dex"));  // absent
  }
}
BENCHMARK(BM_FindEntry)->Apply(EntryCounts);

// The certificate lookup's walk over every slot.
void BM_CollectMatching(benchmark::State& state) {
  ZipArchive zip;
  if (zip.open(ArchiveWith(static_cast<int>(state.range(0))).file->path()) != apkscan::kZipOk) {
    state.SkipWithError("open failed");
  }
  // Kept outside the loop because clear() retains capacity, which spares later iterations the
  // allocation. The one name that fits is META-INF/CERT.RSA, added last.
  std::vector<long> out;
  for (auto _ : state) {
    out.clear();
    zip.collectMatching(&out, 10, "META-INF/", ".RSA", ".rsa", ".DSA", ".dsa");
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CollectMatching)->Apply(EntryCounts);

// Baseline of the extraction: zlib inflating the same raw deflate bytes.
void BM_InflateBaseline(benchmark::State& state) {
  // The compressed bytes are the same for each count; the argument only pairs each result with the
  // extraction of that count.
  const std::vector<uint8_t>& src = ArchiveWith(static_cast<int>(state.range(0))).compressedPayload;
  std::vector<uint8_t> dst(kPayloadSize);
  for (auto _ : state) {
    z_stream s;
    // Zeroed allocator fields make zlib use its default allocator, and must be set before
    // inflateInit2.
    std::memset(&s, 0, sizeof(s));
    // Negative window bits select raw deflate with a 32 KB window; a positive value would expect a
    // zlib header.
    inflateInit2(&s, -15);
    s.next_in = const_cast<Bytef*>(src.data());
    s.avail_in = static_cast<uInt>(src.size());
    s.next_out = dst.data();
    s.avail_out = static_cast<uInt>(dst.size());
    // One call suffices because dst holds the whole output; a stream that did not fit would not
    // return Z_STREAM_END.
    if (inflate(&s, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
    inflateEnd(&s);
    benchmark::DoNotOptimize(dst.data());
  }
  // Counts uncompressed bytes, as the extraction benchmarks do, so the throughputs compare
  // directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPayloadSize));
}
BENCHMARK(BM_InflateBaseline)->Apply(EntryCounts);

void BM_ExtractDeflated(benchmark::State& state) {
  ZipArchive zip;
  if (zip.open(ArchiveWith(static_cast<int>(state.range(0))).file->path()) != apkscan::kZipOk) {
    state.SkipWithError("open failed");
  }
  // Looked up once, so the loop times extraction alone and reuses the handle.
  ZipSlotHandle h = zip.findEntry("assets/payload.bin");
  std::vector<uint8_t> dst(kPayloadSize);
  for (auto _ : state) {
    // The call takes no buffer length, so dst must already hold the full uncompressed entry.
    if (zip.extractToMemory(h, dst.data()) != static_cast<int64_t>(kPayloadSize)) {
      state.SkipWithError("extract failed");
    }
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPayloadSize));
}
BENCHMARK(BM_ExtractDeflated)->Apply(EntryCounts);

// Same payload as BM_ExtractDeflated but without compression, so the gap between them shows what
// inflating costs.
void BM_ExtractStored(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  if (n < 2) {
    state.SkipWithError("needs two entries");
    return;
  }
  ZipArchive zip;
  if (zip.open(ArchiveWith(n).file->path()) != apkscan::kZipOk) state.SkipWithError("open failed");
  ZipSlotHandle h = zip.findEntry("assets/payload.raw");
  std::vector<uint8_t> dst(kPayloadSize);
  for (auto _ : state) {
    if (zip.extractToMemory(h, dst.data()) != static_cast<int64_t>(kPayloadSize)) {
      state.SkipWithError("extract failed");
    }
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPayloadSize));
}
// Lists its own counts because EntryCounts includes 1, which the guard above would skip.
BENCHMARK(BM_ExtractStored)->Arg(10)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
