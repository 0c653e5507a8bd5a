/*
 * Checks how a map from string keys to encoded structs is written, read back and kept intact when
 * an operation fails. Pair is the struct most tests put in and get out, while Bytes, HexOf and
 * Thrown turn input, output and exceptions into text that can be compared exactly. The global
 * operator new is replaced for the whole test program so that the last test can make a chosen
 * allocation fail. Its counter is per thread and stays disarmed everywhere else.
 */
#include "codec/uni_attribute.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "tests/codec/codec_test_util.h"

namespace {

// Allocation failure injection: when armed with n, the allocation after the
// next n ones throws std::bad_alloc. -1 leaves every allocation alone.
thread_local long g_allocationsBeforeFailure = -1;

}  // namespace

void* operator new(std::size_t n) {
  // With 2 armed, two allocations succeed while the counter goes 2, 1, 0, and the third throws.
  // Disarming before the throw makes the failure a single one, so handling the exception can
  // allocate again.
  if (g_allocationsBeforeFailure == 0) {
    g_allocationsBeforeFailure = -1;
    throw std::bad_alloc();
  }
  if (g_allocationsBeforeFailure > 0) --g_allocationsBeforeFailure;
  // malloc(0) may return null, which would look like exhaustion here, so a request for zero bytes
  // asks for one.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// Kept out of line so that the compiler does not see free() meet a pointer
// from operator new at the call sites.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using codec_test::Bytes;
using codec_test::HexOf;
using codec_test::Thrown;
using oru::UniAttribute;

// A small record: an int32 at tag 0 (required) and a string at tag 1 (optional).
struct Pair {
  int32_t number = 0;
  std::string text;
  // Both fields are reset first, so nothing from an earlier read can remain when the optional tag
  // 1 is absent.
  void readFrom(oru::ZelInputStream& is) {
    number = 0;
    text.clear();
    is.read(number, 0, true);
    is.read(text, 1, false);
  }
  void writeTo(oru::ZelOutputStream& os) const {
    os.write(number, 0);
    os.write(text, 1);
  }
};

TEST(UniAttribute, EmptyMap) {
  UniAttribute attribute;
  EXPECT_EQ(attribute.version(), 3);
  EXPECT_EQ(HexOf(attribute.encode()), "08 0C");

  UniAttribute decoded;
  decoded.decode(Bytes("08 0C"));
  EXPECT_TRUE(decoded.entries().empty());
  Pair p;
  p.number = 4;
  // The attribute map's own error is a plain runtime error, not a codec class.
  EXPECT_EQ(Thrown([&] { decoded.get("ak", p); }), "runtime_error: UniAttribute not found key:ak");
  // readFrom would have set number to 0, so the 4 shows that a missing key is reported before the
  // target is touched.
  EXPECT_EQ(p.number, 4);
}

TEST(UniAttribute, PutAndEncodeGiveTheHostFormat) {
  UniAttribute attribute;
  Pair p{7, "ab"};
  attribute.put("ak", p);
  // The head byte holds the tag in its high half and the type in its low half: 08 is a map at tag
  // 0, 00 01 its count, 06 02 61 6B the key "ak". 1D 00 opens a byte list at tag 1 and 00 08 gives
  // its length, covering the struct from 0A to 0B.
  EXPECT_EQ(HexOf(attribute.encode()), "08 00 01 06 02 61 6B 1D 00 00 08 0A 00 07 16 02 61 62 0B");

  // The later of two puts under one key wins.
  attribute.put("ak", Pair{-1, ""});
  EXPECT_EQ(HexOf(attribute.encode()), "08 00 01 06 02 61 6B 1D 00 00 06 0A 00 FF 16 00 0B");

  // Keys are byte strings: "AK" sorts before "ak".
  attribute.put("AK", Pair{});
  // A zero number takes the single byte 0C, and an empty text is still written as 16 00, so the
  // default Pair is 5 bytes long.
  EXPECT_EQ(HexOf(attribute.encode()),
            "08 00 02 06 02 41 4B 1D 00 00 05 0A 0C 16 00 0B 06 02 61 6B 1D 00 00 06 0A 00 FF 16 00 0B");
}

TEST(UniAttribute, RoundTripAndRepeatedGet) {
  UniAttribute out;
  // 400 characters do not fit the one-byte string length, so this round trip also covers the long
  // string form.
  out.put("vsr", Pair{300, std::string(400, 'z')});
  std::vector<char> bytes = out.encode();

  UniAttribute in;
  in.decode(bytes);
  bytes.assign(bytes.size(), 0);  // the decoded map owns copies
  // A second get must give the same result, since reading an entry does not use it up.
  for (int i = 0; i < 2; ++i) {
    Pair p;
    in.get("vsr", p);
    EXPECT_EQ(p.number, 300);
    EXPECT_EQ(p.text, std::string(400, 'z'));
  }
}

// With equal keys in the input the first entry is kept, the reverse of put, where the later one
// wins. In the List of Char case each element has its own head, so 00 0A, 0C, 00 0B gives the
// bytes 0A 00 0B.
TEST(UniAttribute, DecodeAcceptsEveryFormTheReaderAllows) {
  struct {
    const char* name;
    const char* hex;
    const char* key;
    const char* value;  // stored bytes
  } cases[] = {
      {"ByteList value", "08 00 01 06 01 61 1D 00 00 03 0A 0C 0B", "a", "0A 0C 0B"},
      {"List of Char value", "08 00 01 06 01 61 19 00 03 00 0A 0C 00 0B", "a", "0A 00 0B"},
      {"LongString key", "08 00 01 07 00 00 00 01 61 1D 00 0C", "a", ""},
      {"bytes after the map", "08 00 01 06 01 61 1D 00 0C FF FF", "a", ""},
      {"first of two equal keys", "08 00 02 06 01 61 1D 00 00 01 01 06 01 61 1D 00 00 01 02", "a", "01"},
      {"keys in any order", "08 00 02 06 01 62 1D 00 0C 06 01 61 1D 00 00 01 05", "a", "05"},
  };
  for (const auto& c : cases) {
    UniAttribute attribute;
    attribute.decode(Bytes(c.hex));
    // Stops the test here on a missing key, because at() below would throw.
    ASSERT_TRUE(attribute.contains(c.key)) << c.name;
    EXPECT_EQ(HexOf(attribute.entries().at(c.key)), c.value) << c.name;
  }
}

// The huge count, 7F FF FF FF, must fail at the first absent key and not by running out of memory.
// In the value cut short, 5 bytes are announced and 1 follows, and the 11 in the message is the
// length of the whole input.
TEST(UniAttribute, DecodeErrors) {
  struct {
    const char* name;
    const char* hex;
    const char* expected;
  } cases[] = {
      {"first field not at tag 0", "18 0C", "ZelDecodeRequireNotExist: require field not exist, tag: 0"},
      {"empty input", "", "ZelDecodeRequireNotExist: require field not exist, tag: 0"},
      {"not a map", "0A 0B", "ZelDecodeMismatch: read 'map' type mismatch, tag: 0, get type: 10."},
      {"negative count", "08 00 FF", "ZelDecodeInvalidValue: invalid map, tag: 0, size: -1"},
      {"version-2 value (a map)", "08 00 01 06 02 61 6B 18 0C", "ZelDecodeMismatch: type mismatch, tag: 1, type: 8"},
      {"value cut short", "08 00 01 06 01 61 1D 00 00 05 0A", "ZelDecodeException: buffer overflow when skip, over 11."},
      {"huge count", "08 02 7F FF FF FF", "ZelDecodeRequireNotExist: require field not exist, tag: 0"},
  };
  for (const auto& c : cases) {
    UniAttribute attribute;
    EXPECT_EQ(Thrown([&] { attribute.decode(Bytes(c.hex)); }), c.expected) << c.name;
  }
  // Entries read before the failure stay.
  UniAttribute attribute;
  attribute.put("old", Pair{});
  // The second entry ends right after its value's head 1D. "old" is gone by then and "a" is
  // already stored, so a failed decode does not restore the earlier content.
  EXPECT_NE(Thrown([&] { attribute.decode(Bytes("08 00 02 06 01 61 1D 00 0C 06 01 62 1D")); }), "no exception");
  EXPECT_EQ(attribute.entries().size(), 1u);
  EXPECT_TRUE(attribute.contains("a"));
}

TEST(UniAttribute, GetReadsAStructAtTag0) {
  struct {
    const char* name;
    const char* value;
    const char* expected;  // "number/text" or the exception
  } cases[] = {
      {"plain", "0A 00 05 16 01 78 0B", "5/x"},
      {"further bytes ignored", "0A 00 05 0B 00 01 02", "5/"},
      {"struct at tag 1", "1A 00 05 0B", "ZelDecodeRequireNotExist: require field not exist, tag: 0"},
      {"not a struct", "00 05", "ZelDecodeMismatch: read 'struct' type mismatch, tag: 0, get type: 0."},
      {"StructEnd missing", "0A 00 05", "ZelDecodeException: buffer overflow when peekBuf, over 3."},
  };
  for (const auto& c : cases) {
    std::vector<char> value = Bytes(c.value);
    oru::ZelOutputStream os;
    // Wraps the raw bytes as the value of "k" in a valid map, so that decode succeeds and a
    // malformed struct shows up only in get.
    os.write(std::map<std::string, std::vector<char>>{{"k", value}}, 0);
    UniAttribute attribute;
    attribute.decode(os.data(), os.len());
    Pair p;
    std::string thrown = Thrown([&] { attribute.get("k", p); });
    EXPECT_EQ(thrown == "no exception" ? std::to_string(p.number) + "/" + p.text : thrown, c.expected) << c.name;
  }
}

TEST(UniAttribute, FailedPutStoresNothing) {
  UniAttribute attribute;
  struct Huge {
    // One byte more than 100 MiB (104857600), which the stream refuses to write, so put fails
    // while encoding.
    void writeTo(oru::ZelOutputStream& os) const { os.write(std::string(104857601, 'h'), 1); }
  };
  EXPECT_EQ(Thrown([&] { attribute.put("h", Huge{}); }),
            "ZelDecodeInvalidValue: invalid string size, tag: 1, size: 104857601");
  EXPECT_FALSE(attribute.contains("h"));
  EXPECT_EQ(HexOf(attribute.encode()), "08 0C");
}

// Running out of memory part-way through a put stores nothing: the map holds
// exactly what it held before, whether the key was new or already there.
TEST(UniAttribute, PutThatRunsOutOfMemoryStoresNothing) {
  // 300 characters are too long for a string's inline buffer, so put has to allocate.
  const Pair value{2, std::string(300, 't')};
  for (const char* key : {"new", "a"}) {
    long failures = 0;
    // Fails the first allocation of put, then the second, and so on, with a fresh map each round,
    // until a put completes without reaching the armed failure.
    for (long before = 0;; ++before) {
      UniAttribute attribute;
      attribute.put("a", Pair{1, "kept"});
      // Copied before arming, because the copy's own allocations would otherwise be counted.
      const std::map<std::string, std::vector<char>> earlier = attribute.entries();
      bool failed = false;
      g_allocationsBeforeFailure = before;
      try {
        attribute.put(key, value);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      // A put that succeeded may leave the counter armed, and a later allocation outside put would
      // then throw.
      g_allocationsBeforeFailure = -1;
      if (!failed) break;
      ++failures;
      EXPECT_TRUE(attribute.entries() == earlier) << key << ", allocation " << before;
    }
    // Without at least one failure the loop would have checked nothing.
    EXPECT_GT(failures, 0) << key;
  }
}

}  // namespace
