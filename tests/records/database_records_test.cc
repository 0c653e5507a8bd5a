/*
 * Pins the byte format of malware records and of the feature blobs inside them, along with the
 * numeric codes that identify feature kinds. Records travel as a list at tag 0 through
 * ZelOutputStream and ZelInputStream, or inside a MalwareData stored in a UniAttribute. A feature
 * struct is first encoded to its own blob under the key "ft", and those bytes become the payload
 * of a FeatureItem. Round trips show that writer and reader agree, while literal hex dumps fix the
 * layout itself, so a matching change to both sides is still caught. Failures are compared by
 * their full exception text.
 */
#include "records/database_records.h"

#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "codec/uni_attribute.h"
#include "tests/codec/codec_test_util.h"

namespace {

using codec_test::Bytes;
using codec_test::HexOf;
using codec_test::Thrown;
using namespace oru;

// Writes the list at tag 0, where ReadRecords expects it. The bytes are copied out because the
// stream's buffer must not be used after the stream is gone.
std::vector<char> WriteRecords(const std::vector<MalwareRecord>& records) {
  ZelOutputStream os;
  os.write(records, 0);
  return std::vector<char>(os.data(), os.data() + os.len());
}

// Returns the text of the exception, or "no exception". The vector is both input and output: what
// it holds beforehand is read over, which AbsentListsKeepTheirContent depends on.
std::string ReadRecords(const std::vector<char>& bytes, std::vector<MalwareRecord>& records) {
  ZelInputStream is(bytes.data(), bytes.size());
  return Thrown([&] { is.read(records, 0, true); });
}

// An update code is the kind's code plus 0x4000: 1001 is 0x3E9, which gives 0x43E9 or 17385. Both
// number ranges are contiguous, so the first and last constants bound them.
TEST(DatabaseRecords, KindAndUpdateCodes) {
  const struct {
    FeatureKind kind;
    int32_t code;
    int32_t update;
    const char* name;
  } cases[] = {
      {FeatureKind::PackageName, 1001, 0x43E9, "PackageName"},
      {FeatureKind::CertMd5, 1002, 0x43EA, "CertMd5"},
      {FeatureKind::ApkSize, 1003, 0x43EB, "ApkSize"},
      {FeatureKind::ClassPrefix, 1004, 0x43EC, "ClassPrefix"},
      {FeatureKind::ClassSuffix, 1005, 0x43ED, "ClassSuffix"},
      {FeatureKind::ZipEntry, 1006, 0x43EE, "ZipEntry"},
      {FeatureKind::ConstantString, 1007, 0x43EF, "ConstantString"},
      {FeatureKind::ApkVersion, 1008, 0x43F0, "ApkVersion"},
      {FeatureKind::MinClassSuffix, 1009, 0x43F1, "MinClassSuffix"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int32_t>(c.kind), c.code);
    EXPECT_EQ(FeatureUpdateCode(c.kind), c.update);
    EXPECT_TRUE(IsFeatureKind(c.code));
    EXPECT_STREQ(FeatureKindName(c.code), c.name);
  }
  // Ties the table to the declared number of kinds, so that adding a kind without a row here
  // fails.
  EXPECT_EQ(kFeatureKindCount, std::size(cases));
  EXPECT_FALSE(IsFeatureKind(1000));
  EXPECT_FALSE(IsFeatureKind(1010));
  EXPECT_EQ(kFirstFeatureUpdateCode, 17385);
  EXPECT_EQ(kLastFeatureUpdateCode, 17393);
}

// The dispatch visits the struct of a kind once, and nothing for a code that
// is no kind (the update codes included).
TEST(DatabaseRecords, VisitFeatureKindByCode) {
  const struct {
    int32_t code;
    bool visited;
    const char* structName;
  } cases[] = {
      {1001, true, "PackageName"}, {1006, true, "ZipEntry"}, {1009, true, "MinClassSuffix"},
      {1000, false, nullptr},      {1010, false, nullptr},   {0, false, nullptr},
      {0x43E9, false, nullptr},    {-1001, false, nullptr},
  };
  for (const auto& c : cases) {
    int calls = 0;
    const char* seen = nullptr;
    // The visitor receives a tag object whose nested type is the feature struct, so no feature is
    // constructed. The lambda must compile for every kind, not just the three that it names.
    const bool visited = VisitFeatureKind(c.code, [&](auto type) {
      using Feature = typename decltype(type)::type;
      ++calls;
      if (std::is_same_v<Feature, PackageName>) seen = "PackageName";
      if (std::is_same_v<Feature, ZipEntry>) seen = "ZipEntry";
      if (std::is_same_v<Feature, MinClassSuffix>) seen = "MinClassSuffix";
    });
    EXPECT_EQ(visited, c.visited) << c.code;
    EXPECT_EQ(calls, c.visited ? 1 : 0) << c.code;
    if (c.visited) {
      EXPECT_STREQ(seen, c.structName) << c.code;
    }
    // The name lookup and the dispatch must accept the same codes.
    EXPECT_EQ(FeatureKindName(c.code) != nullptr, c.visited) << c.code;
  }
}

// Every combination of empty and non-empty strings and lists survives the
// record-list writer and reader.
TEST(DatabaseRecords, RecordListRoundTripsEveryEmptyNonEmptyCombination) {
  std::vector<MalwareRecord> records;
  // Each of the eight bits of mask decides whether one string or list is filled, so 256 records
  // cover all the combinations. The numbers vary along with it to reach different encoded widths.
  for (int mask = 0; mask < 256; ++mask) {
    MalwareRecord r;
    // Runs from -128 to 127, the whole range of a one-byte integer, including the zero that has an
    // encoding of its own.
    r.id = mask - 128;
    r.value1 = mask * 1000;
    r.recordType = mask % 4;
    r.value3 = -mask;
    r.value4 = mask << 20;
    r.priority = mask * 3;
    r.value11 = 11;
    // One below the smallest 16-bit value, so it needs the 32-bit form.
    r.value12 = -32769;
    r.value13 = 13;
    r.value14 = INT32_MIN;
    r.value18 = INT32_MAX;
    if (mask & 1) r.text5 = "text5";
    // 300 bytes do not fit a one-byte string length, so the longer string form is exercised.
    if (mask & 2) r.text6 = std::string(300, '6');
    // The explicit length keeps the leading zero byte; without it the string would be empty.
    if (mask & 4) r.text8 = std::string("\0eight", 6);
    if (mask & 8) r.text10 = "ten";
    // Codes 0 and 2000 are no feature kinds, yet they must survive: the list reader passes unknown
    // kinds and their blobs through unchecked.
    if (mask & 16) r.features = {FeatureItem{1001, {1, 2, 3}}, FeatureItem{0, {}}, FeatureItem{2000, std::vector<char>(300, 'b')}};
    if (mask & 32) r.texts15 = {"a", "", std::string(256, 'c')};
    if (mask & 64) r.texts16 = {"x"};
    if (mask & 128) r.values17 = {0, -1, 1 << 30};
    records.push_back(r);
  }
  std::vector<MalwareRecord> back;
  ASSERT_EQ(ReadRecords(WriteRecords(records), back), "no exception");
  ASSERT_EQ(back.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) EXPECT_TRUE(back[i] == records[i]) << "mask " << i;
}

// In a header byte the high half is the tag and the low half the type, so 1C is a zero at tag 1.
// From tag 15 on, the high half is F and the tag follows in its own byte: FC 12 is a zero at tag
// 18. In the feature item, 01 03 EB is the 16-bit value 1003 at tag 0, and 1D 00 00 01 7F is a
// byte list of length 1 at tag 1. Empty fields are written too, not left out.
TEST(DatabaseRecords, RecordBytes) {
  MalwareRecord r;
  r.id = 1;
  r.features = {FeatureItem{1003, {'\x7f'}}};
  r.values17 = {5};
  EXPECT_EQ(HexOf(WriteRecords({r})),
            "09 00 01 "                      // List at tag 0, one record
            "0A 00 01 1C 2C 3C 4C 56 00 66 00 "  // tags 0 to 6
            "79 00 01 0A 01 03 EB 1D 00 00 01 7F 0B "  // tag 7: one FeatureItem
            "86 00 9C A6 00 BC CC DC EC "    // tags 8 to 14
            "F9 0F 0C F9 10 0C F9 11 00 01 00 05 FC 12 "  // tags 15 to 18
            "0B");
}

// The fixed part of a record: tags 0 to 6 (id 2) and tag 7 with no feature.
const char kRecordHead[] = "0A 00 02 1C 2C 3C 4C 56 00 66 00 79 0C ";

TEST(DatabaseRecords, RecordReading) {
  // Held as a std::string so that the rows can append to it with +.
  const std::string head = kRecordHead;
  struct {
    const char* name;
    std::string element;
    const char* expected;
  } cases[] = {
      {"tags 8 to 18 absent", head + "0B", "no exception"},
      {"tags 19 and above ignored", head + "F0 13 05 F6 20 01 78 F9 FF 0C 0B", "no exception"},
      {"tag 7 missing", "0A 00 02 1C 2C 3C 4C 56 00 66 00 0B", "ZelDecodeRequireNotExist: require field not exist, tag: 7"},
      {"element not a struct", "00 05", "ZelDecodeMismatch: read 'struct' type mismatch, tag: 0, get type: 0."},
      {"StructEnd missing", head, "ZelDecodeException: buffer overflow when peekBuf, over 16."},
  };
  for (const auto& c : cases) {
    std::vector<MalwareRecord> records;
    // The prefix is the list header with a count of 1. It adds 3 bytes to the 13 of the head,
    // hence the 16 in the message for the missing StructEnd.
    std::string thrown = ReadRecords(Bytes("09 00 01 " + c.element), records);
    EXPECT_EQ(thrown, c.expected) << c.name;
    if (thrown == "no exception") {
      // Everything but the id must equal a default-constructed record, which shows that absent and
      // ignored tags leave no trace.
      MalwareRecord expected;
      expected.id = 2;
      EXPECT_TRUE(records.at(0) == expected) << c.name;
    }
  }
}

// Lists of a record are not reset: absent optional lists keep the content of
// the element that was read over; required tag 7 is always replaced.
TEST(DatabaseRecords, AbsentListsKeepTheirContent) {
  // Two elements are supplied for a list of one: the first is read over in place and the second
  // has to disappear.
  std::vector<MalwareRecord> records(2);
  records[0].texts15 = {"kept"};
  records[0].values17 = {7};
  records[0].features = {FeatureItem{1001, {}}};
  records[0].text8 = "reset";
  records[0].priority = 9;
  ASSERT_EQ(ReadRecords(Bytes(std::string("09 00 01 ") + kRecordHead + "0B"), records), "no exception");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].texts15, std::vector<std::string>{"kept"});
  EXPECT_EQ(records[0].values17, std::vector<int32_t>{7});
  EXPECT_TRUE(records[0].features.empty());
  // Scalars and strings differ from lists here: when absent they return to their defaults, so the
  // earlier "reset" and 9 must be gone.
  EXPECT_EQ(records[0].text8, "");
  EXPECT_EQ(records[0].priority, 0);
}

TEST(DatabaseRecords, HostileCountsFailWithoutSizingTheList) {
  std::vector<MalwareRecord> records;
  // The count is INT32_MAX, but the input ends right after the first struct opens. The error must
  // come from that struct's missing tag 0, not from allocating two billion records up front.
  EXPECT_EQ(ReadRecords(Bytes("09 02 7F FF FF FF 0A"), records),
            "ZelDecodeRequireNotExist: require field not exist, tag: 0");
  EXPECT_TRUE(records.empty());
  // The count byte FF is a signed one-byte integer, so it reads as -1.
  EXPECT_EQ(ReadRecords(Bytes("09 00 FF"), records), "ZelDecodeInvalidValue: invalid size, tag: 0, type: 9, size: -1");
  // A feature blob declaring more bytes than there are.
  EXPECT_EQ(ReadRecords(Bytes(std::string("09 00 01 0A 00 02 1C 2C 3C 4C 56 00 66 00 79 00 01 0A 0C 1D 00 02 7F FF FF FF")),
                        records),
            "ZelDecodeException: buffer overflow when skip, over 26.");
}

TEST(DatabaseRecords, MalwareDataUnderZkf) {
  MalwareData data;
  data.records.resize(2);
  data.records[0].id = 5;
  data.records[1].id = -5;
  // Two layers of encoding are at work: the ZipEntry becomes a blob with its own "ft" map, and
  // that blob is carried as opaque bytes in the record. The item's kind 1006 is what tells a
  // reader which struct to decode.
  data.records[1].features = {FeatureItem{1006, EncodeFeatureBlob(ZipEntry{"classes.dex", -1, "*"})}};
  UniAttribute out;
  out.put(kMalwareDataKey, data);
  std::vector<char> bytes = out.encode();
  UniAttribute in;
  in.decode(bytes);
  MalwareData back;
  in.get(kMalwareDataKey, back);
  ASSERT_EQ(back.records.size(), 2u);
  EXPECT_TRUE(back.records[0] == data.records[0]);
  EXPECT_TRUE(back.records[1] == data.records[1]);
  EXPECT_EQ(Thrown([&] { in.get("ft", back); }), "runtime_error: UniAttribute not found key:ft");
}

// Each blob starts with a map of one pair: 08 00 01, the key 06 02 66 74 ("ft"), and a byte list
// holding the struct. The list length covers the struct's start and end markers: for PackageName
// it is 08, counting from 0A to 0B. In the last case the empty highs list still appears, as 19 0C.
TEST(DatabaseRecords, FeatureBlobBytes) {
  EXPECT_EQ(HexOf(EncodeFeatureBlob(PackageName{{"a"}})), "08 00 01 06 02 66 74 1D 00 00 08 0A 09 00 01 06 01 61 0B");
  const std::string zip = HexOf(EncodeFeatureBlob(ZipEntry{"classes.dex", -1, "*"}));
  EXPECT_EQ(zip,
            "08 00 01 06 02 66 74 1D 00 00 14 0A 06 0B 63 6C 61 73 73 65 73 2E 64 65 78 10 FF 26 01 2A 0B");
  EXPECT_EQ(HexOf(EncodeFeatureBlob(MinClassSuffix{2, {"Foo"}})),
            "08 00 01 06 02 66 74 1D 00 00 0C 0A 00 02 19 00 01 06 03 46 6F 6F 0B");
  EXPECT_EQ(HexOf(EncodeFeatureBlob(ApkVersion{{100}, {}})),
            "08 00 01 06 02 66 74 1D 00 00 09 0A 09 00 01 00 64 19 0C 0B");
}

// Encodes a feature and decodes it into a default-constructed one, so a field that the codec
// misses comes back as its default instead of the original value.
template <typename F>
F BlobRoundTrip(const F& feature) {
  F back;
  DecodeFeatureBlob(EncodeFeatureBlob(feature), back);
  return back;
}

TEST(DatabaseRecords, FeatureStructsRoundTrip) {
  // Covers the empty string, a length beyond one byte, and bytes that a text-based copy would cut
  // off or alter.
  const std::vector<std::string> strings = {"", "Lcom/a/", std::string(300, 's'), std::string("\0\x80", 2)};
  // 127 is the last value that fits the one-byte form and 128 the first that does not.
  const std::vector<int32_t> ints = {0, -1, 127, 128, INT32_MIN, INT32_MAX};
  EXPECT_EQ(BlobRoundTrip(PackageName{strings}).names, strings);
  EXPECT_EQ(BlobRoundTrip(CertMd5{strings}).md5s, strings);
  EXPECT_EQ(BlobRoundTrip(ApkSize{ints}).sizes, ints);
  EXPECT_EQ(BlobRoundTrip(ClassPrefix{strings}).prefixes, strings);
  EXPECT_EQ(BlobRoundTrip(ClassSuffix{strings}).suffixes, strings);
  EXPECT_EQ(BlobRoundTrip(ConstantString{strings}).strings, strings);
  EXPECT_TRUE(BlobRoundTrip(ConstantString{}).strings.empty());
  ApkVersion v = BlobRoundTrip(ApkVersion{ints, {1, 2}});
  EXPECT_EQ(v.lows, ints);
  EXPECT_EQ(v.highs, (std::vector<int32_t>{1, 2}));
  MinClassSuffix m = BlobRoundTrip(MinClassSuffix{-3, strings});
  EXPECT_EQ(m.minCount, -3);
  EXPECT_EQ(m.suffixes, strings);
  for (const ZipEntry& z : {ZipEntry{"classes.dex", -1, "*"}, ZipEntry{"lib/x.so", 1024, "1a2b3c"}, ZipEntry{}}) {
    ZipEntry back = BlobRoundTrip(z);
    EXPECT_EQ(back.name, z.name);
    EXPECT_EQ(back.size, z.size);
    EXPECT_EQ(back.crc, z.crc);
  }
}

TEST(DatabaseRecords, FeatureStructReading) {
  struct {
    const char* name;
    const char* value;  // the value under "ft"
    const char* expected;
  } cases[] = {
      {"ZipEntry with only tag 0", "0A 06 01 61 0B", "a/0/"},
      {"ZipEntry without name", "0A 10 FF 0B", "ZelDecodeRequireNotExist: require field not exist, tag: 0"},
      {"ZipEntry size as Int64", "0A 06 01 61 13 00 00 00 00 00 00 00 01 0B",
       "ZelDecodeMismatch: read 'Int32' type mismatch, tag: 1, get type: 3."},
      {"ZipEntry at tag 1", "1A 06 01 61 0B", "ZelDecodeRequireNotExist: require field not exist, tag: 0"},
  };
  for (const auto& c : cases) {
    std::vector<char> value = Bytes(c.value);
    ZelOutputStream os;
    // Builds the "ft" envelope by hand, because EncodeFeatureBlob could not produce the malformed
    // structs of the table.
    os.write(std::map<std::string, std::vector<char>>{{kFeatureBlobKey, value}}, 0);
    // The old values make a reset visible: with only tag 0 present the result is "a/0/", so size
    // and crc went back to their defaults instead of staying 5 and "old".
    ZipEntry z{"old", 5, "old"};
    std::string thrown = Thrown([&] { DecodeFeatureBlob(std::vector<char>(os.data(), os.data() + os.len()), z); });
    // Joins the three fields, or takes the exception text, so that one string per row covers
    // success and failure.
    EXPECT_EQ(thrown == "no exception" ? z.name + "/" + std::to_string(z.size) + "/" + z.crc : thrown, c.expected)
        << c.name;
  }
  // A required list of a feature struct that is missing.
  MinClassSuffix m;
  ZelOutputStream os;
  os.write(std::map<std::string, std::vector<char>>{{kFeatureBlobKey, Bytes("0A 00 02 0B")}}, 0);
  EXPECT_EQ(Thrown([&] { DecodeFeatureBlob(std::vector<char>(os.data(), os.data() + os.len()), m); }),
            "ZelDecodeRequireNotExist: require field not exist, tag: 1");
  // Decoding is not all or nothing: tag 0 was already stored when the missing tag 1 threw. A
  // caller must not use the target after an exception.
  EXPECT_EQ(m.minCount, 2);
  // A blob without "ft".
  PackageName p;
  // 08 0C is a valid map with no entries, so the failure comes from the key lookup and not from
  // the parser.
  EXPECT_EQ(Thrown([&] { DecodeFeatureBlob(Bytes("08 0C"), p); }), "runtime_error: UniAttribute not found key:ft");
}

}  // namespace
