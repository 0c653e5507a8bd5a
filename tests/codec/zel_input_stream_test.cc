#include "codec/zel_input_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "codec/zel_output_stream.h"
#include "tests/codec/codec_test_util.h"

namespace {

using codec_test::Bytes;
using codec_test::Thrown;
using oru::ZelHead;
using oru::ZelInputStream;

// A record of three int32 fields at tags 0, 1 and 2; tag 1's required flag is
// chosen per test.
struct ThreeInts {
  bool middleRequired = true;
  int32_t a = -1, b = -1, c = -1;
  void readFrom(ZelInputStream& is) {
    a = b = c = 0;
    is.read(a, 0, true);
    is.read(b, 1, middleRequired);
    is.read(c, 2, true);
  }
};

TEST(ZelInputStream, BoundsPrimitivesFailBeforeMoving) {
  std::vector<char> buf(10, 0);
  ZelInputStream is(buf.data(), buf.size());
  is.skip(8);
  char out[4];
  EXPECT_EQ(Thrown([&] { is.readBuf(out, 4); }), "ZelDecodeException: buffer overflow when skip, over 10.");
  EXPECT_EQ(is.cur(), 8u);
  EXPECT_EQ(Thrown([&] { is.skip(3); }), "ZelDecodeException: buffer overflow when skip, over 10.");
  EXPECT_EQ(Thrown([&] { is.skip(SIZE_MAX); }), "ZelDecodeException: buffer overflow when skip, over 10.");
  EXPECT_EQ(Thrown([&] { is.peekBuf(out, 1, 2); }), "ZelDecodeException: buffer overflow when peekBuf, over 10.");
  EXPECT_EQ(Thrown([&] { is.peekBuf(out, 1, SIZE_MAX); }),
            "ZelDecodeException: buffer overflow when peekBuf, over 10.");
  is.peekBuf(out, 1, 1);
  EXPECT_EQ(is.cur(), 8u);
  is.readBuf(out, 2);
  EXPECT_EQ(is.cur(), 10u);
}

TEST(ZelInputStream, HeadsDecodeTheEscapedTagByte) {
  struct {
    const char* hex;
    uint8_t type, tag;
    size_t size;
  } cases[] = {{"E2", 2, 14, 1}, {"F2 0F", 2, 15, 2}, {"F9 FF", 9, 255, 2}, {"F3 03", 3, 3, 2}, {"0B", 11, 0, 1}};
  for (const auto& c : cases) {
    std::vector<char> b = Bytes(c.hex);
    ZelInputStream is(b.data(), b.size());
    ZelHead head;
    is.readHead(head);
    EXPECT_EQ(head.type, c.type) << c.hex;
    EXPECT_EQ(head.tag, c.tag) << c.hex;
    EXPECT_EQ(is.cur(), c.size) << c.hex;
  }
  std::vector<char> cut = Bytes("F2");
  ZelInputStream is(cut.data(), cut.size());
  ZelHead head;
  EXPECT_EQ(Thrown([&] { is.readHead(head); }), "ZelDecodeException: buffer overflow when peekBuf, over 1.");
  EXPECT_EQ(is.cur(), 0u);
}

// One case per reader and wire type: the accepted forms, sign extension, and
// the exact mismatch and absence messages.
enum class Reader { kChar, kShort, kInt32, kInt64, kFloat, kString };

struct ScalarCase {
  const char* name;
  Reader reader;
  const char* hex;
  uint8_t tag;
  const char* expected;  // the value as text, or the exception
};

std::string ReadAsText(Reader reader, const std::vector<char>& bytes, uint8_t tag) {
  ZelInputStream is(bytes.data(), bytes.size());
  std::string result;
  std::string thrown = Thrown([&] {
    switch (reader) {
      case Reader::kChar: {
        char v = 'u';
        is.read(v, tag, true);
        // The Char field is a signed byte on the wire; whether `char` is signed
        // is the processor's choice (unsigned on ARM), so it is shown as int8_t.
        result = std::to_string(static_cast<int>(static_cast<int8_t>(v)));
        break;
      }
      case Reader::kShort: {
        int16_t v = 77;
        is.read(v, tag, true);
        result = std::to_string(v);
        break;
      }
      case Reader::kInt32: {
        int32_t v = 77;
        is.read(v, tag, true);
        result = std::to_string(v);
        break;
      }
      case Reader::kInt64: {
        int64_t v = 77;
        is.read(v, tag, true);
        result = std::to_string(v);
        break;
      }
      case Reader::kFloat: {
        float v = 77;
        is.read(v, tag, true);
        result = std::to_string(v);
        break;
      }
      case Reader::kString: {
        std::string v = "old";
        is.read(v, tag, true);
        result = "'" + v + "'";
        break;
      }
    }
  });
  return thrown == "no exception" ? result : thrown;
}

TEST(ZelInputStream, ScalarReadersAcceptTheirWireTypes) {
  const ScalarCase cases[] = {
      {"char from Char", Reader::kChar, "00 FE", 0, "-2"},
      {"char from Zero", Reader::kChar, "1C", 1, "0"},
      {"char from Short", Reader::kChar, "01 00 01", 0, "ZelDecodeMismatch: read 'Char' type mismatch, tag: 0, get type: 1."},
      {"char absent at 200", Reader::kChar, "", 200, "ZelDecodeRequireNotExist: require field not exist, tag: 200."},
      {"short from Char", Reader::kShort, "00 80", 0, "-128"},
      {"short from Short", Reader::kShort, "01 43 E9", 0, "17385"},
      {"short from Zero", Reader::kShort, "0C", 0, "0"},
      {"short from Int32", Reader::kShort, "02 00 00 43 E9", 0,
       "ZelDecodeMismatch: read 'Short' type mismatch, tag: 0, get type: 2."},
      {"int32 from Char", Reader::kInt32, "20 FF", 2, "-1"},
      {"int32 from Short", Reader::kInt32, "01 80 00", 0, "-32768"},
      {"int32 from Int32", Reader::kInt32, "F2 14 80 00 00 00", 20, "-2147483648"},
      {"int32 from Double", Reader::kInt32, "35 00 00 00 00 00 00 00 00", 3,
       "ZelDecodeMismatch: read 'Int32' type mismatch, tag: 3, get type: 5."},
      {"int32 from Int64", Reader::kInt32, "03 00 00 00 00 00 00 00 01", 0,
       "ZelDecodeMismatch: read 'Int32' type mismatch, tag: 0, get type: 3."},
      {"int32 absent at 200", Reader::kInt32, "", 200, "ZelDecodeRequireNotExist: require field not exist, tag: 200"},
      {"int32 payload cut", Reader::kInt32, "02 00 00", 0, "ZelDecodeException: buffer overflow when skip, over 3."},
      {"int64 from Char", Reader::kInt64, "00 80", 0, "-128"},
      {"int64 from Short", Reader::kInt64, "01 FF FE", 0, "-2"},
      {"int64 from Zero", Reader::kInt64, "0C", 0, "0"},
      {"int64 from Int64", Reader::kInt64, "03 FF FF FF FF FF FF FF FE", 0, "-2"},
      {"short from Int64", Reader::kShort, "03 00 00 00 00 00 00 00 01", 0,
       "ZelDecodeMismatch: read 'Short' type mismatch, tag: 0, get type: 3."},
      {"char from ByteList", Reader::kChar, "0D 00 0C", 0,
       "ZelDecodeMismatch: read 'Char' type mismatch, tag: 0, get type: 13."},
      {"int64 from Int32", Reader::kInt64, "02 80 00 00 00", 0, "-2147483648"},
      {"int64 from Float", Reader::kInt64, "04 00 00 00 00", 0,
       "ZelDecodeMismatch: read 'Int64' type mismatch, tag: 0, get type: 4."},
      {"float from Float", Reader::kFloat, "14 3F C0 00 00", 1, "1.500000"},
      {"float from Zero", Reader::kFloat, "1C", 1, "0.000000"},
      {"float from Double", Reader::kFloat, "15 3F F8 00 00 00 00 00 00", 1,
       "ZelDecodeMismatch: read 'Float' type mismatch, tag: 1, get type: 5."},
      {"string short", Reader::kString, "26 02 61 62", 2, "'ab'"},
      {"string long", Reader::kString, "07 00 00 00 02 61 62", 0, "'ab'"},
      {"string from Zero", Reader::kString, "0C", 0, "ZelDecodeMismatch: read 'string' type mismatch, tag: 0, get type: 12."},
      {"string all bits set", Reader::kString, "17 FF FF FF FF", 1,
       "ZelDecodeInvalidValue: invalid string size, tag: 1, size: -1"},
      {"string just over the limit", Reader::kString, "07 06 40 00 01", 0,
       "ZelDecodeInvalidValue: invalid string size, tag: 0, size: 104857601"},
      {"string longer than input", Reader::kString, "07 00 00 10 00 61", 0,
       "ZelDecodeException: buffer overflow when skip, over 6."},
      {"short string cut", Reader::kString, "06 05 61", 0, "ZelDecodeException: buffer overflow when skip, over 3."},
  };
  for (const ScalarCase& c : cases) EXPECT_EQ(ReadAsText(c.reader, Bytes(c.hex), c.tag), c.expected) << c.name;
}

TEST(ZelInputStream, FailedStringReadLeavesTheDestination) {
  std::vector<char> b = Bytes("07 00 00 10 00 61");
  ZelInputStream is(b.data(), b.size());
  std::string s = "kept";
  EXPECT_NE(Thrown([&] { is.read(s, 0, true); }), "no exception");
  EXPECT_EQ(s, "kept");
}

TEST(ZelInputStream, EmptyBufferRequiredFailsOptionalLeavesValue) {
  ZelInputStream is(nullptr, 0);
  int32_t i = 5;
  std::string s = "x";
  std::vector<std::string> v{"y"};
  std::vector<char> block{1};
  is.read(i, 0, false);
  is.read(s, 0, false);
  is.read(v, 0, false);
  is.read(block, 0, false);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(s, "x");
  EXPECT_EQ(v, std::vector<std::string>{"y"});
  EXPECT_EQ(block, std::vector<char>{1});
  EXPECT_EQ(Thrown([&] { is.read(v, 0, true); }), "ZelDecodeRequireNotExist: require field not exist, tag: 0");
  EXPECT_EQ(Thrown([&] { is.read(block, 3, true); }), "ZelDecodeRequireNotExist: require field not exist, tag: 3");
  char c = 0;
  EXPECT_EQ(Thrown([&] { is.read(c, 0, true); }), "ZelDecodeRequireNotExist: require field not exist, tag: 0.");
}

TEST(ZelInputStream, StructFieldsAreFoundInAscendingTagOrder) {
  // Tags 0, 2, 1: tag 1 comes after a higher tag, so it is absent, and it is
  // skipped at the end of the struct.
  std::vector<char> b = Bytes("0A 00 01 20 03 10 02 0B");
  {
    ZelInputStream is(b.data(), b.size());
    ThreeInts r;
    EXPECT_EQ(Thrown([&] { is.read(r, 0, true); }), "ZelDecodeRequireNotExist: require field not exist, tag: 1");
  }
  {
    ZelInputStream is(b.data(), b.size());
    ThreeInts r;
    r.middleRequired = false;
    is.read(r, 0, true);
    EXPECT_EQ(r.a, 1);
    EXPECT_EQ(r.b, 0);
    EXPECT_EQ(r.c, 3);
    EXPECT_EQ(is.cur(), b.size());
  }
  // Tags 0, 0, 1, 2: the second tag 0 is skipped when tag 1 is looked for;
  // an unknown tag 9 is skipped too; bytes after the StructEnd are ignored.
  std::vector<char> dup = Bytes("0A 00 01 00 07 10 02 20 03 96 02 68 69 0B 00 05");
  ZelInputStream is(dup.data(), dup.size());
  ThreeInts r;
  is.read(r, 0, true);
  EXPECT_EQ(r.a, 1);
  EXPECT_EQ(r.b, 2);
  EXPECT_EQ(r.c, 3);
  EXPECT_EQ(is.cur(), dup.size() - 2);
}

TEST(ZelInputStream, StructRuleErrors) {
  // Missing StructEnd: all fields are read, then the final skip runs out.
  std::vector<char> open = Bytes("0A 00 01 10 02 20 03");
  ZelInputStream is(open.data(), open.size());
  ThreeInts r;
  EXPECT_EQ(Thrown([&] { is.read(r, 0, true); }), "ZelDecodeException: buffer overflow when peekBuf, over 7.");
  EXPECT_EQ(r.c, 3);

  std::vector<char> notStruct = Bytes("09 0C");
  ZelInputStream is2(notStruct.data(), notStruct.size());
  EXPECT_EQ(Thrown([&] { is2.read(r, 0, true); }),
            "ZelDecodeMismatch: read 'struct' type mismatch, tag: 0, get type: 9.");

  // Absent and optional: the record is not touched, not even reset.
  std::vector<char> other = Bytes("1A 0B");
  ZelInputStream is3(other.data(), other.size());
  ThreeInts untouched;
  is3.read(untouched, 0, false);
  EXPECT_EQ(untouched.a, -1);
}

TEST(ZelInputStream, ListRule) {
  struct {
    const char* name;
    const char* hex;
    const char* expected;
  } cases[] = {
      {"two strings", "29 00 02 06 01 61 06 00", "a,,"},
      {"empty", "29 0C", ""},
      {"negative count", "29 00 FF", "ZelDecodeInvalidValue: invalid size, tag: 2, type: 9, size: -1"},
      {"not a list", "28 0C", "ZelDecodeMismatch: read 'vector' type mismatch, tag: 2, get type: 8."},
      {"count beyond the input", "29 02 7F FF FF FF 06 00",
       "ZelDecodeRequireNotExist: require field not exist, tag: 0"},
      {"element missing", "29 00 02 06 01 61", "ZelDecodeRequireNotExist: require field not exist, tag: 0"},
      {"count absent", "29", "ZelDecodeRequireNotExist: require field not exist, tag: 0"},
  };
  for (const auto& c : cases) {
    std::vector<char> b = Bytes(c.hex);
    ZelInputStream is(b.data(), b.size());
    std::vector<std::string> v{"old1", "old2", "old3"};
    std::string thrown = Thrown([&] { is.read(v, 2, true); });
    std::string got;
    for (const std::string& s : v) got += s + ",";
    EXPECT_EQ(thrown == "no exception" ? got : thrown, c.expected) << c.name;
  }
  // Integers, through the Int32 reader.
  std::vector<char> ints = Bytes("09 00 03 0C 00 FF 02 00 01 00 00");
  ZelInputStream is(ints.data(), ints.size());
  std::vector<int32_t> v;
  is.read(v, 0, true);
  EXPECT_EQ(v, (std::vector<int32_t>{0, -1, 65536}));
}

TEST(ZelInputStream, MapRuleKeepsTheFirstOfEqualKeys) {
  std::vector<char> b = Bytes("08 00 02 06 01 61 1D 00 00 01 0A 06 01 61 1D 00 00 01 0B");
  ZelInputStream is(b.data(), b.size());
  std::map<std::string, std::vector<char>> m{{"z", {}}};
  is.read(m, 0, true);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m["a"], std::vector<char>{0x0A});
  EXPECT_EQ(is.cur(), b.size());

  std::vector<char> neg = Bytes("08 00 FE");
  ZelInputStream is2(neg.data(), neg.size());
  EXPECT_EQ(Thrown([&] { is2.read(m, 0, true); }), "ZelDecodeInvalidValue: invalid map, tag: 0, size: -2");
  EXPECT_EQ(m.size(), 1u);  // a negative count changes nothing

  std::vector<char> notMap = Bytes("09 0C");
  ZelInputStream is3(notMap.data(), notMap.size());
  EXPECT_EQ(Thrown([&] { is3.read(m, 0, true); }), "ZelDecodeMismatch: read 'map' type mismatch, tag: 0, get type: 9.");

  std::map<int32_t, int32_t> ints;
  std::vector<char> intMap = Bytes("18 00 02 00 0C 10 05 00 0C 10 06");
  ZelInputStream is4(intMap.data(), intMap.size());
  is4.read(ints, 1, true);
  EXPECT_EQ(ints, (std::map<int32_t, int32_t>{{12, 5}}));
}

TEST(ZelInputStream, ByteBlockReader) {
  struct {
    const char* name;
    const char* hex;
    const char* expected;  // hex of the bytes, or the exception
  } cases[] = {
      {"ByteList", "1D 00 00 03 00 7F 80", "00 7F 80"},
      {"List of Char with Zero heads", "19 00 03 0C 00 7F 00 80", "00 7F 80"},
      {"empty ByteList", "1D 00 0C", ""},
      {"inner head not Char", "1D 02 00 01 00", "ZelDecodeMismatch: type mismatch, tag: 1, type: 13, 2"},
      {"negative ByteList count", "1D 00 00 FF", "ZelDecodeInvalidValue: invalid size, tag: 1, type: 13, 0, size: -1"},
      {"negative List count", "19 00 FF", "ZelDecodeInvalidValue: invalid size, tag: 1, type: 9, size: -1"},
      {"a Map", "18 0C", "ZelDecodeMismatch: type mismatch, tag: 1, type: 8"},
      {"ByteList count beyond the input", "1D 00 02 7F FF FF FF 00",
       "ZelDecodeException: buffer overflow when skip, over 8."},
      {"List count beyond the input", "19 02 7F FF FF FF 0C",
       "ZelDecodeRequireNotExist: require field not exist, tag: 0."},
      {"List element not a Char", "19 00 01 01 00 01",
       "ZelDecodeMismatch: read 'Char' type mismatch, tag: 0, get type: 1."},
  };
  for (const auto& c : cases) {
    std::vector<char> b = Bytes(c.hex);
    ZelInputStream is(b.data(), b.size());
    std::vector<char> v{9, 9, 9, 9, 9};
    std::string thrown = Thrown([&] { is.read(v, 1, true); });
    EXPECT_EQ(thrown == "no exception" ? codec_test::HexOf(v) : thrown, c.expected) << c.name;
  }
}

// skipField through skipToTag: a field at tag 0 of each type precedes an int32
// at tag 1, which must then be found (or not, when the skip fails).
TEST(ZelInputStream, SkipFieldByType) {
  struct {
    const char* name;
    const char* skipped;
    bool found;
  } cases[] = {
      {"Char", "00 01", true},
      {"Short", "01 00 01", true},
      {"Int32", "02 00 00 00 01", true},
      {"Float", "04 00 00 00 01", true},
      {"Int64", "03 00 00 00 00 00 00 00 01", true},
      {"Double", "05 00 00 00 00 00 00 00 01", true},
      {"ShortString", "06 02 61 62", true},
      {"LongString", "07 00 00 00 02 61 62", true},
      {"Map of 3", "08 00 03 00 01 00 02 00 01 00 02 00 01 06 00", true},
      {"List", "09 00 02 0C 0C", true},
      {"List without count", "09 10 05", false},
      {"Struct", "0A 00 01 1A 0B 0B", true},
      {"Zero", "0C", true},
      {"ByteList", "0D 00 00 02 61 62", true},
      {"ByteList inner Short", "0D 01 00 01", false},
      {"type 14", "0E", false},
      {"type 15", "0F", false},
      {"LongString beyond the input", "07 7F 00 00 00", false},
  };
  for (const auto& c : cases) {
    std::vector<char> b = Bytes(std::string(c.skipped) + " 10 05");
    ZelInputStream is(b.data(), b.size());
    int32_t v = -1;
    is.read(v, 1, false);
    EXPECT_EQ(v, c.found ? 5 : -1) << c.name;
  }
}

TEST(ZelInputStream, SkipFieldMessages) {
  struct {
    const char* name;
    const char* hex;  // the payload after a consumed head
    uint8_t type;
    const char* expected;
  } cases[] = {
      {"type 14", "", 14, "ZelDecodeMismatch: skipField with invalid type, type value:14."},
      {"type 15", "", 15, "ZelDecodeMismatch: skipField with invalid type, type value:15."},
      {"ByteList inner Int32", "02", 13, "ZelDecodeMismatch: skipField with invalid type, type value: 13, 2."},
      {"ByteList negative", "00 00 FF", 13, "ZelDecodeInvalidValue: skipField with invalid field size, -1."},
      {"Map of 3 fields short", "00 03 00 01 00 02 00 01 00 02 00 01", 8,
       "ZelDecodeException: buffer overflow when peekBuf, over 12."},
      {"LongString is not limited", "07 00 00 00", 7, "ZelDecodeException: buffer overflow when skip, over 4."},
      {"huge Map count", "02 7F FF FF FF", 8, "ZelDecodeException: buffer overflow when peekBuf, over 5."},
  };
  for (const auto& c : cases) {
    std::vector<char> b = Bytes(c.hex);
    ZelInputStream is(b.data(), b.size());
    EXPECT_EQ(Thrown([&] { is.skipField(c.type); }), c.expected) << c.name;
  }
  // A Map with count 3 is exactly six fields.
  std::vector<char> map3 = Bytes("00 03 00 01 00 02 00 01 00 02 00 01 00 09 10 05");
  ZelInputStream is(map3.data(), map3.size());
  is.skipField(oru::kZelMap);
  EXPECT_EQ(is.cur(), map3.size() - 2);
}

TEST(ZelInputStream, SkipToTagStopsAtHigherTagsAndStructEnd) {
  std::vector<char> b = Bytes("00 01 30 03 0B 40 04");
  ZelInputStream is(b.data(), b.size());
  EXPECT_TRUE(is.skipToTag(0));
  EXPECT_EQ(is.cur(), 0u);
  EXPECT_FALSE(is.skipToTag(2));  // tag 3 comes first and stays in place
  EXPECT_EQ(is.cur(), 2u);
  EXPECT_TRUE(is.skipToTag(3));
  is.skip(2);
  EXPECT_FALSE(is.skipToTag(4));  // the struct ends before it
  EXPECT_EQ(is.cur(), 4u);
}

// Nested containers inside a skipped field are followed to a fixed depth;
// deeper input is refused instead of exhausting the stack.
TEST(ZelInputStream, SkipDepthIsBounded) {
  for (int depth : {oru::kZelMaxSkipDepth, oru::kZelMaxSkipDepth + 1, 100000}) {
    // skipField(StructBegin) with depth - 1 structs nested inside.
    std::string payload;
    for (int i = 1; i < depth; ++i) payload += '\x0A';
    payload += std::string(static_cast<size_t>(depth), '\x0B');
    ZelInputStream is(payload.data(), payload.size());
    std::string thrown = Thrown([&] { is.skipField(oru::kZelStructBegin); });
    if (depth <= oru::kZelMaxSkipDepth) {
      EXPECT_EQ(thrown, "no exception");
      EXPECT_EQ(is.cur(), payload.size());
    } else {
      EXPECT_EQ(thrown, "ZelDecodeMismatch: skipField with invalid type, type value:10.") << depth;
    }
  }
  // Lists nest the same way.
  // skipField(List): a count of 1, then a List element holding the next one.
  std::string lists("\x00\x01", 2);
  for (int i = 0; i < 100000; ++i) lists.append("\x09\x00\x01", 3);
  ZelInputStream is(lists.data(), lists.size());
  EXPECT_EQ(Thrown([&] { is.skipField(oru::kZelList); }),
            "ZelDecodeMismatch: skipField with invalid type, type value:9.");
}

}  // namespace
