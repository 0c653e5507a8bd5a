// Throughput of the digests and base64 against BoringSSL on the same inputs in
// the same run. After the usual table a summary prints each of our figures as
// a ratio of BoringSSL's (above 1 means we are faster), the median of the
// repetitions when --benchmark_repetitions is given.
#include <benchmark/benchmark.h>
#include <openssl/base64.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "primitives/base64.h"
#include "primitives/md5.h"
#include "primitives/sha1.h"

namespace {

// The bytes come from a fixed seed, so each call with the same n yields the same input for both
// sides of a comparison. The cache builds a size once, and since std::map keeps its nodes in
// place, a returned reference stays valid when other sizes are added later.
const std::vector<uint8_t>& Input(size_t n) {
  static std::map<size_t, std::vector<uint8_t>> cache;
  auto& v = cache[n];
  if (v.size() != n) {
    v.resize(n);
    uint32_t x = 0x1234567;
    for (auto& b : v) {
      x = x * 1103515245u + 12345u;
      // Takes bits 23 to 30 of the state, because the low bits of a generator modulo 2^32 repeat
      // after short periods.
      b = static_cast<uint8_t>(x >> 23);
    }
  }
  return v;
}

// Base64 text of exactly n characters (n a multiple of 4, no padding).
const std::string& Text(size_t n) {
  static std::map<size_t, std::string> cache;
  auto& t = cache[n];
  if (t.size() != n) {
    // Three bytes become four characters, so n = 1048576 needs 786432 source bytes. That is a
    // multiple of 3, which is why no padding appears.
    const auto& src = Input(n / 4 * 3);
    t.resize(n + 1);
    apkscan::Base64Encode(src.data(), static_cast<int32_t>(src.size()), &t[0], static_cast<int32_t>(t.size()));
    // Drops the extra character of room given to the encoder. The size has to be n again, or the
    // check above would rebuild the text on the next call.
    t.resize(n);
  }
  return t;
}

// The input is fetched before the loop, so generating it is not timed. DoNotOptimize makes the
// digest count as used, otherwise the compiler could drop work whose result nobody reads.
void Md5Ours(benchmark::State& state) {
  const auto& in = Input(static_cast<size_t>(state.range(0)));
  uint8_t out[16];
  for (auto _ : state) {
    apkscan::Md5Digest(in.data(), static_cast<int32_t>(in.size()), out);
    benchmark::DoNotOptimize(out);
  }
  // This makes the library compute the bytes_per_second counter, which RatioReporter reads. A
  // benchmark without it would be missing from the summary.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Md5Boring(benchmark::State& state) {
  const auto& in = Input(static_cast<size_t>(state.range(0)));
  uint8_t out[MD5_DIGEST_LENGTH];
  for (auto _ : state) {
    MD5(in.data(), in.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Sha1Ours(benchmark::State& state) {
  const auto& in = Input(static_cast<size_t>(state.range(0)));
  uint8_t out[20];
  for (auto _ : state) {
    apkscan::Sha1Digest(in.data(), static_cast<int32_t>(in.size()), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The portable compression, forced, for scale beside the processor's own.
void Sha1OursPortable(benchmark::State& state) {
  // The choice is forced before Sha1Ours starts its loop and cleared after it, so that benchmarks
  // run later measure the usual implementation again.
  apkscan::Sha1ForceImplementationForTesting(apkscan::Sha1Implementation::kPortable);
  Sha1Ours(state);
  apkscan::Sha1ClearForcedImplementationForTesting();
}

void Sha1Boring(benchmark::State& state) {
  const auto& in = Input(static_cast<size_t>(state.range(0)));
  uint8_t out[SHA_DIGEST_LENGTH];
  for (auto _ : state) {
    SHA1(in.data(), in.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Base64EncodeOurs(benchmark::State& state) {
  const auto& in = Input(static_cast<size_t>(state.range(0)));
  // Rounding down loses at most one group of four, which the 8 covers along with a terminator. For
  // 1048576 bytes: 349525 * 4 + 8 = 1398108, against 1398104 characters of output.
  std::vector<char> out(in.size() / 3 * 4 + 8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(apkscan::Base64Encode(in.data(), static_cast<int32_t>(in.size()), out.data(),
                                                   static_cast<int32_t>(out.size())));
    // DoNotOptimize above holds only the returned value. This makes the writes to the output
    // buffer count as observed too.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Base64EncodeBoring(benchmark::State& state) {
  const auto& in = Input(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> out(in.size() / 3 * 4 + 8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), in.data(), in.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Base64DecodeOurs(benchmark::State& state) {
  const auto& text = Text(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> out(text.size() / 4 * 3 + 4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(apkscan::Base64Decode(text.data(), static_cast<int32_t>(text.size()), out.data(),
                                                   static_cast<int32_t>(out.size())));
    benchmark::ClobberMemory();
  }
  // The rate counts characters of text read, not bytes decoded: 1048576 per pass at the smaller
  // size, though only 786432 come out. The BoringSSL side counts the same way, so the ratio is
  // unaffected.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Base64DecodeBoring(benchmark::State& state) {
  const auto& text = Text(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> out(text.size() / 4 * 3 + 4);
  for (auto _ : state) {
    size_t n = 0;
    benchmark::DoNotOptimize(EVP_DecodeBase64(out.data(), &n, out.size(),
                                              reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Pairs of (ours, BoringSSL) benchmarks; the summary divides their rates.
const std::pair<const char*, std::pair<void (*)(benchmark::State&), void (*)(benchmark::State&)>> kPairs[] = {
    {"MD5", {Md5Ours, Md5Boring}},
    {"SHA1", {Sha1Ours, Sha1Boring}},
    {"Base64Encode", {Base64EncodeOurs, Base64EncodeBoring}},
    {"Base64Decode", {Base64DecodeOurs, Base64DecodeBoring}},
};

// Console output as usual, keeping the rates for the summary.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      // Single repetitions are appended in the order reported, while of the library's aggregates
      // only the median is kept. Both use the run name without the aggregate's suffix, such as
      // MD5/ours/1048576, so they share keys.
      if (run.run_type == Run::RT_Iteration) {
        samples_[run.run_name.str()].push_back(it->second);
      } else if (run.aggregate_name == "median") {
        medians_[run.run_name.str()] = it->second;
      }
    }
  }

  // The median over repetitions (--benchmark_repetitions), which a machine
  // shared with other work needs more than the mean.
  void PrintSummary() {
    // Repetition i of ours against repetition i of BoringSSL's, which run
    // close together with --benchmark_enable_random_interleaving=true.
    std::map<std::string, std::vector<double>> ordered = samples_;
    std::map<std::string, double> rates;
    // Sorting happens in samples_ itself and loses the repetition order, so the copy above must be
    // taken first.
    for (auto& [name, v] : samples_) {
      std::sort(v.begin(), v.end());
      rates[name] = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    // A median computed by the library replaces ours, and is the sole source when only aggregates
    // are reported.
    for (const auto& [name, median] : medians_) rates[name] = median;
    std::printf("\nThroughput as a ratio of BoringSSL's (ours / BoringSSL, same inputs, same run;\n"
                "with repetitions the median of the per-repetition ratios)\n");
    std::printf("%-14s %10s %14s %14s %8s\n", "operation", "input", "ours MiB/s", "BoringSSL MiB/s", "ratio");
    for (const auto& pair : kPairs) {
      // These sizes must match the Arg values in main, since they form the end of the looked-up
      // name, as in /16777216.
      for (int64_t size : {int64_t{1} << 20, int64_t{16} << 20}) {
        const std::string suffix = "/" + std::to_string(size);
        auto ours = rates.find(std::string(pair.first) + "/ours" + suffix);
        auto ref = rates.find(std::string(pair.first) + "/boringssl" + suffix);
        // A pair is skipped when a filter or an error left one side without a rate.
        if (ours == rates.end() || ref == rates.end() || ref->second <= 0) continue;
        double ratio = ours->second / ref->second;
        // With aggregates only there are no samples. The lookup then creates an empty vector, and
        // the ratio of the medians stands.
        const auto& a = ordered[ours->first];
        const auto& b = ordered[ref->first];
        std::vector<double> paired;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
          if (b[i] > 0) paired.push_back(a[i] / b[i]);
        }
        if (paired.size() > 1) {
          std::sort(paired.begin(), paired.end());
          const size_t n = paired.size();
          // This can differ from dividing the two printed rates. Ours 10, 20, 60 against 10, 40,
          // 30 gives ratios 1, 0.5, 2 with median 1, while the medians give 20 / 30 = 0.667.
          ratio = n % 2 ? paired[n / 2] : (paired[n / 2 - 1] + paired[n / 2]) / 2;
        }
        std::printf("%-14s %7lld MiB %14.1f %14.1f %8.3f\n", pair.first, static_cast<long long>(size >> 20),
                    ours->second / 1048576.0, ref->second / 1048576.0, ratio);
      }
    }
  }

 private:
  std::map<std::string, std::vector<double>> samples_;
  std::map<std::string, double> medians_;  // with --benchmark_report_aggregates_only
};

}  // namespace

int main(int argc, char** argv) {
  for (const auto& pair : kPairs) {
    const std::string name = pair.first;
    // PrintSummary rebuilds these names from the kPairs label, the /ours or /boringssl part and
    // the argument, so a change here must be made there too.
    benchmark::RegisterBenchmark((name + "/ours").c_str(), pair.second.first)->Arg(1 << 20)->Arg(16 << 20);
    benchmark::RegisterBenchmark((name + "/boringssl").c_str(), pair.second.second)->Arg(1 << 20)->Arg(16 << 20);
  }
  // Not in kPairs, so it shows in the usual table but gets no ratio row.
  benchmark::RegisterBenchmark("SHA1/ours-portable", Sha1OursPortable)->Arg(1 << 20)->Arg(16 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("SHA-1 compression in use: %s\n",
              apkscan::Sha1ImplementationName(apkscan::Sha1ActiveImplementation()));
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Must follow the run, which fills the reporter through ReportRuns.
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
