/*
 * Checks how the exchange records are turned into tagged bytes and back. Round trips go through
 * AsStruct and FromStruct, whose WriteAny and ReadAny overloads pair the library's code for one
 * direction with a test mirror for the other; ApkKey uses the library both ways. Because a round
 * trip cannot notice a mistake made alike on both sides, further tests compare written bytes with
 * literal hex and feed hand-written hex to the readers. Those reading tests capture the exception
 * text and look at the record afterwards, which also pins down which fields are reset, kept or
 * defaulted.
 */
#include "records/exchange_records.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "codec/uni_attribute.h"
#include "tests/codec/codec_test_util.h"
#include "tests/records/record_test_io.h"

namespace {

using codec_test::Bytes;
using codec_test::HexOf;
using codec_test::Thrown;
using namespace oru;
using records_test::ReadFields;
using records_test::Same;
using records_test::WriteFields;

// The library's writer where it has one, the test mirror otherwise.
void WriteAny(ZelOutputStream& os, const ApkKey& r) { r.writeTo(os); }
void WriteAny(ZelOutputStream& os, const VelScanResult& r) { r.writeTo(os); }
void WriteAny(ZelOutputStream& os, const VirusClientInfo& r) { r.writeTo(os); }
void WriteAny(ZelOutputStream& os, const RspFeatureCheck& r) { r.writeTo(os); }
void WriteAny(ZelOutputStream& os, const VirusServerInfo& r) { WriteFields(os, r); }
void WriteAny(ZelOutputStream& os, const VirusInfo& r) { WriteFields(os, r); }
void WriteAny(ZelOutputStream& os, const ReqFeatureCheck& r) { WriteFields(os, r); }

// The library's reader where it has one, the test mirror otherwise.
void ReadAny(ZelInputStream& is, ApkKey& r) { r.readFrom(is); }
void ReadAny(ZelInputStream& is, VirusServerInfo& r) { r.readFrom(is); }
void ReadAny(ZelInputStream& is, VirusInfo& r) { r.readFrom(is); }
void ReadAny(ZelInputStream& is, ReqFeatureCheck& r) { r.readFrom(is); }
void ReadAny(ZelInputStream& is, VelScanResult& r) { ReadFields(is, r); }
void ReadAny(ZelInputStream& is, VirusClientInfo& r) { ReadFields(is, r); }
void ReadAny(ZelInputStream& is, RspFeatureCheck& r) { ReadFields(is, r); }

// Puts a struct head and end at tag 0 around the fields, because WriteAny writes the fields alone.
// The WriteAny overloads must be declared above this template: the record types belong to oru, so
// argument-dependent lookup would not find overloads added to this namespace further down.
template <typename R>
std::vector<char> AsStruct(const R& r) {
  ZelOutputStream os;
  os.writeHead(kZelStructBegin, 0);
  WriteAny(os, r);
  os.writeHead(kZelStructEnd, 0);
  return std::vector<char>(os.data(), os.data() + os.len());
}

template <typename R>
R FromStruct(const std::vector<char>& bytes) {
  ZelInputStream is(bytes.data(), bytes.size());
  R r;
  is.readStruct(0, true, [&] { ReadAny(is, r); });
  // The struct must use up the whole buffer, its end mark included; a comparison of fields alone
  // would not reveal bytes left over.
  EXPECT_EQ(is.cur(), bytes.size());
  return r;
}

// Each sample is encoded, decoded into a default-built record and compared field by field. A
// mismatch prints the sample's index and its bytes, so the failing field can be found in the hex.
template <typename R>
void ExpectRoundTrips(const std::vector<R>& samples) {
  for (size_t i = 0; i < samples.size(); ++i) {
    const std::vector<char> bytes = AsStruct(samples[i]);
    EXPECT_TRUE(Same(FromStruct<R>(bytes), samples[i])) << "sample " << i << ": " << HexOf(bytes);
  }
}

// 300 characters exceed 255, the most a one-byte length can state, so this text needs the wider
// length form.
const std::string kLong(300, 'L');
// The length 4 is passed explicitly, since construction from a plain C string would stop at the
// embedded zero after the first character.
const std::string kWithZero("a\0b\xff", 4);

ApkKey FullApkKey() {
  ApkKey k;
  k.packageName = "com.example.app";
  k.keyText1 = kWithZero;
  k.certMd5 = "0123456789ABCDEF0123456789ABCDEF";
  k.keyText3 = kLong;
  // The integers differ in width: 1234567 and 70000 need more than 16 bits, while -5 fits in one
  // signed byte.
  k.versionCode = 1234567;
  k.apkSize = -5;
  k.apkPath = "/data/app/x.apk";
  k.keyValue7 = 70000;
  return k;
}

TEST(ExchangeRecords, RoundTrips) {
  ExpectRoundTrips<ApkKey>({ApkKey(), FullApkKey()});

  VelScanResult full;
  full.apkKey = FullApkKey();
  full.recordType = 3;
  full.text8 = "t8";
  full.text6 = kLong;
  // -129 lies just outside the signed one-byte range, as 128 does below on the other side, and
  // -32769 lies just outside the two-byte range. A wrong limit when the writer picks a width would
  // change these values.
  full.value4 = -129;
  full.recordId = INT32_MAX;
  full.text5 = "Trojan";
  full.text10 = kWithZero;
  full.value11 = 128;
  full.value12 = -32769;
  full.dexDigests = "abc=;def=";
  full.matchedRecords = {MatchedRecordInfo(), MatchedRecordInfo{7, 2, -1, 300, {"x", ""}, {kLong}, "side"}};
  full.values17 = {0, -1, INT32_MIN};
  full.value18 = 18;
  ExpectRoundTrips<VelScanResult>({VelScanResult(), full});

  ExpectRoundTrips<VirusClientInfo>({VirusClientInfo(), VirusClientInfo{-1, 4, 2}, VirusClientInfo{INT32_MIN, 0, 2}});

  RspFeatureCheck rsp;
  // The three keys cover a list with an empty second item, an empty list, and an item whose 300
  // bytes need a two-byte length.
  rsp.results = {{12, {{'\x01', '\x02'}, {}}}, {20, {}}, {40, {std::vector<char>(300, '\x7f')}}};
  rsp.manifestDigestCount = 70000;
  rsp.resultCode = -1102;
  ExpectRoundTrips<RspFeatureCheck>({RspFeatureCheck(), rsp});

  VirusServerInfo server;
  server.serverText0 = kLong;
  server.serverFlag1 = false;
  server.serverValue2 = -1;
  server.dataVersion = 20261227;
  server.serverText4 = "4";
  server.serverText5 = kWithZero;
  server.serverText6 = "6";
  // A written 0 has to come back as 0, not as the 2 that the reader supplies when tag 7 is absent.
  server.serverValue7 = 0;
  ExpectRoundTrips<VirusServerInfo>({VirusServerInfo(), server});

  VirusInfo info;
  info.id = 42;
  info.text5 = "name";
  info.value3 = 3;
  info.infoByte3 = '\xff';
  info.text6 = kLong;
  // 17385 needs two bytes, -1 fits in one and must keep its sign, and 32767 is the largest 16-bit
  // value.
  info.features = {VirusFeature{17385, "com.a|com.b"}, VirusFeature{-1, ""}, VirusFeature{32767, kWithZero}};
  info.recordType = 6;
  info.value4 = 7;
  info.text8 = "eight";
  info.operation = 1;
  info.value1 = 10;
  info.priority = 11;
  info.infoValue12 = 12;
  info.text10 = "ten";
  info.infoValue14 = 14;
  info.value11 = 15;
  // The 64-bit extremes use all eight bytes. The floats have exact binary forms and travel as raw
  // bits, so comparing them with == is sound.
  info.auxEntries = {VirusAuxEntry{INT64_MIN, -1.5f, "aux", 3}, VirusAuxEntry{INT64_MAX, 0.0f, "", 0}};
  info.value12 = 17;
  info.value13 = -18;
  info.value14 = 190000;
  info.texts15 = {"p", "q"};
  info.texts16 = {kLong};
  info.values17 = {1, 2, 3};
  info.value18 = 23;
  ExpectRoundTrips<VirusInfo>({VirusInfo(), info});

  ReqFeatureCheck req;
  req.apkPath = "/sdcard/a.apk";
  req.requestedKinds = {{12, 100}, {20, 5}, {40, -1}};
  req.simHashMinDigests = 3;
  req.maxManifestDigests = 1000;
  ExpectRoundTrips<ReqFeatureCheck>({ReqFeatureCheck(), req});
}

TEST(ExchangeRecords, WrittenBytes) {
  // A head byte holds the tag in its high half and the wire type in its low half. 0A opens the
  // struct, 0C and 1C are zeros at tags 0 and 1 without a payload, 20 02 is the one-byte value 2
  // at tag 2, and 0B closes the struct.
  EXPECT_EQ(HexOf(AsStruct(VirusClientInfo())), "0A 0C 1C 20 02 0B");
  // Only tag 0 is written for a default response: the empty map, the zero count and the zero code
  // are left out, not sent as zeros.
  EXPECT_EQ(HexOf(AsStruct(RspFeatureCheck())), "0A 00 02 0B");

  RspFeatureCheck badPath;
  badPath.resultCode = -11;
  EXPECT_EQ(HexOf(AsStruct(badPath)), "0A 00 02 30 F5 0B");

  RspFeatureCheck digests;
  digests.results[20] = {{'\xAB', '\xCD'}};
  digests.manifestDigestCount = 1;
  // 18 00 01 opens a map of one pair at tag 1, and 00 14 is its key 20. 19 00 01 is a list of one
  // item, and 0D 00 00 02 AB CD is that item as a raw run of two bytes. 20 01 is the digest count.
  EXPECT_EQ(HexOf(AsStruct(digests)), "0A 00 02 18 00 01 00 14 19 00 01 0D 00 00 02 AB CD 20 01 0B");

  // Unlike the response above, this record is written in full even when default. An empty text
  // costs two bytes, as in 26 00, a zero integer one, as in 1C, and an empty list two, as in C9
  // 0C. The inner 0A to 0B is the nested ApkKey.
  EXPECT_EQ(HexOf(AsStruct(VelScanResult())),
            "0A 0A 06 00 16 00 26 00 36 00 4C 5C 66 00 7C 0B 1C 26 00 36 00 4C 5C 66 00 76 00 8C 9C AC B6 00 C9 0C D9 "
            "0C EC 0B");

  // Through the attribute map, as the Java boundary hands it back.
  UniAttribute attribute;
  // The map value is the encoded struct as a byte run: 1D 00 00 08 announces eight bytes, which
  // are 0A 00 05 10 04 20 02 0B. The key 76 63 69 spells "vci".
  attribute.put(kVirusClientInfoKey, VirusClientInfo{5, 4, 2});
  EXPECT_EQ(HexOf(attribute.encode()), "08 00 01 06 03 76 63 69 1D 00 00 08 0A 00 05 10 04 20 02 0B");

  // Header values of 2^31 or more travel as negative int32.
  EXPECT_EQ(HexOf(AsStruct(VirusClientInfo{static_cast<int32_t>(0x80000000u), 0, 2})),
            "0A 02 80 00 00 00 1C 20 02 0B");
}

// A matched record inside a result: every field, the string lists included.
TEST(ExchangeRecords, MatchedRecordBytes) {
  VelScanResult r;
  r.matchedRecords = {MatchedRecordInfo{1, 2, 0, 0, {"a"}, {}, "s"}};
  const std::string hex = HexOf(AsStruct(r));
  // Searching for a part of the text avoids repeating the fields before it. The part runs from C9
  // 00 01, the one-element list at tag 12, to D9 0C, the empty list at tag 13, so nothing can slip
  // in between the two.
  EXPECT_NE(hex.find("C9 00 01 0A 00 01 10 02 2C 3C 49 00 01 06 01 61 59 0C 66 01 73 0B D9 0C"), std::string::npos)
      << hex;
}

// Decodes one struct at tag 0 into the caller's record and returns the exception text or "no
// exception". The record is taken by reference so that its partly filled state can be examined
// after a failure.
template <typename R>
std::string ReadText(const char* hex, R& r) {
  std::vector<char> b = Bytes(hex);
  ZelInputStream is(b.data(), b.size());
  return Thrown([&] { is.read(r, 0, true); });
}

TEST(ExchangeRecords, ApkKeyReading) {
  ApkKey k;
  // Tags 6 and 7 are absent, which is allowed, and 96 01 7A is a text at the unknown tag 9 that
  // the reader has to pass over.
  EXPECT_EQ(ReadText("0A 06 01 61 16 00 26 01 43 36 00 40 05 50 06 96 01 7A 0B", k), "no exception");
  EXPECT_EQ(k.packageName, "a");
  EXPECT_EQ(k.certMd5, "C");
  EXPECT_EQ(k.versionCode, 5);
  EXPECT_EQ(k.apkSize, 6);
  EXPECT_EQ(k.apkPath, "");
  EXPECT_EQ(k.keyValue7, 0);

  // Without tag 3.
  ApkKey partial;
  partial.keyValue7 = 9;
  EXPECT_EQ(ReadText("0A 06 01 61 16 00 26 00 40 05 50 06 0B", partial),
            "ZelDecodeRequireNotExist: require field not exist, tag: 3");
  // Reset before reading: fields not yet read are back at their defaults.
  EXPECT_EQ(partial.packageName, "a");
  // Reading stopped at tag 3, long before tag 7, so only the reset at the start can have turned
  // the 9 into 0.
  EXPECT_EQ(partial.keyValue7, 0);

  // Through the attribute map under "ak", as the host sends it.
  UniAttribute attribute;
  attribute.decode(Bytes("08 00 01 06 02 61 6B 1D 00 00 10 0A 06 01 62 16 00 26 00 36 00 4C 5C 66 01 2F 0B"));
  ApkKey fromMap;
  attribute.get(kApkKeyKey, fromMap);
  EXPECT_EQ(fromMap.packageName, "b");
  EXPECT_EQ(fromMap.apkPath, "/");
}

TEST(ExchangeRecords, VirusServerInfoReading) {
  // Covers the two special fields. The flag must be a one-byte value or zero, where anything but
  // zero means true, and tag 7 may be missing, in which case the value becomes 2.
  struct {
    const char* name;
    const char* hex;
    const char* expected;  // "flag/value7" or the exception
  } cases[] = {
      {"no tag 7, flag Zero", "0A 06 00 1C 2C 30 09 46 00 56 00 66 00 0B", "0/2"},
      {"flag Char 5, tag 7", "0A 06 00 10 05 2C 3C 46 00 56 00 66 00 70 03 0B", "1/3"},
      {"flag Char -1", "0A 06 00 10 FF 2C 3C 46 00 56 00 66 00 0B", "1/2"},
      {"flag missing", "0A 06 00 2C 3C 46 00 56 00 66 00 0B", "ZelDecodeRequireNotExist: require field not exist, tag: 1."},
      {"flag as Short", "0A 06 00 11 00 01 2C 3C 46 00 56 00 66 00 0B",
       "ZelDecodeMismatch: read 'Char' type mismatch, tag: 1, get type: 1."},
      {"dataVersion missing", "0A 06 00 1C 2C 46 00 56 00 66 00 0B",
       "ZelDecodeRequireNotExist: require field not exist, tag: 3"},
  };
  for (const auto& c : cases) {
    VirusServerInfo r;
    // 99 appears in no expected result, so a value left over from before the read would show up as
    // a failure.
    r.serverValue7 = 99;
    std::string thrown = ReadText(c.hex, r);
    std::string got = std::to_string(r.serverFlag1) + "/" + std::to_string(r.serverValue7);
    EXPECT_EQ(thrown == "no exception" ? got : thrown, c.expected) << c.name;
  }
}

TEST(ExchangeRecords, ReqFeatureCheckReading) {
  ReqFeatureCheck r;
  EXPECT_EQ(ReadText("0A 0B", r), "no exception");
  EXPECT_TRUE(Same(r, ReqFeatureCheck()));

  // Key 12 twice: the first value stays.
  EXPECT_EQ(ReadText("0A 06 01 70 18 00 02 00 0C 10 05 00 0C 10 06 20 02 30 03 0B", r), "no exception");
  EXPECT_EQ(r.apkPath, "p");
  EXPECT_EQ(r.requestedKinds, (std::map<int32_t, int32_t>{{12, 5}}));
  EXPECT_EQ(r.simHashMinDigests, 2);
  EXPECT_EQ(r.maxManifestDigests, 3);

  // The map is not reset: absent, it keeps what it held; scalars are reset.
  EXPECT_EQ(ReadText("0A 20 07 0B", r), "no exception");
  EXPECT_EQ(r.requestedKinds, (std::map<int32_t, int32_t>{{12, 5}}));
  EXPECT_EQ(r.apkPath, "");
  EXPECT_EQ(r.maxManifestDigests, 0);

  // A negative count fails before the map is changed.
  EXPECT_EQ(ReadText("0A 18 00 FF 0B", r), "ZelDecodeInvalidValue: invalid map, tag: 1, size: -1");
  EXPECT_EQ(r.requestedKinds.size(), 1u);
  EXPECT_EQ(ReadText("0A 19 0C 0B", r), "ZelDecodeMismatch: read 'map' type mismatch, tag: 1, get type: 9.");
  EXPECT_EQ(ReadText("0A 18 00 01 06 00 10 01 0B", r),
            "ZelDecodeMismatch: read 'Int32' type mismatch, tag: 0, get type: 6.");
}

// Places the raw list bytes under the list's key in a hand-built attribute map, because the bytes
// may be malformed and so cannot come from encoding real records. Only the get call is captured;
// an exception from decode would fail the test directly.
std::string ReadInfoList(const std::string& listHex, std::vector<VirusInfo>& list) {
  std::vector<char> b = Bytes(listHex);
  UniAttribute attribute;
  ZelOutputStream os;
  os.write(std::map<std::string, std::vector<char>>{{kVirusInfoListKey, b}}, 0);
  attribute.decode(os.data(), os.len());
  return Thrown([&] { attribute.get(kVirusInfoListKey, list); });
}

// The fixed part of a VirusInfo: tags 0 to 5 with an empty feature list.
const char kInfoHead[] = "0A 00 01 16 00 2C 3C 46 00 59 0C ";

TEST(ExchangeRecords, VirusInfoListReading) {
  // Starting with three elements shows that a list of size zero empties the vector.
  std::vector<VirusInfo> list(3);
  EXPECT_EQ(ReadInfoList("09 0C", list), "no exception");
  EXPECT_TRUE(list.empty());

  EXPECT_EQ(ReadInfoList("09 00 FF", list), "ZelDecodeInvalidValue: invalid size, tag: 0, type: 9, size: -1");
  EXPECT_EQ(ReadInfoList("0A 0B", list), "ZelDecodeMismatch: read 'vector' type mismatch, tag: 0, get type: 10.");

  // Without tags 6 to 23 the operation is 0.
  EXPECT_EQ(ReadInfoList(std::string("09 00 01 ") + kInfoHead + "0B", list), "no exception");
  // The following lines index element 0, so the test has to stop here if the list has another
  // size.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, 1);
  EXPECT_EQ(list[0].operation, 0);

  // Lists that are absent keep what an existing element held; scalars reset.
  // (operation comes with an escaped head although its tag is below 15.)
  list[0].texts15 = {"keep"};
  list[0].auxEntries = {VirusAuxEntry{1, 1.0f, "a", 1}};
  list[0].value18 = 5;
  EXPECT_EQ(ReadInfoList(std::string("09 00 01 ") + kInfoHead + "F0 09 01 F9 14 00 01 06 01 6E 0B", list),
            "no exception");
  // F0 announces that the tag follows in the next byte, so F0 09 01 is the value 1 at tag 9. F9 14
  // is a list at tag 20, whose single text "n" replaces "keep" and is not appended to it.
  EXPECT_EQ(list[0].operation, 1);
  EXPECT_EQ(list[0].texts15, std::vector<std::string>{"n"});
  EXPECT_EQ(list[0].auxEntries.size(), 1u);
  EXPECT_EQ(list[0].value18, 0);

  // Two-byte heads for tags above 14: value18 at tag 23.
  EXPECT_EQ(ReadInfoList(std::string("09 00 01 ") + kInfoHead + "F0 17 09 0B", list), "no exception");
  EXPECT_EQ(list[0].value18, 9);

  // 2C is followed directly by 46, so tag 3 is missing. The full stop ending the text belongs to
  // the one-byte fields; the same error for a text, an integer or a list has none.
  EXPECT_EQ(ReadInfoList("09 00 01 0A 00 01 16 00 2C 46 00 59 0C 0B", list),
            "ZelDecodeRequireNotExist: require field not exist, tag: 3.");
}

TEST(ExchangeRecords, VirusFeatureAndAuxEntryReading) {
  // A kind may arrive in two bytes, one byte or as zero: 01 43 E9 is 0x43E9, which is 17385, and
  // 00 FF extends its sign to -1. The four-byte form is refused although the value would fit, and
  // a double is not accepted for a float.
  struct {
    const char* name;
    const char* features;  // the list at tag 5
    const char* aux;       // the list at tag 16, or ""
    const char* expected;
  } cases[] = {
      {"kind as Short", "59 00 01 0A 01 43 E9 16 00 0B", "", "17385"},
      {"kind as Char", "59 00 01 0A 00 FF 16 00 0B", "", "-1"},
      {"kind as Zero", "59 00 01 0A 0C 16 00 0B", "", "0"},
      {"kind as Int32", "59 00 01 0A 02 00 00 43 E9 16 00 0B", "",
       "ZelDecodeMismatch: read 'Short' type mismatch, tag: 0, get type: 2."},
      {"features missing", "", "", "ZelDecodeRequireNotExist: require field not exist, tag: 5"},
      {"float as Double", "59 0C", "F9 10 00 01 0A 0C 15 3F F0 00 00 00 00 00 00 26 00 0B",
       "ZelDecodeMismatch: read 'Float' type mismatch, tag: 1, get type: 5."},
      {"aux entry", "59 0C", "F9 10 00 01 0A 03 00 00 00 01 00 00 00 00 14 40 00 00 00 26 01 78 0B", "aux"},
  };
  for (const auto& c : cases) {
    std::vector<VirusInfo> list;
    std::string hex = std::string("09 00 01 0A 00 01 16 00 2C 3C 46 00 ") + c.features + " " + c.aux + " 0B";
    std::string thrown = ReadInfoList(hex, list);
    std::string got;
    if (thrown == "no exception") {
      // Rows without an aux list report the first feature's kind; the others check the aux entry
      // in place and report a fixed word.
      if (std::string(c.aux).empty()) {
        got = std::to_string(list.at(0).features.at(0).kind);
      } else {
        const VirusAuxEntry& a = list.at(0).auxEntries.at(0);
        // 2 to the power 32 does not fit in 32 bits, so a reader that cut the value short would
        // yield 0.
        EXPECT_EQ(a.longValue, int64_t{1} << 32) << c.name;
        EXPECT_EQ(a.floatValue, 2.0f) << c.name;
        EXPECT_EQ(a.text, "x") << c.name;
        got = "aux";
      }
    }
    EXPECT_EQ(thrown == "no exception" ? got : thrown, c.expected) << c.name;
  }
}

}  // namespace
