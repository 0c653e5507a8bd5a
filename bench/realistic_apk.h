// An APK that looks like a real application to the inflater and the digest:
// a classes.dex whose code compresses about as compiled code does (2 to 3 : 1
// under deflate's default level, as the packaging tools use it), and a
// directory of well over a thousand entries of resources, assets and native
// code. Also: per-repetition ratios for the benchmark summaries.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/package/dex/dex_builder.h"
#include "tests/package/zip/zip_test_writer.h"

namespace apkscan_bench {

// Pseudo-bytecode: 16-bit code units with opcodes drawn from a skewed
// distribution over a few dozen common instructions, small register numbers
// and method, field and string indices drawn mostly from a hot few
// thousand, grouped into methods that repeat short idioms.
inline std::vector<uint8_t> CodeLikeBytes(size_t length, uint32_t seed) {
  std::mt19937 rng(seed);
  static const uint8_t kOps[] = {0x6e, 0x70, 0x71, 0x0c, 0x0a, 0x54, 0x5b, 0x52, 0x59, 0x1a,
                                 0x12, 0x13, 0x38, 0x39, 0x32, 0x33, 0x28, 0x0e, 0x0f, 0x11,
                                 0x22, 0x07, 0x08, 0x01, 0x02, 0x35, 0x3c, 0xd8, 0xb0, 0x21,
                                 0x44, 0x4b, 0x1f, 0x20, 0x62, 0x69, 0x74, 0x72, 0x6f, 0xdb};
  std::geometric_distribution<int> op(0.12);
  std::geometric_distribution<int> hotIndex(0.01);
  std::vector<uint8_t> out;
  out.reserve(length + 64);
  std::vector<std::vector<uint8_t>> idioms(48);
  while (out.size() < length) {
    // A method header: registers, ins, outs, tries, debug offset, size.
    const uint16_t registers = static_cast<uint16_t>(1 + rng() % 12);
    const uint32_t units = 4 + rng() % 90;
    uint8_t header[16] = {static_cast<uint8_t>(registers), 0, static_cast<uint8_t>(rng() % 4), 0,
                          static_cast<uint8_t>(rng() % 5), 0, 0, 0};
    const uint32_t debug = static_cast<uint32_t>(out.size() * 3 + (rng() % 16));
    for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<uint8_t>(debug >> (8 * i));
    for (int i = 0; i < 4; ++i) header[12 + i] = static_cast<uint8_t>(units >> (8 * i));
    out.insert(out.end(), header, header + 16);
    for (uint32_t u = 0; u < units && out.size() < length;) {
      const std::vector<uint8_t>& idiom = idioms[rng() % idioms.size()];
      if (!idiom.empty() && rng() % 2 == 0) {  // a repeated idiom (getter call, null check...)
        out.insert(out.end(), idiom.begin(), idiom.end());
        u += static_cast<uint32_t>(idiom.size() / 2);
        continue;
      }
      const size_t start = out.size();
      const uint8_t opcode = kOps[std::min<int>(op(rng), sizeof(kOps) - 1)];
      out.push_back(opcode);
      out.push_back(static_cast<uint8_t>((rng() % registers) | (rng() % 4) << 4));
      ++u;
      if (opcode >= 0x6e || opcode == 0x1a || opcode == 0x22 || (opcode >= 0x52 && opcode <= 0x69) ||
          opcode == 0x1f || opcode == 0x20) {
        const uint32_t index = static_cast<uint32_t>(hotIndex(rng)) % 40000;
        out.push_back(static_cast<uint8_t>(index));
        out.push_back(static_cast<uint8_t>(index >> 8));
        ++u;
        if (opcode >= 0x6e && opcode <= 0x72) {
          out.push_back(static_cast<uint8_t>(rng() % registers | (rng() % registers) << 4));
          out.push_back(static_cast<uint8_t>(rng() % registers));
          ++u;
        }
      } else if (opcode >= 0x32 && opcode <= 0x3c) {
        const int16_t branch = static_cast<int16_t>(static_cast<int>(rng() % 40) - 12);
        out.push_back(static_cast<uint8_t>(branch));
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(branch) >> 8));
        ++u;
      }
      if (rng() % 8 == 0) {
        idioms[rng() % idioms.size()].assign(out.begin() + static_cast<long>(start) - static_cast<long>(std::min<size_t>(start, 2 * (rng() % 4))), out.end());
      }
    }
    while (out.size() % 4 != 0) out.push_back(0);
  }
  out.resize(length);
  return out;
}

// The DEX image with a code section of `codeBytes` appended to its data
// section, and its file_size and data_size fields grown to match.
inline std::vector<uint8_t> WithCodeSection(std::vector<uint8_t> dex, size_t codeBytes,
                                            uint32_t seed) {
  std::vector<uint8_t> code = CodeLikeBytes(codeBytes, seed);
  dex.insert(dex.end(), code.begin(), code.end());
  while (dex.size() % 4 != 0) dex.push_back(0);
  const uint32_t dataOff = apkscan_test::GetU32(dex, apkscan_test::DexBuilder::kDataOff);
  apkscan_test::PutU32(&dex, apkscan_test::DexBuilder::kFileSize, static_cast<uint32_t>(dex.size()));
  apkscan_test::PutU32(&dex, apkscan_test::DexBuilder::kDataSize,
                       static_cast<uint32_t>(dex.size() - dataOff));
  return dex;
}

// A DEX image of about `targetBytes`: `classes` class definitions named as
// applications and their libraries name them (packages and class names
// drawn from a vocabulary, inner and synthetic classes), a string table of
// those descriptors and as many constant strings again, then code.
inline std::vector<uint8_t> RealisticDex(size_t targetBytes, int classes, uint32_t seed) {
  std::mt19937 rng(seed);
  static const char* kWords[] = {
      "app", "ui", "data", "net", "model", "view", "util", "internal", "core", "common", "auth",
      "account", "settings", "media", "player", "image", "cache", "storage", "sync", "push",
      "analytics", "ads", "billing", "camera", "location", "map", "chat", "feed", "profile",
      "search", "share", "widget", "service", "provider", "receiver", "adapter", "holder",
      "manager", "helper", "factory", "builder", "repository", "presenter", "controller",
      "fragment", "activity", "dialog", "request", "response", "client", "server", "parser",
      "encoder", "decoder", "stream", "buffer", "queue", "task", "worker", "scheduler"};
  constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
  static const char* kRoots[] = {"com/google/android/gms", "com/squareup/okhttp3", "androidx/core",
                                 "androidx/recyclerview/widget", "kotlin/collections", "io/reactivex",
                                 "com/example/shop", "org/json", "com/facebook/internal", "okio"};
  auto capital = [](std::string w) {
    w[0] = static_cast<char>(w[0] - 'a' + 'A');
    return w;
  };
  std::vector<std::string> descriptors;
  std::string package = kRoots[0];
  for (int i = 0; i < classes; ++i) {
    if (i % 40 == 0) {
      package = kRoots[rng() % 10];
      for (unsigned d = rng() % 3; d > 0; --d) package += std::string("/") + kWords[rng() % kWordCount];
    }
    std::string name = "L" + package + "/" + capital(kWords[rng() % kWordCount]) +
                       capital(kWords[rng() % kWordCount]);
    if (rng() % 3 == 0) name += "$" + std::to_string(rng() % 12);
    if (rng() % 5 == 0) name += "$" + capital(kWords[rng() % kWordCount]);
    name += std::to_string(i) + ";";
    descriptors.push_back(name);
  }
  std::vector<std::string> strings = descriptors;
  for (int i = 0; i < classes; ++i) {
    std::string s;
    switch (rng() % 4) {
      case 0: s = kWords[rng() % kWordCount]; s += "_" + std::to_string(rng() % 100000); break;
      case 1: s = "https://" + std::string(kWords[rng() % kWordCount]) + ".example.com/api/" + std::to_string(rng() % 1000); break;
      case 2: s = capital(kWords[rng() % kWordCount]) + " " + kWords[rng() % kWordCount] + " failed: %s"; break;
      default: s = "(L" + std::string(kRoots[rng() % 10]) + "/" + capital(kWords[rng() % kWordCount]) + ";I)V"; break;
    }
    strings.push_back(s + std::to_string(i));
  }
  std::sort(strings.begin(), strings.end());
  strings.erase(std::unique(strings.begin(), strings.end()), strings.end());
  std::map<std::string, uint32_t> index;
  for (size_t i = 0; i < strings.size(); ++i) index[strings[i]] = static_cast<uint32_t>(i);
  apkscan_test::DexBuilder dex;
  dex.strings = strings;
  std::vector<uint32_t> types;
  for (const auto& d : descriptors) types.push_back(index[d]);
  std::sort(types.begin(), types.end());
  dex.types = types;
  for (size_t i = 0; i < types.size(); ++i) dex.classes.push_back(static_cast<uint32_t>(i));
  std::vector<uint8_t> image = dex.build();
  const size_t code = targetBytes > image.size() ? targetBytes - image.size() : 0;
  return WithCodeSection(std::move(image), code, seed + 1);
}

// Adds `count` entries as an application has them beside its code: layout
// and drawable XML (deflated), PNG images (stored, incompressible), a few
// assets and native libraries (deflated, partly compressible).
inline void AddApplicationEntries(apkscan_test::ZipTestArchive* zip, int count, uint32_t seed) {
  std::mt19937 rng(seed);
  char name[96];
  for (int i = 0; i < count; ++i) {
    apkscan_test::ZipTestEntry e;
    const int kind = i % 10;
    if (kind < 5) {
      std::snprintf(name, sizeof(name), "res/layout/activity_screen_%04d.xml", i);
      std::string xml = "<LinearLayout android:orientation=\"vertical\">";
      const int views = 3 + static_cast<int>(rng() % 20);
      for (int v = 0; v < views; ++v) {
        xml += "<TextView android:id=\"@+id/t" + std::to_string(rng() % 5000) +
               "\" android:layout_width=\"match_parent\" android:text=\"@string/s" +
               std::to_string(rng() % 9000) + "\"/>";
      }
      xml += "</LinearLayout>";
      e.data.assign(xml.begin(), xml.end());
      e.method = 8;
    } else if (kind < 9) {
      std::snprintf(name, sizeof(name), "res/drawable-xxhdpi/ic_image_%04d.png", i);
      e.data.resize(200 + rng() % 6000);
      for (auto& b : e.data) b = static_cast<uint8_t>(rng());
      e.method = 0;
    } else if (i % 100 == 9) {
      std::snprintf(name, sizeof(name), "lib/arm64-v8a/libmodule%03d.so", i);
      e.data = CodeLikeBytes(60000 + rng() % 200000, static_cast<uint32_t>(rng()));
      e.method = 8;
    } else {
      std::snprintf(name, sizeof(name), "assets/data/blob_%04d.bin", i);
      e.data.resize(100 + rng() % 3000);
      for (size_t j = 0; j < e.data.size(); ++j) {
        e.data[j] = j > 8 && rng() % 2 ? e.data[j - 8] : static_cast<uint8_t>(rng());
      }
      e.method = 8;
    }
    e.name = name;
    zip->entries.push_back(std::move(e));
  }
}

// Deflated size over original size, as the archive writer compresses.
inline double CompressionRatio(const std::vector<uint8_t>& bytes) {
  return static_cast<double>(bytes.size()) /
         static_cast<double>(apkscan_test::RawDeflate(bytes).size());
}

// Per-repetition figures of each benchmark, in the order they ran, and the
// median of the ratios of two benchmarks paired repetition by repetition
// (interleaved repetitions keep each pair close in time on a shared machine).
class RepetitionSamples {
 public:
  void add(const std::string& name, double value) { samples_[name].push_back(value); }

  bool has(const std::string& name) const { return samples_.count(name) != 0; }

  static double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }

  double median(const std::string& name) const {
    auto it = samples_.find(name);
    return it == samples_.end() ? 0 : Median(it->second);
  }

  // Median over i of a[i] / b[i]; 0 when either is missing.
  double medianRatio(const std::string& a, const std::string& b) const {
    auto x = samples_.find(a);
    auto y = samples_.find(b);
    if (x == samples_.end() || y == samples_.end()) return 0;
    std::vector<double> ratios;
    for (size_t i = 0; i < x->second.size() && i < y->second.size(); ++i) {
      if (y->second[i] > 0) ratios.push_back(x->second[i] / y->second[i]);
    }
    return Median(ratios);
  }

  size_t count(const std::string& name) const {
    auto it = samples_.find(name);
    return it == samples_.end() ? 0 : it->second.size();
  }

 private:
  std::map<std::string, std::vector<double>> samples_;
};

}  // namespace apkscan_bench
