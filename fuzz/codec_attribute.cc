// Decodes arbitrary bytes as an attribute map and reads every record type from
// each stored value and from the raw bytes. Malformed input may only raise the
// codec's exceptions; whatever decodes must survive re-encoding unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "codec/uni_attribute.h"
#include "codec/zel_exception.h"
#include "codec/zel_input_stream.h"
#include "records/database_records.h"
#include "records/exchange_records.h"
#include "tests/records/record_test_io.h"

namespace {

using namespace oru;

// Runs fn and tells whether it finished. Only ZelDecodeException counts as a rejection; an
// exception of another type passes through and ends the run as a finding.
template <typename Fn>
bool Attempt(Fn fn) {
  try {
    fn();
    return true;
  } catch (const ZelDecodeException&) {
    return false;
  }
}

// Calls abort instead of using assert, so the checks still hold in builds that define NDEBUG.
void Check(bool ok) {
  if (!ok) std::abort();
}

// A feature struct that decodes must come back identical from its own blob.
template <typename F, typename Same>
void CheckFeature(ZelInputStream& is, Same same) {
  F feature;
  // Bytes that do not decode as F leave nothing to compare, so a rejection here is a normal
  // outcome.
  if (!Attempt([&] { is.read(feature, 0, true); })) return;
  F back;
  // From here on the value is known to be decodable, so a codec exception from either the encoding
  // or the decoding is a failure.
  Check(Attempt([&] { DecodeFeatureBlob(EncodeFeatureBlob(feature), back); }));
  Check(same(feature, back));
}

// Reads every record type at tag 0 from the bytes.
void ReadEveryRecord(const char* data, size_t size) {
  ZelInputStream is;
  // All reads share one stream, and a read may stop anywhere, so each block must call this first
  // to start again at the first byte.
  auto fresh = [&] { is.reset(data, size); };

  fresh();
  { ApkKey r; Attempt([&] { is.read(r, 0, true); }); }
  fresh();
  { VirusServerInfo r; Attempt([&] { is.read(r, 0, true); }); }
  fresh();
  { ReqFeatureCheck r; Attempt([&] { is.read(r, 0, true); }); }
  fresh();
  { std::vector<VirusInfo> r; Attempt([&] { is.read(r, 0, true); }); }
  fresh();
  { FeatureItem r; Attempt([&] { is.read(r, 0, true); }); }
  fresh();
  {
    // This type, VirusClientInfo and RspFeatureCheck are read field by field through the test
    // helper ReadFields, inside readStruct at tag 0.
    VelScanResult r;
    Attempt([&] { is.readStruct(0, true, [&] { records_test::ReadFields(is, r); }); });
  }
  fresh();
  {
    VirusClientInfo r;
    Attempt([&] { is.readStruct(0, true, [&] { records_test::ReadFields(is, r); }); });
  }
  fresh();
  {
    RspFeatureCheck r;
    Attempt([&] { is.readStruct(0, true, [&] { records_test::ReadFields(is, r); }); });
  }

  // The database records must survive the record-list writer unchanged.
  fresh();
  {
    MalwareData r;
    if (Attempt([&] { is.read(r, 0, true); })) {
      UniAttribute attribute;
      // Takes the whole path of a stored record: put under its key, encode the map, decode it into
      // a second map and get it back.
      attribute.put(kMalwareDataKey, r);
      std::vector<char> bytes = attribute.encode();
      UniAttribute again;
      MalwareData back;
      Check(Attempt([&] {
        again.decode(bytes);
        again.get(kMalwareDataKey, back);
      }));
      // Must come before the loop, which indexes back.records with positions of r.records.
      Check(back.records.size() == r.records.size());
      for (size_t i = 0; i < r.records.size(); ++i) Check(back.records[i] == r.records[i]);
    }
  }
  fresh();
  { std::vector<MalwareRecord> r; Attempt([&] { is.read(r, 0, true); }); }

  // Generic, so that one lambda compares lists of whatever element type the feature holds.
  auto sameLists = [](const auto& a, const auto& b) { return a == b; };
  fresh();
  CheckFeature<PackageName>(is, [&](const PackageName& a, const PackageName& b) { return sameLists(a.names, b.names); });
  fresh();
  CheckFeature<CertMd5>(is, [&](const CertMd5& a, const CertMd5& b) { return sameLists(a.md5s, b.md5s); });
  fresh();
  CheckFeature<ApkSize>(is, [&](const ApkSize& a, const ApkSize& b) { return sameLists(a.sizes, b.sizes); });
  fresh();
  CheckFeature<ClassPrefix>(is, [&](const ClassPrefix& a, const ClassPrefix& b) {
    return sameLists(a.prefixes, b.prefixes);
  });
  fresh();
  CheckFeature<ClassSuffix>(is, [&](const ClassSuffix& a, const ClassSuffix& b) {
    return sameLists(a.suffixes, b.suffixes);
  });
  fresh();
  CheckFeature<ZipEntry>(is, [](const ZipEntry& a, const ZipEntry& b) {
    return a.name == b.name && a.size == b.size && a.crc == b.crc;
  });
  fresh();
  CheckFeature<ConstantString>(is, [&](const ConstantString& a, const ConstantString& b) {
    return sameLists(a.strings, b.strings);
  });
  fresh();
  CheckFeature<ApkVersion>(is, [&](const ApkVersion& a, const ApkVersion& b) {
    // Lows and highs are separate lists, so both have to match.
    return sameLists(a.lows, b.lows) && sameLists(a.highs, b.highs);
  });
  fresh();
  CheckFeature<MinClassSuffix>(is, [&](const MinClassSuffix& a, const MinClassSuffix& b) {
    return a.minCount == b.minCount && sameLists(a.suffixes, b.suffixes);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  // Runs before the map decode, so the record readers see the raw bytes even when the input is no
  // attribute map and the function returns early.
  ReadEveryRecord(bytes, size);

  UniAttribute attribute;
  if (!Attempt([&] { attribute.decode(bytes, size); })) return 0;

  // A decoded map encodes to bytes that decode to the same entries.
  std::vector<char> encoded;
  Check(Attempt([&] { encoded = attribute.encode(); }));
  UniAttribute again;
  Check(Attempt([&] { again.decode(encoded); }));
  // Compares entries and not bytes, so input that spells the same map differently from the writer
  // still passes.
  Check(again.entries() == attribute.entries());

  // The stream reads straight from each stored value, so attribute must stay unchanged during this
  // loop.
  for (const auto& entry : attribute.entries()) ReadEveryRecord(entry.second.data(), entry.second.size());
  return 0;
}
