// Pieces shared by the benchmark programs: random feature data for generated
// databases, the names and DEX of the generated APKs, the bare inflation of an APK's classes.dex that the baselines
// measure, and the console reporter that ends with each benchmark's time as a
// ratio of one baseline's.
#pragma once

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "package/apk_archive.h"
#include "records/database_records.h"
#include "tests/package/dex/dex_builder.h"

namespace apkscan_bench {

inline std::string Word(std::mt19937& rng, size_t minLength, size_t maxLength) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<size_t> len(minLength, maxLength);
  std::uniform_int_distribution<int> ch(0, 35);
  std::string s(len(rng), 'a');
  for (char& c : s) c = kChars[ch(rng)];
  return s;
}

inline std::string Hex32(std::mt19937& rng) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s(32, '0');
  for (char& c : s) c = kHex[rng() & 15];
  return s;
}

template <typename Feature>
oru::FeatureItem Item(oru::FeatureKind kind, const Feature& f) {
  oru::FeatureItem item;
  item.kind = static_cast<int32_t>(kind);
  item.blob = oru::EncodeFeatureBlob(f);
  return item;
}

// Class i of a generated DEX, in dotted form.
inline std::string ClassName(int i) {
  char name[96];
  std::snprintf(name, sizeof(name), "com.example.app.module%03d.Feature%05dImpl", i % 400, i);
  return name;
}

// Constant string i of a generated DEX.
inline std::string OtherString(int i) {
  char s[96];
  std::snprintf(s, sizeof(s), "https://api%04d.example.net/v2/endpoint/%06d?k=", i % 1000, i);
  return s;
}

// A DEX of classes 0..classes-1 and other strings 0..otherStrings-1. A
// well-formed string table is sorted; types and classes refer to it. The class
// definitions follow the types, or (`shuffledClasses`) come in an order other
// than the names', as a real DEX has them.
inline std::vector<uint8_t> GeneratedDex(int classes, int otherStrings, bool shuffledClasses) {
  std::vector<std::string> strings;
  std::vector<std::string> descriptors;
  for (int i = 0; i < classes; ++i) {
    std::string d = "L" + ClassName(i) + ";";
    std::replace(d.begin(), d.end(), '.', '/');
    descriptors.push_back(d);
    strings.push_back(d);
  }
  for (int i = 0; i < otherStrings; ++i) strings.push_back(OtherString(i));
  std::sort(strings.begin(), strings.end());
  std::map<std::string, uint32_t> index;
  for (size_t i = 0; i < strings.size(); ++i) index[strings[i]] = static_cast<uint32_t>(i);
  apkscan_test::DexBuilder dex;
  dex.strings = strings;
  std::vector<uint32_t> typeStrings;
  for (const auto& d : descriptors) typeStrings.push_back(index[d]);
  std::sort(typeStrings.begin(), typeStrings.end());
  dex.types = typeStrings;
  for (size_t i = 0; i < typeStrings.size(); ++i) {
    dex.classes.push_back(static_cast<uint32_t>(shuffledClasses ? (i * 7919) % typeStrings.size() : i));
  }
  return dex.build();
}

// The deflated bytes of an open APK's classes.dex, inside its mapping.
struct CompressedDex {
  const uint8_t* data = nullptr;
  int64_t compLen = 0;
  int64_t uncompLen = 0;
};

inline CompressedDex FindCompressedDex(const apkscan::ApkArchive& apk) {
  CompressedDex c;
  int method = 0;
  int64_t offset = 0;
  apkscan::ZipSlotHandle h = apk.zip.findEntry("classes.dex");
  if (apk.zip.getEntryInfo(h, &method, &c.uncompLen, &c.compLen, &offset, nullptr, nullptr)) {
    c.data = apk.zip.mapping.addr + offset;
  }
  return c;
}

// zlib alone: one raw-deflate inflation into a buffer of the declared size.
inline bool BareInflate(const CompressedDex& c, uint8_t* out) {
  z_stream s = {};
  if (inflateInit2(&s, -15) != Z_OK) return false;
  s.next_in = const_cast<Bytef*>(c.data);
  s.avail_in = static_cast<uInt>(c.compLen);
  s.next_out = out;
  s.avail_out = static_cast<uInt>(c.uncompLen);
  int rc = inflate(&s, Z_FINISH);
  inflateEnd(&s);
  return rc == Z_STREAM_END && s.total_out == static_cast<uLong>(c.uncompLen);
}

// The console output, then every benchmark's median time (over
// --benchmark_repetitions, for a shared machine) in milliseconds and as a
// ratio of the baseline benchmark's, measured in the same run. `heading` is a
// printf format taking the baseline's median in milliseconds.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter(std::string baseline, const char* heading) : baseline_(std::move(baseline)), heading_(heading) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      if (run.run_type == Run::RT_Iteration) {
        samples_[run.run_name.str()].push_back(seconds);
      } else if (run.aggregate_name == "median") {
        medians_[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
  }

  void PrintSummary() {
    std::map<std::string, double> ms;
    for (auto& [name, v] : samples_) {
      std::sort(v.begin(), v.end());
      ms[name] = 1000.0 * (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
    }
    for (const auto& [name, median] : medians_) ms[name] = median;
    auto base = ms.find(baseline_);
    if (base == ms.end() || base->second <= 0) return;
    std::printf(heading_, base->second);
    for (const auto& [name, t] : ms) std::printf("%-32s %10.3f ms %8.3f\n", name.c_str(), t, t / base->second);
  }

 private:
  std::string baseline_;
  const char* heading_;
  std::map<std::string, std::vector<double>> samples_;
  std::map<std::string, double> medians_;
};

}  // namespace apkscan_bench
