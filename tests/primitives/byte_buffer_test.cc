#include "primitives/byte_buffer.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "primitives/xxtea.h"
#include "tests/common/test_util.h"

namespace apkscan {
namespace {

using Bytes = std::vector<uint8_t>;

const char kKey[] = "apkscan-test-key";
constexpr int32_t kKeyLength = 16;

// Text-like bytes that compress, or noise that does not.
Bytes Compressible(size_t n) {
  static const char kWords[] = "class method field string opcode digest ";
  Bytes v(n);
  uint32_t x = 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    v[i] = static_cast<uint8_t>(kWords[(i + (x >> 28)) % (sizeof(kWords) - 1)]);
  }
  return v;
}

Bytes Noise(size_t n) {
  Bytes v(n);
  uint32_t x = 99;
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return v;
}

// A buffer that frees itself, so that a failed assertion leaks nothing.
struct Buffer {
  ByteBuffer b{};
  Buffer() { ByteBuffer_Init(&b, 0); }
  ~Buffer() { ByteBuffer_Free(&b); }
  Bytes bytes() const { return b.data == nullptr ? Bytes() : Bytes(b.data, b.data + b.length); }
};

Bytes Deflate(const Bytes& in) {
  Buffer out;
  EXPECT_EQ(DeflateToBuffer(in.data(), static_cast<int32_t>(in.size()), &out.b), kByteBufferOk);
  return out.bytes();
}

TEST(ByteBufferTest, InitReserveGrowFree) {
  ByteBuffer b;
  std::memset(&b, 0x5a, sizeof(b));
  EXPECT_EQ(ByteBuffer_Init(&b, 0), kByteBufferOk);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.length, 0);
  EXPECT_EQ(b.capacity, 0);
  EXPECT_EQ(ByteBuffer_Init(&b, -7), kByteBufferOk);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.capacity, 0);

  ASSERT_EQ(ByteBuffer_Init(&b, 10), kByteBufferOk);
  ASSERT_NE(b.data, nullptr);
  EXPECT_EQ(b.capacity, 10);
  std::memcpy(b.data, "0123456789", 10);
  b.length = 10;

  uint8_t* before = b.data;
  EXPECT_EQ(ByteBuffer_Reserve(&b, 10), kByteBufferOk);  // at the capacity: nothing changes
  EXPECT_EQ(ByteBuffer_Reserve(&b, -1), kByteBufferOk);
  EXPECT_EQ(b.data, before);
  EXPECT_EQ(b.capacity, 10);

  ASSERT_EQ(ByteBuffer_Grow(&b, 100), kByteBufferOk);
  EXPECT_EQ(b.capacity, 100);  // exactly what was asked for
  EXPECT_EQ(b.length, 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data), 10), "0123456789");
  b.data[100] = 0;  // growth storage has one byte beyond the capacity

  ASSERT_EQ(ByteBuffer_Reserve(&b, 101), kByteBufferOk);
  EXPECT_EQ(b.capacity, 101);

  // Shrinking below the bytes in use, or to a negative size, is refused and
  // changes nothing.
  before = b.data;
  EXPECT_EQ(ByteBuffer_Grow(&b, 9), kByteBufferNoMemory);
  EXPECT_EQ(ByteBuffer_Grow(&b, -1), kByteBufferNoMemory);
  EXPECT_EQ(b.data, before);
  EXPECT_EQ(b.capacity, 101);
  EXPECT_EQ(b.length, 10);

  ByteBuffer_Free(&b);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.length, 0);
  EXPECT_EQ(b.capacity, 0);
  ByteBuffer_Free(&b);  // a freed buffer frees again safely
  ByteBuffer_Free(nullptr);
  EXPECT_EQ(ByteBuffer_Reserve(nullptr, 100), kByteBufferOk);
  EXPECT_EQ(ByteBuffer_Grow(nullptr, 100), kByteBufferNoMemory);
}

TEST(ByteBufferTest, NewAndDelete) {
  ByteBuffer* b = ByteBuffer_New(0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->data, nullptr);
  EXPECT_EQ(b->length, 0);
  EXPECT_EQ(b->capacity, 0);
  ByteBuffer_Delete(b);

  b = ByteBuffer_New(64);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->capacity, 64);
  EXPECT_EQ(b->length, 0);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(b->data[i], 0);
  ByteBuffer_Delete(b);
  ByteBuffer_Delete(nullptr);
}

TEST(ByteBufferTest, EmptySourceGivesCompleteEmptyStream) {
  Buffer z;
  ASSERT_EQ(DeflateToBuffer(nullptr, 0, &z.b), kByteBufferOk);
  const Bytes stream = z.bytes();
  ASSERT_GE(stream.size(), 8u);  // 2-byte header, an empty final block, Adler-32
  EXPECT_EQ(stream[0], 0x78);    // zlib wrapping, default level
  EXPECT_EQ(stream[1], 0x9c);
  EXPECT_EQ(stream[stream.size() - 1], 1);  // Adler-32 of nothing is 1

  Buffer out;
  EXPECT_EQ(InflateAppend(stream.data(), static_cast<int32_t>(stream.size()), &out.b), kByteBufferOk);
  EXPECT_EQ(out.b.length, 0);
}

TEST(ByteBufferTest, MultiPassRoundTrips) {
  for (const Bytes& src : {Compressible(100000), Noise(20000), Compressible(1)}) {
    Buffer z;
    ASSERT_EQ(DeflateAppend(src.data(), static_cast<int32_t>(src.size()), &z.b, 0), kByteBufferOk);
    if (src.size() == 20000) {
      ASSERT_GT(z.b.length, 4096);  // several passes, one stream
    }

    // zlib's own one-shot inflate agrees that it is one valid stream.
    Bytes check(src.size());
    uLongf checkLength = static_cast<uLongf>(check.size());
    ASSERT_EQ(uncompress(check.data(), &checkLength, z.b.data, static_cast<uLong>(z.b.length)), Z_OK);
    ASSERT_EQ(checkLength, src.size());

    Buffer out;
    ASSERT_EQ(InflateAppend(z.b.data, z.b.length, &out.b), kByteBufferOk);
    EXPECT_EQ(out.bytes(), src);
  }
}

TEST(ByteBufferTest, BuffersGrowInExactStepsAndKeepTheTailReserve) {
  const Bytes src = Compressible(10000);
  const Bytes stream = Deflate(src);
  Buffer out;
  ASSERT_EQ(InflateAppend(stream.data(), static_cast<int32_t>(stream.size()), &out.b), kByteBufferOk);
  EXPECT_EQ(out.b.length, 10000);
  EXPECT_EQ(out.b.capacity, 3 * 4096);  // passes asked for 4096, 8192, 12288

  const Bytes noise = Noise(9000);
  for (int32_t tail : {0, 1, 8, 5000}) {
    Buffer z;
    ASSERT_EQ(DeflateAppend(noise.data(), 9000, &z.b, tail), kByteBufferOk);
    EXPECT_GE(z.b.capacity - z.b.length, tail) << "tail " << tail;
    EXPECT_EQ(z.bytes(), Deflate(noise)) << "tail " << tail;
  }
}

TEST(ByteBufferTest, InflateAppendsAfterExistingBytes) {
  Buffer out;
  ASSERT_EQ(ByteBuffer_Reserve(&out.b, 3), kByteBufferOk);
  std::memcpy(out.b.data, "abc", 3);
  out.b.length = 3;
  const Bytes stream = Deflate(Compressible(5000));
  ASSERT_EQ(InflateAppend(stream.data(), static_cast<int32_t>(stream.size()), &out.b), kByteBufferOk);
  Bytes expected = {'a', 'b', 'c'};
  const Bytes src = Compressible(5000);
  expected.insert(expected.end(), src.begin(), src.end());
  EXPECT_EQ(out.bytes(), expected);
}

TEST(ByteBufferTest, TruncatedStreamKeepsWhatWasProduced) {
  const Bytes src = Compressible(200000);
  const Bytes stream = Deflate(src);
  for (size_t cut : {stream.size() - 1, stream.size() - 4, stream.size() / 2, size_t{2}, size_t{1}}) {
    Buffer out;
    EXPECT_EQ(InflateAppend(stream.data(), static_cast<int32_t>(cut), &out.b), kByteBufferZlibError) << cut;
    const Bytes got = out.bytes();
    ASSERT_LE(got.size(), src.size());
    EXPECT_EQ(got, Bytes(src.begin(), src.begin() + static_cast<long>(got.size()))) << cut;
    if (cut == stream.size() / 2) {
      EXPECT_GT(got.size(), 0u);
    }
    if (cut == stream.size() - 4) {
      EXPECT_EQ(got.size(), src.size());  // only the checksum is missing
    }
  }
}

TEST(ByteBufferTest, InflateRejectsBadStreams) {
  const Bytes src = Compressible(3000);
  const Bytes stream = Deflate(src);

  Bytes extra = stream;  // bytes after the end of the stream are ignored
  extra.insert(extra.end(), {1, 2, 3, 4, 5});
  Buffer ok;
  EXPECT_EQ(InflateAppend(extra.data(), static_cast<int32_t>(extra.size()), &ok.b), kByteBufferOk);
  EXPECT_EQ(ok.bytes(), src);

  Bytes badCheck = stream;
  badCheck.back() ^= 1;
  Bytes badHeader = stream;
  badHeader[0] = 0x79;

  // A stream that asks for a preset dictionary.
  z_stream zs{};
  ASSERT_EQ(deflateInit(&zs, Z_DEFAULT_COMPRESSION), Z_OK);
  ASSERT_EQ(deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>("dict"), 4), Z_OK);
  Bytes dict(256);
  zs.next_in = const_cast<Bytef*>(src.data());
  zs.avail_in = 100;
  zs.next_out = dict.data();
  zs.avail_out = static_cast<uInt>(dict.size());
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  dict.resize(zs.total_out);
  deflateEnd(&zs);

  const Bytes garbage = Noise(100);
  for (const Bytes* bad : std::vector<const Bytes*>{&badCheck, &badHeader, &dict, &garbage}) {
    Buffer out;
    EXPECT_EQ(InflateAppend(bad->data(), static_cast<int32_t>(bad->size()), &out.b), kByteBufferZlibError);
    EXPECT_LE(out.b.length, out.b.capacity);
  }

  Buffer neg;
  EXPECT_EQ(InflateAppend(stream.data(), -1, &neg.b), kByteBufferZlibError);
  EXPECT_EQ(DeflateAppend(src.data(), -1, &neg.b, 0), kByteBufferZlibError);
  EXPECT_EQ(DeflateAppend(src.data(), 10, &neg.b, -8), kByteBufferZlibError);
  EXPECT_EQ(neg.b.length, 0);
  EXPECT_EQ(InflateAppend(stream.data(), static_cast<int32_t>(stream.size()), nullptr), kByteBufferZlibError);
  EXPECT_EQ(DeflateAppend(src.data(), 10, nullptr, 0), kByteBufferZlibError);
  EXPECT_EQ(InflateAppend(nullptr, 0, &neg.b), kByteBufferZlibError);  // no input: truncated
}

// A buffer whose length is close to INT32_MAX: output that would pass the
// largest signed 32-bit length stops there with kByteBufferNoMemory, the
// length never wrapping. The 2 GiB of storage is reserved but only its last
// pages are touched.
TEST(ByteBufferTest, OutputBeyondTheLargestBufferFailsCleanly) {
  Buffer big;
  if (sizeof(void*) == 4) {
    // A 32-bit process (the armhf suite, armeabi-v7a) cannot have the largest
    // buffer at all: its storage, 2^31 bytes, is beyond PTRDIFF_MAX, the largest
    // object the allocator hands out. The growth is refused, the buffer intact.
    EXPECT_EQ(ByteBuffer_Grow(&big.b, kByteBufferMaxCapacity), kByteBufferNoMemory);
    EXPECT_EQ(big.b.data, nullptr);
    EXPECT_EQ(big.b.capacity, 0);
    return;
  }
  if (ByteBuffer_Grow(&big.b, kByteBufferMaxCapacity) != kByteBufferOk) {
    GTEST_SKIP() << "2 GiB of address space not available";
  }
  const int32_t start = kByteBufferMaxCapacity - 100;
  big.b.length = start;

  const Bytes src = Compressible(1000);
  const Bytes stream = Deflate(src);
  EXPECT_EQ(InflateAppend(stream.data(), static_cast<int32_t>(stream.size()), &big.b), kByteBufferNoMemory);
  EXPECT_EQ(big.b.length, kByteBufferMaxCapacity);
  EXPECT_EQ(big.b.capacity, kByteBufferMaxCapacity);
  EXPECT_EQ(std::memcmp(big.b.data + start, src.data(), 100), 0);

  big.b.length = start;
  EXPECT_EQ(DeflateAppend(Noise(1000).data(), 1000, &big.b, 8), kByteBufferNoMemory);
  EXPECT_LE(big.b.length, kByteBufferMaxCapacity - 8);

  big.b.length = start;
  EXPECT_EQ(PackEncrypt(Noise(1000).data(), 1000, kKey, kKeyLength, &big.b), kByteBufferNoMemory);
  EXPECT_LE(big.b.length, kByteBufferMaxCapacity - 8);

  // A stream that fits just below the cap still succeeds.
  big.b.length = kByteBufferMaxCapacity - 1000;
  EXPECT_EQ(InflateAppend(stream.data(), static_cast<int32_t>(stream.size()), &big.b), kByteBufferOk);
  EXPECT_EQ(big.b.length, kByteBufferMaxCapacity);
}

TEST(ByteBufferTest, PackEncryptAndDecryptUnpack) {
  for (const Bytes& src : {Compressible(50000), Noise(7000), Bytes{'x'}, Bytes{}}) {
    Buffer packed;
    ASSERT_EQ(PackEncrypt(src.empty() ? nullptr : src.data(), static_cast<int32_t>(src.size()), kKey,
                          kKeyLength, &packed.b),
              kByteBufferOk);
    const Bytes stream = Deflate(src);
    EXPECT_EQ(packed.b.length, static_cast<int32_t>((stream.size() + 3) / 4 * 4 + 4));

    Bytes input = packed.bytes();
    Buffer out;
    ASSERT_EQ(DecryptUnpack(input.data(), static_cast<int32_t>(input.size()), kKey, kKeyLength, &out.b),
              kByteBufferOk);
    EXPECT_EQ(out.bytes(), src);
    // The caller's input now holds the plaintext (the stream) and a 0 byte.
    EXPECT_EQ(Bytes(input.begin(), input.begin() + static_cast<long>(stream.size())), stream);
    EXPECT_EQ(input[stream.size()], 0);

    Bytes wrong = packed.bytes();
    Buffer bad;
    const int32_t r = DecryptUnpack(wrong.data(), static_cast<int32_t>(wrong.size()), "other key", 9, &bad.b);
    EXPECT_TRUE(r == kByteBufferDecryptFailed || r == kByteBufferZlibError) << r;
  }
}

TEST(ByteBufferTest, DecryptUnpackFailures) {
  // A correct frame whose plaintext is empty.
  uint8_t frame[4];
  ASSERT_EQ(XxteaEncryptWithLength(nullptr, 0, kKey, kKeyLength, frame, 4), 4);
  Buffer out;
  EXPECT_EQ(DecryptUnpack(frame, 4, kKey, kKeyLength, &out.b), kByteBufferDecryptFailed);

  uint8_t odd[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(DecryptUnpack(odd, 6, kKey, kKeyLength, &out.b), kByteBufferDecryptFailed);
  EXPECT_EQ(DecryptUnpack(odd, -4, kKey, kKeyLength, &out.b), kByteBufferDecryptFailed);
  EXPECT_EQ(DecryptUnpack(nullptr, 8, kKey, kKeyLength, &out.b), kByteBufferDecryptFailed);

  // A good frame around bytes that are not a zlib stream.
  Bytes notStream = Noise(40);
  Bytes framed(48);
  ASSERT_EQ(XxteaEncryptWithLength(notStream.data(), 40, kKey, kKeyLength, framed.data(), 48), 44);
  EXPECT_EQ(DecryptUnpack(framed.data(), 44, kKey, kKeyLength, &out.b), kByteBufferZlibError);
  EXPECT_EQ(out.b.length, 0);
}

TEST(ByteBufferTest, EncryptAndDecryptToBuffer) {
  const Bytes src = Noise(37);
  Buffer enc;
  ASSERT_EQ(EncryptToBuffer(src.data(), 37, kKey, kKeyLength, &enc.b), kByteBufferOk);
  EXPECT_EQ(enc.b.length, 44);
  EXPECT_GE(enc.b.capacity, 45);

  Buffer dec;
  ASSERT_EQ(DecryptToBuffer(enc.b.data, enc.b.length, kKey, kKeyLength, &dec.b), kByteBufferOk);
  EXPECT_EQ(dec.bytes(), src);
  EXPECT_EQ(dec.b.data[37], 0);

  Buffer empty;
  ASSERT_EQ(EncryptToBuffer(nullptr, 0, kKey, kKeyLength, &empty.b), kByteBufferOk);
  EXPECT_EQ(empty.b.length, 4);
  Buffer none;
  EXPECT_EQ(DecryptToBuffer(empty.b.data, 4, kKey, kKeyLength, &none.b), kByteBufferDecryptFailed);

  Buffer bad;
  EXPECT_EQ(DecryptToBuffer(enc.b.data, enc.b.length, "wrong", 5, &bad.b), kByteBufferDecryptFailed);
  EXPECT_EQ(DecryptToBuffer(enc.b.data, enc.b.length - 1, kKey, kKeyLength, &bad.b), kByteBufferDecryptFailed);
  EXPECT_EQ(DecryptToBuffer(nullptr, 8, kKey, kKeyLength, &bad.b), kByteBufferDecryptFailed);
  EXPECT_EQ(bad.b.length, 0);

  // Lengths that leave no room for a frame in a signed 32-bit buffer, or none at all.
  EXPECT_EQ(EncryptToBuffer(src.data(), INT32_MAX - 4, kKey, kKeyLength, &bad.b), kByteBufferNoMemory);
  EXPECT_EQ(EncryptToBuffer(src.data(), -1, kKey, kKeyLength, &bad.b), kByteBufferEncryptFailed);
  EXPECT_EQ(DecryptToBuffer(src.data(), -4, kKey, kKeyLength, &bad.b), kByteBufferDecryptFailed);
  EXPECT_EQ(EncryptToBuffer(src.data(), 37, kKey, kKeyLength, nullptr), kByteBufferEncryptFailed);
  EXPECT_EQ(bad.b.length, 0);
}

}  // namespace
}  // namespace apkscan
