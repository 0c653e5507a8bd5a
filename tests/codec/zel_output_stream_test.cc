#include "codec/zel_output_stream.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "tests/codec/codec_test_util.h"

namespace {

using codec_test::HexOf;
using codec_test::Thrown;
using oru::ZelOutputStream;

struct IntCase {
  int32_t value;
  uint8_t tag;
  const char* hex;
};

// The writer picks the smallest of Zero, Char, Short and Int32; the boundaries
// are where an off-by-one would change the bytes the host reads.
TEST(ZelOutputStream, IntegersShrinkToTheSmallestForm) {
  const IntCase cases[] = {
      {0, 3, "3C"},
      {-1, 1, "10 FF"},
      {1, 0, "00 01"},
      {200, 0, "01 00 C8"},
      {-128, 0, "00 80"},
      {127, 0, "00 7F"},
      {128, 0, "01 00 80"},
      {-129, 0, "01 FF 7F"},
      {32767, 0, "01 7F FF"},
      {-32768, 0, "01 80 00"},
      {32768, 0, "02 00 00 80 00"},
      {-32769, 0, "02 FF FF 7F FF"},
      {INT32_MAX, 0, "02 7F FF FF FF"},
      {INT32_MIN, 20, "F2 14 80 00 00 00"},
  };
  for (const IntCase& c : cases) {
    ZelOutputStream os;
    os.write(c.value, c.tag);
    EXPECT_EQ(HexOf(os), c.hex) << c.value << " at tag " << int{c.tag};
  }
}

TEST(ZelOutputStream, HeadsUseOneByteUpToTag14AndAnEscapeAbove) {
  const struct {
    uint8_t type;
    uint8_t tag;
    const char* hex;
  } cases[] = {
      {oru::kZelInt32, 0, "02"},   {oru::kZelInt32, 14, "E2"},       {oru::kZelInt32, 15, "F2 0F"},
      {oru::kZelList, 255, "F9 FF"}, {oru::kZelStructEnd, 0, "0B"}, {oru::kZelByteList, 16, "FD 10"},
  };
  for (const auto& c : cases) {
    ZelOutputStream os;
    os.writeHead(c.type, c.tag);
    EXPECT_EQ(HexOf(os), c.hex) << "type " << int{c.type} << " tag " << int{c.tag};
  }
}

TEST(ZelOutputStream, StringsAreShortUpTo255BytesAndLongAbove) {
  struct {
    std::string value;
    uint8_t tag;
    std::string prefix;
  } cases[] = {
      {"ab", 2, "26 02"},
      {"", 1, "16 00"},
      {std::string("\0\xFF", 2), 0, "06 02"},
      {std::string(255, 'x'), 0, "06 FF"},
      {std::string(256, 'x'), 0, "07 00 00 01 00"},
      {std::string(300, 'x'), 0, "07 00 00 01 2C"},
  };
  for (const auto& c : cases) {
    ZelOutputStream os;
    os.write(c.value, c.tag);
    std::string expected = c.prefix;
    for (char ch : c.value) expected += " " + HexOf(std::vector<char>{ch});
    EXPECT_EQ(HexOf(os), expected) << c.value.size() << " bytes";
  }
}

TEST(ZelOutputStream, StringLimitIs104857600Bytes) {
  std::string s(104857600, 'q');
  ZelOutputStream os;
  os.write(s, 0);
  ASSERT_EQ(os.len(), 5u + s.size());
  EXPECT_EQ(HexOf(std::vector<char>(os.data(), os.data() + 5)), "07 06 40 00 00");

  ZelOutputStream small;
  small.write(7, 0);
  s.push_back('q');
  EXPECT_EQ(Thrown([&] { small.write(s, 6); }),
            "ZelDecodeInvalidValue: invalid string size, tag: 6, size: 104857601");
  // Nothing of the refused field is written; earlier fields stay.
  EXPECT_EQ(HexOf(small), "00 07");
}

TEST(ZelOutputStream, ListsByteBlocksStructsAndMaps) {
  ZelOutputStream os;
  os.write(std::vector<std::string>{}, 5);
  EXPECT_EQ(HexOf(os), "59 0C");

  os.clear();
  os.write(std::vector<std::string>{"a", ""}, 1);
  EXPECT_EQ(HexOf(os), "19 00 02 06 01 61 06 00");

  os.clear();
  os.write(std::vector<int32_t>{0, -1, 300}, 17);
  EXPECT_EQ(HexOf(os), "F9 11 00 03 0C 00 FF 01 01 2C");

  os.clear();
  os.write(std::vector<char>{}, 1);
  EXPECT_EQ(HexOf(os), "1D 00 0C");

  os.clear();
  os.writeHead(oru::kZelStructBegin, 0);
  os.write(7, 0);
  os.writeHead(oru::kZelStructEnd, 0);
  EXPECT_EQ(HexOf(os), "0A 00 07 0B");

  os.clear();
  os.write(std::map<std::string, std::vector<char>>{{"ak", {1, 2, 3}}}, 0);
  EXPECT_EQ(HexOf(os), "08 00 01 06 02 61 6B 1D 00 00 03 01 02 03");
}

// Keys are ordered by their bytes as unsigned values, a prefix first.
TEST(ZelOutputStream, MapKeysAreWrittenInUnsignedByteOrder) {
  std::map<std::string, std::vector<char>> m;
  for (const char* k : {"b", "a", "ab", "B", "\x80", "z"}) m[k] = {};
  ZelOutputStream os;
  os.write(m, 0);
  EXPECT_EQ(HexOf(os),
            "08 00 06 "
            "06 01 42 1D 00 0C "     // "B"
            "06 01 61 1D 00 0C "     // "a"
            "06 02 61 62 1D 00 0C "  // "ab"
            "06 01 62 1D 00 0C "     // "b"
            "06 01 7A 1D 00 0C "     // "z"
            "06 01 80 1D 00 0C");    // "\x80"
}

TEST(ZelOutputStream, GrowsToTwiceTheNeededSize) {
  ZelOutputStream os;
  EXPECT_EQ(os.data(), nullptr);
  EXPECT_EQ(os.cap(), 0u);
  os.writeHead(oru::kZelZero, 0);
  EXPECT_EQ(os.cap(), 2u);
  os.writeHead(oru::kZelZero, 1);
  EXPECT_EQ(os.cap(), 2u);
  const char three[3] = {1, 2, 3};
  os.append(three, 3);
  EXPECT_EQ(os.cap(), 10u);
  EXPECT_EQ(HexOf(os), "0C 1C 01 02 03");
  // Emptying keeps the array for reuse.
  os.clear();
  EXPECT_EQ(os.len(), 0u);
  EXPECT_EQ(os.cap(), 10u);
}

}  // namespace
