/*
 * Runs the string, number, memory, CRC-32 and stdio helpers of the primitives library against
 * tables of inputs and expected results. Buffers that a helper writes to are often prefilled with
 * '#', so a refused call or a write past the terminator shows up as a changed byte. CRC results
 * are compared both with fixed values and with zlib, which serves as the independent reference.
 * The tests share no state, but inside a test the steps can build on each other, as with the
 * temporary file that is written, read back and then removed.
 */
#include "primitives/utilities.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace apkscan {
namespace {

// Reduces a comparison result to -1, 0 or 1, because callers of a strcmp-like function may rely on
// the sign but not on the magnitude.
int Sign(int32_t v) { return (v > 0) - (v < 0); }

// The expected values are exact: the difference of the first unequal bytes after folding to upper
// case, or else the difference of the lengths. The folding direction matters for bytes between the
// two letter ranges: '_' against 'a' gives 95 - 65 = 30, while folding to lower case would give 95
// - 97 = -2 and reverse the order.
TEST(MemCompareNoCaseTest, Cases) {
  struct Case {
    const char* a;
    int32_t lengthA;
    const char* b;
    int32_t lengthB;
    int32_t expected;
  } cases[] = {
      {"abc", 3, "ABC", 3, 0},
      {"ABC", 3, "abc", 3, 0},
      {"_", 1, "a", 1, '_' - 'A'},     // '_' (95) sorts after 'A' (65)
      {"a", 1, "_", 1, 'A' - '_'},
      {"abc", 3, "abd", 3, 'C' - 'D'},
      {"abc", 2, "abd", 2, 0},           // only the given lengths count
      {"ab", 2, "abc", 3, -1},           // equal prefix: length difference
      {"abcd", 4, "ab", 2, 2},
      {"", 0, "", 0, 0},
      {"\x80", 1, "\x7f", 1, 1},         // unsigned, not folded
      {"\xe9", 1, "\xc9", 1, 0xe9 - 0xc9},  // only ASCII letters fold
      {"[", 1, "{", 1, '[' - '{'},       // '{' is not a letter
      {"z", 1, "Z", 1, 0},
      {"a\0b", 3, "A\0B", 3, 0},         // a zero byte is just a byte
      {"abc", -5, "", 0, 0},             // a negative length counts as 0
      {nullptr, 4, "", 0, 0},            // NULL counts as empty
      {nullptr, 0, "x", 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MemCompareNoCase(c.a, c.lengthA, c.b, c.lengthB), c.expected)
        << (c.a ? c.a : "(null)") << "/" << c.lengthA << " vs " << c.b << "/" << c.lengthB;
  }
}

// Unlike strncasecmp, equality here also requires b to end where the compared part of a ends. With
// n = 3, "hello" equals "HEL" but not "HELLO", which strncasecmp would call equal.
TEST(StrCaseCompareNTest, Cases) {
  // Passed as both a and b in one row. With n = 2 the string goes on after the compared bytes,
  // which makes two different strings unequal, yet identical pointers must still give 0.
  const char* same = "Same";
  struct Case {
    const char* a;
    int32_t n;
    const char* b;
    bool equal;
  } cases[] = {
      {"hello", -1, "HELLO", true},
      {"hello", -1, "HELLO!", false},       // b goes on after a's bytes
      {"hello!", -1, "HELLO", false},
      {"hello", 5, "HeLLo", true},
      {"hello", 3, "HEL", true},            // b ends right after the 3 bytes
      {"hello", 3, "HELLO", false},         // b goes on
      {"hel", 10, "HEL", true},             // both end at the same NUL within n
      {"hel", 10, "HELP", false},
      {"help", 10, "HEL", false},
      {"abc", 0, "xyz", true},              // n of 0
      {"", -1, "anything", true},           // a empty and n = -1 counts as equal
      {"", 3, "", true},
      {"", 3, "x", false},
      {same, 2, same, true},                // the same pointer
      {"\x80\xff\xc3\xa9", -1, "\x80\xff\xc3\xa9", true},  // bytes from 0x80 up
      {"\xe9", -1, "\xc9", false},          // no folding beyond ASCII
      {"[", -1, "{", false},
      {"abc", -7, "ABC", true},             // another negative n acts as -1
      {nullptr, 3, "", true},               // NULL as ""
      {nullptr, 3, "a", false},
      {"a", 1, nullptr, false},
  };
  for (const Case& c : cases) {
    const int32_t r = StrCaseCompareN(c.a, c.n, c.b);
    // The sign of an unequal result is left open, so the table pins only zero against non-zero.
    if (c.equal) {
      EXPECT_EQ(r, 0) << (c.a ? c.a : "(null)") << " " << c.n << " " << (c.b ? c.b : "(null)");
    } else {
      EXPECT_NE(r, 0) << (c.a ? c.a : "(null)") << " " << c.n << " " << (c.b ? c.b : "(null)");
    }
  }
}

TEST(StrCaseCompareNTest, NeverReadsPastEitherString) {
  // Exact-size heap copies, so that a read past the NUL is seen by ASan.
  auto heap = [](const std::string& s) {
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
  };
  char* a = heap("ab");
  char* b = heap("ABC");
  EXPECT_NE(StrCaseCompareN(a, 1000, b), 0);
  EXPECT_NE(StrCaseCompareN(b, 1000, a), 0);
  EXPECT_NE(StrCaseCompareN(a, -1, b), 0);
  // The two bytes of "ABC" match all of "ab", whose NUL comes right after them, so this is the one
  // equal pair among the four calls.
  EXPECT_EQ(StrCaseCompareN(b, 2, a), 0);
  std::free(a);
  std::free(b);
}

// Trimming happens in place and the result is the pointer passed in, so text after leading white
// space has to move to the front of the buffer. The bytes 0x08 and 0x0e lie just outside the range
// 0x09 to 0x0d and must survive.
TEST(StrTrimTest, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  abc  ", "abc"}, {"\t\n\v\f\rabc\r\n", "abc"}, {"abc", "abc"}, {"", ""},
      {" \t ", ""},       {"a b", "a b"},               {"\x08x\x0e", "\x08x\x0e"},
      {" x", "x"},        {"x ", "x"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    // StrTrim modifies its argument, so each literal is copied to a writable buffer; for the empty
    // string that buffer is the lone terminator.
    std::vector<char> buf(s.begin(), s.end());
    buf.push_back('\0');
    EXPECT_EQ(StrTrim(buf.data()), buf.data());
    EXPECT_STREQ(buf.data(), c.out) << "[" << c.in << "]";
  }
  EXPECT_EQ(StrTrim(nullptr), nullptr);
}

// The return value is the digit count whether or not anything was written, so a caller detects a
// refusal by comparing it with the capacity: the text was stored only if the capacity is greater
// than the result.
TEST(UIntToDecimalTest, Cases) {
  struct Case {
    uint32_t value;
    const char* text;
  } cases[] = {{0, "0"},         {7, "7"},           {10, "10"},
               {99, "99"},       {100, "100"},       {65535, "65535"},
               {1000000000u, "1000000000"},          {4294967295u, "4294967295"}};
  for (const Case& c : cases) {
    const int32_t digits = static_cast<int32_t>(std::strlen(c.text));
    // A NULL buffer makes the call a pure size query, even with a capacity that would be ample.
    EXPECT_EQ(UIntToDecimal(nullptr, 100, c.value), digits);
    // A capacity equal to the digit count leaves no room for the 0 byte.
    std::string buf(12, '#');
    EXPECT_EQ(UIntToDecimal(&buf[0], digits, c.value), digits);
    EXPECT_EQ(buf, std::string(12, '#'));
    EXPECT_EQ(UIntToDecimal(&buf[0], digits + 1, c.value), digits);
    EXPECT_STREQ(buf.c_str(), c.text);
    // The byte after the terminator must be untouched. For 4294967295 the digits fill 0 to 9, the
    // terminator is at 10, and index 11 is the last of the 12 bytes.
    EXPECT_EQ(buf[digits + 1], '#');
  }
  std::string buf(12, '#');
  EXPECT_EQ(UIntToDecimal(&buf[0], 10, 4294967295u), 10);  // needs 11
  EXPECT_EQ(buf, std::string(12, '#'));
  EXPECT_EQ(UIntToDecimal(&buf[0], 11, 4294967295u), 10);
  EXPECT_STREQ(buf.c_str(), "4294967295");
  EXPECT_EQ(UIntToDecimal(&buf[0], -1, 5), 1);
  // The buffer still holds "4294967295" from the earlier call, so a leading '4' proves that the
  // negative capacity stored nothing; a write would have left '5'.
  EXPECT_EQ(buf[0], '4');
}

// Width is the number of digits, and the buffer needs one more byte for the terminator. Widths
// below 4 are refused with 0, while odd widths such as 5 are accepted.
TEST(UIntToHexFixedTest, Cases) {
  struct Case {
    int32_t width;
    uint32_t value;
    int32_t result;
    const char* text;  // nullptr: nothing written
  } cases[] = {
      {4, 0x1A, 4, "001A"},
      {4, 0x12345, 4, "2345"},     // higher digits dropped
      {8, 0xDEADBEEF, 8, "DEADBEEF"},
      {12, 0xDEADBEEF, 8, "DEADBEEF"},  // above 8 counts as 8
      {12, 0x1, 8, "00000001"},
      {5, 0xabcde, 5, "ABCDE"},
      {6, 0, 6, "000000"},
      {3, 0x1A, 0, nullptr},
      {0, 0x1A, 0, nullptr},
      {-4, 0x1A, 0, nullptr},
  };
  for (const Case& c : cases) {
    std::string buf(12, '#');
    EXPECT_EQ(UIntToHexFixed(&buf[0], c.width, c.value), c.result) << c.width;
    if (c.text == nullptr) {
      EXPECT_EQ(buf, std::string(12, '#'));
    } else {
      EXPECT_STREQ(buf.c_str(), c.text);
      EXPECT_EQ(buf[c.result + 1], '#');
    }
  }
  EXPECT_EQ(UIntToHexFixed(nullptr, 8, 1), 0);
}

// Parsing stops at the first character that is not a hex digit and keeps what was read so far:
// "1fz" gives 0x1F, and "0x10" gives 0 because 'x' ends it after the first digit. There is no
// error result, so invalid text cannot be told from a real zero.
TEST(HexToUIntTest, Cases) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"1fz", 0x1F},         {"", 0},          {"z", 0},          {"0", 0},
      {"DEADbeef", 0xDEADBEEF}, {"123456789", 0x23456789},  // modulo 2^32
      {"ffffffff", 0xFFFFFFFF}, {"g1", 0},     {" 1", 0},         {"0x10", 0},
      {"aBcD-1", 0xABCD},
  };
  for (const Case& c : cases) EXPECT_EQ(HexToUInt(c.text), c.value) << c.text;
  EXPECT_EQ(HexToUInt(nullptr), 0u);
}

// The copy goes by length, not by NUL, and gets an extra 0 byte: comparing 6 bytes covers the five
// of the input plus that terminator. The caller owns the block and releases it with free.
TEST(MemDupZTest, Cases) {
  char* p = MemDupZ("ab\0cd", 5);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, "ab\0cd\0", 6), 0);
  std::free(p);
  EXPECT_EQ(MemDupZ("x", 0), nullptr);
  EXPECT_EQ(MemDupZ("x", -1), nullptr);
  EXPECT_EQ(MemDupZ(nullptr, 3), nullptr);
}

TEST(Crc32Test, BuildsZlibsTable) {
  uint32_t table[256];
  Crc32BuildTable(table);
  const z_crc_t* zlibTable = get_crc_table();
  for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], zlibTable[i]) << i;
  // A literal entry pins the polynomial and bit order without depending on zlib.
  EXPECT_EQ(table[1], 0x77073096u);
  Crc32BuildTable(nullptr);  // ignored
}

TEST(Crc32Test, KnownValuesAndEdges) {
  uint32_t table[256];
  Crc32BuildTable(table);
  EXPECT_EQ(Crc32("123456789", 9, table), 0xCBF43926u);  // the check value
  EXPECT_EQ(Crc32("123456789", -1, table), 0xCBF43926u);  // up to the NUL
  // The literal is split because "\06789" would be read as the octal escape \067 followed by "89".
  // A length of -1 stops at the embedded NUL, hence the same CRC as for five bytes.
  EXPECT_EQ(Crc32("12345\0" "6789", -1, table), Crc32("12345", 5, table));
  EXPECT_EQ(Crc32("", -1, table), 0u);
  EXPECT_EQ(Crc32("abc", 0, table), 0u);
  // Of the negative lengths, -1 means up to the NUL; -2 is treated as no input.
  EXPECT_EQ(Crc32("abc", -2, table), 0u);
  EXPECT_EQ(Crc32(nullptr, 3, table), 0u);
  EXPECT_EQ(Crc32("abc", 3, nullptr), 0u);
}

TEST(Crc32Test, AgreesWithZlibOnEveryLengthSplitAtRandomPoints) {
  uint32_t table[256];
  Crc32BuildTable(table);
  // A constant seed makes a failing length and offset reproducible.
  std::mt19937 random(20240613);
  constexpr size_t kMaxLength = 4100;
  // The 16 spare bytes leave room for a start offset of up to 15 at the greatest length.
  std::vector<uint8_t> pool(kMaxLength + 16);
  for (size_t length = 0; length <= kMaxLength; ++length) {
    for (auto& b : pool) b = static_cast<uint8_t>(random());
    // The input starts at a random offset (any alignment) inside a larger pool.
    const size_t start = random() % 16;
    const uint8_t* input = pool.data() + start;
    // zlib's CRC of the same bytes, fed in pieces cut at random points.
    uLong expected = crc32(0L, Z_NULL, 0);
    size_t at = 0;
    while (at < length) {
      // A piece has at least 1 byte and at most what is left, so the loop always advances and ends
      // exactly at length.
      size_t piece = 1 + random() % (length - at);
      if (random() % 4 == 0) piece = length - at;
      expected = crc32(expected, input + at, static_cast<uInt>(piece));
      at += piece;
    }
    ASSERT_EQ(Crc32(input, static_cast<int32_t>(length), table), static_cast<uint32_t>(expected))
        << "length " << length << " start " << start;
    // And zlib's value combined from two halves cut at a random point.
    if (length > 0) {
      // The cut is below length, so the tail has at least one byte, while the head may be empty.
      const size_t cut = random() % length;
      const uLong head = crc32(0L, input, static_cast<uInt>(cut));
      const uLong whole = crc32_combine(head, crc32(0L, input + cut, static_cast<uInt>(length - cut)),
                                        static_cast<z_off_t>(length - cut));
      ASSERT_EQ(Crc32(input, static_cast<int32_t>(length), table), static_cast<uint32_t>(whole));
    }
  }
}

TEST(WrapperTest, FilesAndStrings) {
  const char* dir = getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/apkscan_util_XXXXXX";
  // mkstemp replaces the X characters in path itself and creates the file. The descriptor is
  // closed at once because the helpers open the file by name.
  int fd = mkstemp(&path[0]);
  ASSERT_GE(fd, 0);
  close(fd);
  FILE* out = FileOpenWrite(path.c_str());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(FileWrite("abcdef", 2, 3, out), 3);
  // The refused writes must add nothing, since the read below counts on a file of exactly 6 bytes.
  EXPECT_EQ(FileWrite("abcdef", -2, 3, out), 0);
  EXPECT_EQ(FileWrite(nullptr, 2, 3, out), 0);
  EXPECT_EQ(FileClose(out), 0);
  FILE* in = FileOpenRead(path.c_str());
  ASSERT_NE(in, nullptr);
  char buf[8] = {};
  // A refused read must not move the file position, or the next read would not start at "abcdef".
  EXPECT_EQ(FileRead(buf, 4, -1, in), 0);
  EXPECT_EQ(FileRead(buf, 4, 2, in), 1);  // 6 bytes: one whole element of 4
  // The two bytes of the incomplete second element are expected in the buffer although the result
  // does not count them.
  EXPECT_EQ(std::memcmp(buf, "abcdef", 6), 0);
  EXPECT_EQ(FileClose(in), 0);
  EXPECT_EQ(FileClose(nullptr), EOF);
  EXPECT_EQ(FileOpenRead(nullptr), nullptr);
  EXPECT_EQ(FileOpenRead((path + ".missing").c_str()), nullptr);
  unlink(path.c_str());

  EXPECT_EQ(StrLength("abc"), 3u);
  EXPECT_EQ(StrLength(nullptr), 0u);
  char text[16] = "x";
  EXPECT_EQ(StrCopy(text, "ab"), text);
  EXPECT_EQ(StrCat(text, "cd"), text);
  EXPECT_STREQ(text, "abcd");
  // A NULL source leaves the destination as it was instead of emptying it.
  EXPECT_EQ(StrCopy(text, nullptr), text);
  EXPECT_STREQ(text, "abcd");
  EXPECT_EQ(Sign(StrCompare("a", "b")), -1);
  EXPECT_EQ(StrCompare("a", "a"), 0);
  EXPECT_EQ(StrCompare(nullptr, ""), 0);
  EXPECT_EQ(StrCompareN("abcX", "abcY", 3), 0);
  EXPECT_EQ(Sign(StrCompareN("abcX", "abcY", 4)), -1);
  // A negative count compares nothing, so different strings come out equal.
  EXPECT_EQ(StrCompareN("a", "b", -1), 0);
  EXPECT_STREQ(StrFind("hello world", "o w"), "o world");
  EXPECT_EQ(StrFind("hello", "z"), nullptr);
  EXPECT_EQ(StrFind(nullptr, "z"), nullptr);
}

}  // namespace
}  // namespace apkscan
