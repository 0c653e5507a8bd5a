// The binary XML printer (BinaryXmlToText) over the two manifests compiled
// by aapt that the tests keep, and over the large hostile documents the tests
// build: a thousand open namespace bindings that no attribute matches, a
// long run of bindings opened and closed again, a long string printed twice,
// one long string behind a zero unit named by thousands of attributes, a pool
// whose strings start at every byte of its data, and deep nesting.
//
// Beside each document, in the same run, the bare work no printer can avoid:
// reading the document once, and writing the same text, line by line through
// snprintf, into a fresh buffer.
// The summary gives each print as a ratio of the baseline of its document.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "package/manifest/binary_xml.h"
#include "tests/package/manifest/binary_xml_writer.h"

namespace {

using apkscan::kXmlNoIndex;
using apkscan_test::Attr;
using apkscan_test::DocWriter;

constexpr uint8_t kTypeString = 0x03;
constexpr uint8_t kTypeIntDecimal = 0x10;

// A manifest the tests keep, found from this file's own path.
std::vector<uint8_t> TestManifest(const std::string& name) {
  std::string path = __FILE__;
  path.erase(path.find_last_of('/') + 1);
  std::ifstream in(path + "../tests/package/manifest/data/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ManyBindingsNoneMatching() {
  DocWriter w;
  const uint32_t p = w.Str("p"), uri = w.Str("urn:p"), other = w.Str("urn:other"), e = w.Str("e");
  const uint32_t k = w.Str("k");
  for (int i = 0; i < 1024; ++i) w.StartNs(p, uri);
  std::vector<Attr> attrs(4000, Attr{other, k, kXmlNoIndex, kTypeIntDecimal, 7});
  w.StartElement(uri, e, attrs);
  w.EndElement(uri, e);
  return w.Build();
}

std::vector<uint8_t> BindingsOpenedAndClosed() {
  DocWriter w;
  const uint32_t p = w.Str("p"), uri = w.Str("urn:p"), e = w.Str("e");
  for (int i = 0; i < 30000; ++i) {
    w.StartNs(p, uri);
    w.EndNs(p, uri);
  }
  w.StartElement(kXmlNoIndex, e);
  w.EndElement(kXmlNoIndex, e);
  return w.Build();
}

std::vector<uint8_t> LongString() {
  DocWriter w;
  const uint32_t e = w.Str("e"), k = w.Str("k"), v = w.Str(std::u16string(30000, u'\u20AC'));
  w.StartElement(kXmlNoIndex, e, {{kXmlNoIndex, k, v, kTypeString, 0}});
  w.Text(v);
  w.EndElement(kXmlNoIndex, e);
  return w.Build();
}

std::vector<uint8_t> HiddenTailNamedOften() {
  DocWriter w;
  std::u16string hidden(20000, u'\u20AC');
  hidden[0] = u'z';
  hidden[1] = 0;
  const uint32_t e = w.Str("e"), z = w.Str(hidden);
  std::vector<Attr> attrs(3000, Attr{kXmlNoIndex, z, z, kTypeString, 0});
  w.StartElement(kXmlNoIndex, e, attrs);
  w.EndElement(kXmlNoIndex, e);
  return w.Build();
}

// The string data of the overlapping-pool test, with every byte offset a
// string, and one element that prints each of them as an attribute value.
std::vector<uint8_t> OverlappingPool() {
  const uint16_t alphabet[] = {1, 2, 3, 5, 8, 'a', 0, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xDBFF, 0xDC00};
  uint32_t seed = 12345;
  std::vector<uint8_t> data;
  for (int i = 0; i < 700; ++i) {
    seed = seed * 1103515245u + 12345u;
    apkscan_test::PutU16(&data, alphabet[(seed >> 16) % std::size(alphabet)]);
  }
  std::vector<uint32_t> offsets;
  for (uint32_t o = 0; o < data.size(); ++o) offsets.push_back(o);
  std::vector<uint8_t> doc = apkscan_test::PoolDocument(data, offsets);
  // PoolDocument has no element chunks: append one start element whose
  // attributes name every string, and fix the document size.
  DocWriter element;
  std::vector<Attr> attrs;
  for (uint32_t o : offsets) attrs.push_back({kXmlNoIndex, o, o, kTypeString, 0});
  element.StartElement(kXmlNoIndex, 0, attrs);
  element.resourceMap = false;
  const std::vector<uint8_t> chunk = element.Build();
  const size_t headers = 8 + 28;  // document header and an empty string pool
  doc.insert(doc.end(), chunk.begin() + headers, chunk.end());
  apkscan_test::SetU32(&doc, 4, static_cast<uint32_t>(doc.size()));
  return doc;
}

std::vector<uint8_t> DeepNesting() {
  DocWriter w;
  const uint32_t e = w.Str("e"), k = w.Str("k"), v = w.Str("v");
  for (int i = 0; i < 1000; ++i) w.StartElement(kXmlNoIndex, e, {{kXmlNoIndex, k, v, kTypeString, 0}});
  for (int i = 0; i < 1000; ++i) w.EndElement(kXmlNoIndex, e);
  return w.Build();
}

struct Document {
  std::string name;
  std::vector<uint8_t> bytes;
  std::vector<std::string> lines;  // the printed text, for the baseline
};

std::vector<Document>& Documents() {
  static std::vector<Document> documents;
  return documents;
}

void MakeDocuments() {
  const std::pair<const char*, std::vector<uint8_t>> made[] = {
      {"printer", TestManifest("printer.bin")},
      {"unicode", TestManifest("unicode.bin")},
      {"bindings_none_matching", ManyBindingsNoneMatching()},
      {"bindings_opened_closed", BindingsOpenedAndClosed()},
      {"long_string", LongString()},
      {"hidden_tail_named_often", HiddenTailNamedOften()},
      {"overlapping_pool", OverlappingPool()},
      {"deep_nesting", DeepNesting()},
  };
  for (const auto& [name, bytes] : made) {
    Document d{name, bytes, {}};
    char* text = nullptr;
    size_t length = 0;
    if (bytes.empty() || apkscan::BinaryXmlToText(&text, &length, bytes.data(), bytes.size()) != 0) {
      std::fprintf(stderr, "document %s does not print\n", name);
      std::exit(1);
    }
    std::string all(text, length);
    free(text);
    for (size_t at = 0; at < all.size();) {
      const size_t end = all.find('\n', at);
      d.lines.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    Documents().push_back(std::move(d));
  }
}

void Print(benchmark::State& state, const Document* d) {
  for (auto _ : state) {
    char* text = nullptr;
    size_t length = 0;
    if (apkscan::BinaryXmlToText(&text, &length, d->bytes.data(), d->bytes.size()) != 0) {
      state.SkipWithError("print failed");
      break;
    }
    benchmark::DoNotOptimize(text);
    free(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d->bytes.size()));
}

// The floor of both ends: every byte of the document copied once, and the
// printed text written line by line into a buffer of its size.
void Baseline(benchmark::State& state, const Document* d) {
  size_t total = 0;
  for (const std::string& l : d->lines) total += l.size() + 1;
  for (auto _ : state) {
    uint8_t* in = static_cast<uint8_t*>(malloc(d->bytes.size()));
    std::memcpy(in, d->bytes.data(), d->bytes.size());
    benchmark::DoNotOptimize(in);
    char* out = static_cast<char*>(malloc(total + 1));
    size_t at = 0;
    for (const std::string& l : d->lines) {
      at += static_cast<size_t>(std::snprintf(out + at, total + 1 - at, "%s\n", l.c_str()));
    }
    benchmark::DoNotOptimize(out);
    free(out);
    free(in);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d->bytes.size()));
}

// Console output as usual, keeping the times for the summary.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      if (run.run_type == Run::RT_Iteration) {
        samples_[run.run_name.str()].push_back(run.real_accumulated_time /
                                               static_cast<double>(run.iterations));
      } else if (run.aggregate_name == "median") {
        medians_[run.run_name.str()] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
    }
  }

  // Medians over repetitions (--benchmark_repetitions), for a shared machine.
  void PrintSummary() {
    std::map<std::string, double> seconds;
    for (auto& [name, v] : samples_) {
      std::sort(v.begin(), v.end());
      seconds[name] = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    for (const auto& [name, median] : medians_) seconds[name] = median;
    std::printf("\nPrint time as a ratio of the baseline (the document copied and its text written\n"
                "through snprintf, same run)\n");
    std::printf("%-26s %12s %12s %8s\n", "document", "print us", "baseline us", "ratio");
    for (const Document& d : Documents()) {
      auto print = seconds.find("Print/" + d.name);
      auto base = seconds.find("Baseline/" + d.name);
      if (print == seconds.end() || base == seconds.end() || base->second <= 0) continue;
      std::printf("%-26s %12.2f %12.2f %8.3f\n", d.name.c_str(), print->second * 1e6, base->second * 1e6,
                  print->second / base->second);
    }
  }

 private:
  std::map<std::string, std::vector<double>> samples_;
  std::map<std::string, double> medians_;  // with --benchmark_report_aggregates_only
};

}  // namespace

int main(int argc, char** argv) {
  MakeDocuments();  // before any timing
  for (const Document& d : Documents()) {
    benchmark::RegisterBenchmark(("Baseline/" + d.name).c_str(), Baseline, &d)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Print/" + d.name).c_str(), Print, &d)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
