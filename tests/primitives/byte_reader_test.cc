#include "primitives/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/common/test_util.h"

namespace apkscan {
namespace {

// Distinct bytes, so that a read at the wrong offset or in the wrong byte
// order shows.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(0x11 * (i + 1));
  return v;
}

// The little-endian value of `width` bytes at `at`, built the slow way.
uint64_t Expected(const std::vector<uint8_t>& bytes, size_t at, size_t width) {
  uint64_t v = 0;
  for (size_t i = width; i-- > 0;) v = v << 8 | bytes[at + i];
  return v;
}

constexpr uint64_t kUntouched = 0xA5A5A5A5A5A5A5A5u;

// One sequential read of `width` bytes through the function of that width;
// `*out` keeps kUntouched (cut to the width) when nothing is written.
bool ReadSequential(ByteReader* r, size_t width, uint64_t* out) {
  bool ok = false;
  switch (width) {
    case 1: {
      uint8_t v = static_cast<uint8_t>(kUntouched);
      ok = ByteReader_ReadU8(r, &v);
      *out = v;
      break;
    }
    case 2: {
      uint16_t v = static_cast<uint16_t>(kUntouched);
      ok = ByteReader_ReadLe16(r, &v);
      *out = v;
      break;
    }
    case 4: {
      uint32_t v = static_cast<uint32_t>(kUntouched);
      ok = ByteReader_ReadLe32(r, &v);
      *out = v;
      break;
    }
    default: {
      uint64_t v = kUntouched;
      ok = ByteReader_ReadLe64(r, &v);
      *out = v;
      break;
    }
  }
  return ok;
}

bool ReadPositioned(const ByteReader* r, size_t at, size_t width, uint64_t* out) {
  bool ok = false;
  switch (width) {
    case 1: {
      uint8_t v = static_cast<uint8_t>(kUntouched);
      ok = ByteReader_U8At(r, at, &v);
      *out = v;
      break;
    }
    case 2: {
      uint16_t v = static_cast<uint16_t>(kUntouched);
      ok = ByteReader_Le16At(r, at, &v);
      *out = v;
      break;
    }
    case 4: {
      uint32_t v = static_cast<uint32_t>(kUntouched);
      ok = ByteReader_Le32At(r, at, &v);
      *out = v;
      break;
    }
    default: {
      uint64_t v = kUntouched;
      ok = ByteReader_Le64At(r, at, &v);
      *out = v;
      break;
    }
  }
  return ok;
}

uint64_t UntouchedOfWidth(size_t width) {
  return width == 8 ? kUntouched : kUntouched & ((uint64_t{1} << (8 * width)) - 1);
}

// Every span of up to 12 bytes, every offset in it and every width: a read
// succeeds exactly when its bytes are left, gives their little-endian value
// and moves past them; a read that fails writes nothing and does not move.
TEST(ByteReader, SequentialReadsAtEveryOffsetOfEverySmallSpan) {
  for (size_t size = 0; size <= 12; ++size) {
    const std::vector<uint8_t> bytes = Pattern(size);
    for (size_t offset = 0; offset <= size; ++offset) {
      for (size_t width : {1, 2, 4, 8}) {
        SCOPED_TRACE(testing::Message() << "size " << size << " offset " << offset << " width " << width);
        ByteReader r;
        ByteReader_Init(&r, bytes.data(), size);
        ASSERT_TRUE(ByteReader_Seek(&r, offset));
        uint64_t v;
        const bool fits = width <= size - offset;
        ASSERT_EQ(ReadSequential(&r, width, &v), fits);
        if (fits) {
          EXPECT_EQ(v, Expected(bytes, offset, width));
          EXPECT_EQ(r.offset, offset + width);
          EXPECT_EQ(ByteReader_Remaining(&r), size - offset - width);
        } else {
          EXPECT_EQ(v, UntouchedOfWidth(width));
          EXPECT_EQ(r.offset, offset);
        }
        EXPECT_EQ(r.data, bytes.data());
        EXPECT_EQ(r.size, size);
      }
    }
  }
}

// Positioned reads count from the start of the span, whatever the offset, and
// never move the reader; offsets near SIZE_MAX must not wrap into the span.
TEST(ByteReader, PositionedReadsCountFromTheStartAndNeverMove) {
  const std::vector<uint8_t> bytes = Pattern(12);
  for (size_t width : {1, 2, 4, 8}) {
    const size_t ats[] = {0, 1, 12 - width, 12 - width + 1, 12, 13, SIZE_MAX - width + 1, SIZE_MAX};
    for (size_t at : ats) {
      SCOPED_TRACE(testing::Message() << "width " << width << " at " << at);
      ByteReader r;
      ByteReader_Init(&r, bytes.data(), bytes.size());
      ASSERT_TRUE(ByteReader_Seek(&r, 5));
      uint64_t v;
      const bool fits = at <= 12 && width <= 12 - at;
      ASSERT_EQ(ReadPositioned(&r, at, width, &v), fits);
      EXPECT_EQ(v, fits ? Expected(bytes, at, width) : UntouchedOfWidth(width));
      EXPECT_EQ(r.offset, 5u);
    }
  }
}

// The length-taking reads at a reader of 10 bytes at offset 4 (6 left).
TEST(ByteReader, LengthReadsTakeAllOrNothing) {
  const std::vector<uint8_t> bytes = Pattern(10);
  struct Case {
    size_t n;
    bool fits;
  };
  const Case cases[] = {{0, true}, {1, true}, {6, true}, {7, false}, {SIZE_MAX, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n);
    ByteReader base;
    ByteReader_Init(&base, bytes.data(), bytes.size());
    ASSERT_TRUE(ByteReader_Skip(&base, 4));
    const size_t after = c.fits ? 4 + c.n : 4;

    ByteReader r = base;
    EXPECT_EQ(ByteReader_Skip(&r, c.n), c.fits);
    EXPECT_EQ(r.offset, after);

    r = base;
    const uint8_t* p = nullptr;
    EXPECT_EQ(ByteReader_ReadBytes(&r, c.n, &p), c.fits);
    EXPECT_EQ(r.offset, after);
    EXPECT_EQ(p, c.fits ? bytes.data() + 4 : nullptr);

    r = base;
    ByteReader sub = {nullptr, 99, 7};
    EXPECT_EQ(ByteReader_ReadSub(&r, c.n, &sub), c.fits);
    EXPECT_EQ(r.offset, after);
    if (c.fits) {
      EXPECT_EQ(sub.data, bytes.data() + 4);
      EXPECT_EQ(sub.size, c.n);
      EXPECT_EQ(sub.offset, 0u);
    } else {
      EXPECT_EQ(sub.size, 99u);  // untouched
    }
  }
}

// A sub-reader ends where its part ends, even when its parent has bytes
// after it, and starts its offsets at its own first byte.
TEST(ByteReader, SubReadersAreBoundedByTheirPart) {
  const std::vector<uint8_t> bytes = Pattern(16);
  ByteReader r;
  ByteReader_Init(&r, bytes.data(), bytes.size());
  ASSERT_TRUE(ByteReader_Skip(&r, 2));
  ByteReader sub;
  ASSERT_TRUE(ByteReader_ReadSub(&r, 6, &sub));  // bytes 2..7
  EXPECT_EQ(r.offset, 8u);
  uint32_t v = 0;
  EXPECT_TRUE(ByteReader_Le32At(&sub, 2, &v));
  EXPECT_EQ(v, Expected(bytes, 4, 4));
  EXPECT_FALSE(ByteReader_Le32At(&sub, 3, &v));  // would reach byte 8 of the parent
  EXPECT_TRUE(ByteReader_ReadLe32(&sub, &v));
  EXPECT_EQ(v, Expected(bytes, 2, 4));
  EXPECT_FALSE(ByteReader_ReadLe32(&sub, &v));
  EXPECT_EQ(sub.offset, 4u);
  ByteReader nested;
  EXPECT_FALSE(ByteReader_ReadSub(&sub, 3, &nested));
  ASSERT_TRUE(ByteReader_ReadSub(&sub, 2, &nested));
  EXPECT_EQ(ByteReader_Remaining(&sub), 0u);
  EXPECT_EQ(nested.data, bytes.data() + 6);

  // SubAt: from the start of the span, the reader unmoved, no wrap near SIZE_MAX.
  struct Case {
    size_t at;
    size_t n;
    bool fits;
  };
  const Case cases[] = {
      {0, 16, true}, {16, 0, true}, {10, 6, true}, {10, 7, false},
      {17, 0, false}, {1, SIZE_MAX, false}, {SIZE_MAX, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.at << " n " << c.n);
    ByteReader part = {nullptr, 99, 7};
    EXPECT_EQ(ByteReader_SubAt(&r, c.at, c.n, &part), c.fits);
    EXPECT_EQ(r.offset, 8u);
    if (c.fits) {
      EXPECT_EQ(part.data, bytes.data() + c.at);
      EXPECT_EQ(part.size, c.n);
      EXPECT_EQ(part.offset, 0u);
    } else {
      EXPECT_EQ(part.size, 99u);
    }
  }
}

// A table's size is count x width, refused without forming a product that
// wraps.
TEST(ByteReader, ArraysRefuseCountsWhoseSizeWouldWrap) {
  const std::vector<uint8_t> bytes = Pattern(12);
  struct Case {
    size_t count;
    size_t width;
    bool fits;
  };
  const Case cases[] = {
      {0, 4, true},  {3, 4, true},   {4, 3, true},  {4, 4, false},
      {0, 0, true},  {SIZE_MAX, 0, true},  // zero-width items take no bytes
      {SIZE_MAX / 2 + 1, 2, false},       // the product wraps to 0
      {SIZE_MAX / 4 + 1, 4, false},       // the product wraps to 0
      {(SIZE_MAX / 3) + 1, 3, false},     // the product wraps to 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " width " << c.width);
    ByteReader r;
    ByteReader_Init(&r, bytes.data(), bytes.size());
    ByteReader table = {nullptr, 99, 7};
    EXPECT_EQ(ByteReader_ReadArray(&r, c.count, c.width, &table), c.fits);
    if (c.fits) {
      EXPECT_EQ(table.size, c.count * c.width);
      EXPECT_EQ(r.offset, c.count * c.width);
    } else {
      EXPECT_EQ(table.size, 99u);
      EXPECT_EQ(r.offset, 0u);
    }
  }
}

TEST(ByteReader, SeekStaysWithinTheSpanAndAnEmptySpanReadsNothing) {
  const std::vector<uint8_t> bytes = Pattern(8);
  ByteReader r;
  ByteReader_Init(&r, bytes.data(), bytes.size());
  ASSERT_TRUE(ByteReader_Seek(&r, 3));
  EXPECT_FALSE(ByteReader_Seek(&r, 9));
  EXPECT_FALSE(ByteReader_Seek(&r, SIZE_MAX));
  EXPECT_EQ(r.offset, 3u);
  EXPECT_TRUE(ByteReader_Seek(&r, 8));  // the end is a valid offset
  EXPECT_EQ(ByteReader_Remaining(&r), 0u);
  EXPECT_TRUE(ByteReader_Seek(&r, 0));
  EXPECT_EQ(ByteReader_Remaining(&r), 8u);

  // No bytes at all, not even a pointer: every read of a byte or more fails,
  // and zero bytes are still there to be had.
  ByteReader empty;
  ByteReader_Init(&empty, nullptr, 0);
  uint8_t b = 0x5A;
  EXPECT_FALSE(ByteReader_ReadU8(&empty, &b));
  EXPECT_FALSE(ByteReader_U8At(&empty, 0, &b));
  EXPECT_EQ(b, 0x5A);
  EXPECT_FALSE(ByteReader_Skip(&empty, 1));
  EXPECT_TRUE(ByteReader_Skip(&empty, 0));
  ByteReader sub;
  EXPECT_TRUE(ByteReader_ReadSub(&empty, 0, &sub));
  EXPECT_EQ(sub.size, 0u);
  EXPECT_TRUE(ByteReader_Seek(&empty, 0));
  EXPECT_FALSE(ByteReader_Seek(&empty, 1));
  EXPECT_EQ(empty.offset, 0u);
}

// LEB128 at offset 2 of a span that ends `size` bytes after it. The peek
// reports the value and how it falls short without moving; the unsigned read
// succeeds exactly when the value is complete, and then moves past it.
TEST(ByteReader, Leb128PeekAndUnsignedRead) {
  struct Case {
    const char* bytes;
    size_t size;  // bytes of `bytes` inside the span
    uint32_t bits;
    size_t length;
    bool complete;
    bool fifthFits;
  };
  const Case cases[] = {
      {"00", 1, 0, 1, true, true},
      {"7f", 1, 0x7f, 1, true, true},
      {"80 01", 2, 0x80, 2, true, true},
      {"e5 8e 26", 3, 624485, 3, true, true},
      {"80 80 00", 3, 0, 3, true, true},  // a non-minimal encoding is a value like any other
      {"ff ff ff ff 07", 5, 0x7fffffff, 5, true, true},
      // The fifth byte is taken whole: 0x0f fills bits 28-31 and fits.
      {"ff ff ff ff 0f", 5, 0xffffffff, 5, true, true},
      {"80 80 80 80 0f", 5, 0xf0000000, 5, true, true},
      // A fifth byte above 0x0f does not fit; only its low four bits reach the value.
      {"80 80 80 80 10", 5, 0, 5, true, false},
      {"80 80 80 80 ff", 5, 0xf0000000, 5, true, false},
      // Reading stops after the fifth byte whatever its top bit.
      {"81 80 80 80 8f 01", 6, 0xf0000001, 5, true, false},
      // A value may end exactly at the end of the span ...
      {"80 80 01", 3, 0x4000, 3, true, true},
      // ... one that runs past it is made of the bytes before the end only.
      {"80 80 01", 2, 0, 2, false, true},
      {"ff", 1, 0x7f, 1, false, true},
      {"ff ff ff ff", 4, 0x0fffffff, 4, false, true},
      {"", 0, 0, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<uint8_t> span = {0xaa, 0xbb};
    const std::vector<uint8_t> value = apkscan_test::Hex(c.bytes);
    span.insert(span.end(), value.begin(), value.begin() + static_cast<long>(c.size));
    ByteReader r;
    ByteReader_Init(&r, span.data(), span.size());
    ASSERT_TRUE(ByteReader_Skip(&r, 2));

    const Leb128Peek peek = ByteReader_PeekLeb128(&r);
    EXPECT_EQ(peek.bits, c.bits);
    EXPECT_EQ(peek.length, c.length);
    EXPECT_EQ(peek.complete, c.complete);
    EXPECT_EQ(peek.fifthFits, c.fifthFits);
    EXPECT_EQ(r.offset, 2u);

    uint32_t read = 12345;
    EXPECT_EQ(ByteReader_ReadUleb128(&r, &read), c.complete);
    EXPECT_EQ(read, c.complete ? c.bits : 12345u);
    EXPECT_EQ(r.offset, c.complete ? 2 + c.length : 2u);
  }
}

// Signed values extend the sign from the top data bit of their length; five
// bytes are the 32 bits as read. Sign extension of a partial value (as the
// checked pointer reads return it) follows the same rule by its length.
TEST(ByteReader, Sleb128ExtendsTheSignOfItsLength) {
  struct Case {
    const char* bytes;
    int32_t value;
  };
  const Case cases[] = {
      {"00", 0},
      {"3f", 63},
      {"40", -64},  // bit 6
      {"7f", -1},
      {"80 7f", -128},  // bit 13
      {"ff 3f", 8191},
      {"80 80 40", -(1 << 20)},  // bit 20
      {"ff ff ff 3f", (1 << 27) - 1},
      {"80 80 80 40", -(1 << 27)},  // bit 27
      {"ff ff ff ff 07", 0x7fffffff},
      {"80 80 80 80 08", INT32_MIN},
      {"ff ff ff ff 0f", -1},
      {"80 80 80 80 78", INT32_MIN},  // high bits of the fifth byte fall off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::vector<uint8_t> bytes = apkscan_test::Hex(c.bytes);
    ByteReader r;
    ByteReader_Init(&r, bytes.data(), bytes.size());
    int32_t v = 12345;
    ASSERT_TRUE(ByteReader_ReadSleb128(&r, &v));
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(r.offset, bytes.size());

    // One byte short: nothing written, no move.
    ByteReader_Init(&r, bytes.data(), bytes.size() - 1);
    v = 12345;
    EXPECT_FALSE(ByteReader_ReadSleb128(&r, &v));
    EXPECT_EQ(v, 12345);
    EXPECT_EQ(r.offset, 0u);
  }

  struct Extension {
    uint32_t bits;
    size_t length;
    int32_t value;
  };
  const Extension extensions[] = {
      {0x40, 0, 0x40},  // no bytes: the bits as they are
      {0x40, 1, -64},       {0x3f, 1, 63},
      {0x2000, 2, -8192},   {0x1fff, 2, 8191},
      {0x7f, 2, 0x7f},      // bit 13 clear: the value stays positive
      {0x100000, 3, -(1 << 20)},
      {0x8000000, 4, -(1 << 27)},
      {0x80000000u, 5, INT32_MIN},
      {0x08000000u, 5, 0x08000000},  // bit 27 is no sign at five bytes
  };
  for (const Extension& e : extensions) {
    EXPECT_EQ(Leb128_SignExtend(e.bits, e.length), e.value) << std::hex << e.bits << " of " << e.length;
  }
}

// Values read back to back consume exactly their bytes, the last one ending
// at the end of the span, after which nothing is left to read.
TEST(ByteReader, Leb128ReadsFollowOneAnother) {
  const std::vector<uint8_t> bytes = apkscan_test::Hex("01 80 01 ff ff ff ff 0f 7f 40");
  ByteReader r;
  ByteReader_Init(&r, bytes.data(), bytes.size());
  uint32_t u = 0;
  int32_t s = 0;
  ASSERT_TRUE(ByteReader_ReadUleb128(&r, &u));
  EXPECT_EQ(u, 1u);
  ASSERT_TRUE(ByteReader_ReadUleb128(&r, &u));
  EXPECT_EQ(u, 0x80u);
  ASSERT_TRUE(ByteReader_ReadUleb128(&r, &u));
  EXPECT_EQ(u, 0xffffffffu);
  ASSERT_TRUE(ByteReader_ReadSleb128(&r, &s));
  EXPECT_EQ(s, -1);
  ASSERT_TRUE(ByteReader_ReadSleb128(&r, &s));
  EXPECT_EQ(s, -64);
  EXPECT_EQ(ByteReader_Remaining(&r), 0u);
  EXPECT_FALSE(ByteReader_ReadUleb128(&r, &u));
  EXPECT_FALSE(ByteReader_PeekLeb128(&r).complete);

  // A span of no bytes and no pointer reads nothing.
  ByteReader empty;
  ByteReader_Init(&empty, nullptr, 0);
  EXPECT_FALSE(ByteReader_ReadUleb128(&empty, &u));
  EXPECT_EQ(ByteReader_PeekLeb128(&empty).length, 0u);
}

TEST(ByteReader, LoadsStoresAndTheRangeCheck) {
  const uint8_t b[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
  EXPECT_EQ(LoadLe16(b), 0x0201u);
  EXPECT_EQ(LoadLe32(b), 0x04030201u);
  EXPECT_EQ(LoadLe64(b), 0x8807060504030201u);
  uint8_t out[4];
  StoreLe32(out, 0xFEDCBA98u);
  EXPECT_EQ(LoadLe32(out), 0xFEDCBA98u);
  EXPECT_EQ(out[0], 0x98);

  struct Case {
    uint64_t offset, size, length;
    bool fits;
  };
  const Case cases[] = {
      {0, 0, 0, true},
      {0, 10, 10, true},
      {10, 0, 10, true},
      {10, 1, 10, false},
      {11, 0, 10, false},
      {4, UINT64_MAX, 10, false},
      {UINT64_MAX, 1, UINT64_MAX, false},  // a sum would wrap to 0
      {UINT64_MAX, 0, UINT64_MAX, true},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0x1FFFFFFFEu, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitsWithin(c.offset, c.size, c.length), c.fits)
        << c.offset << " + " << c.size << " in " << c.length;
  }
}

}  // namespace
}  // namespace apkscan
