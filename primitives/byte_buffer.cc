#include "primitives/byte_buffer.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "primitives/utilities.h"
#include "primitives/xxtea.h"

namespace apkscan {
namespace {

// Version text handed to zlib's initialisation calls; zlib checks only that
// its major version agrees.
constexpr char kZlibVersion[] = "1.2.3";

// Output space asked for beyond the current length on every pass.
constexpr int64_t kPassStep = 4096;

// Room for the 4 to 7 bytes of fill and trailer that the framed cipher adds.
constexpr int32_t kCipherTailReserve = 8;

int32_t MapZlibResult(int result) {
  if (result == Z_STREAM_END) return kByteBufferOk;
  if (result == Z_MEM_ERROR) return kByteBufferNoMemory;
  return kByteBufferZlibError;
}

// Makes room for one more pass: capacity for length + kPassStep + tail, capped
// at kByteBufferMaxCapacity, and the output space that leaves before the tail.
// kByteBufferNoMemory when the buffer cannot grow or is already full to the cap,
// so that an endless stream stops at the largest buffer a signed 32-bit length
// can describe instead of wrapping it.
int32_t ReservePass(ByteBuffer* buffer, int32_t tailReserve, uInt* space) {
  int64_t need = static_cast<int64_t>(buffer->length) + kPassStep + tailReserve;
  if (need > kByteBufferMaxCapacity) need = kByteBufferMaxCapacity;
  const int32_t status = ByteBuffer_Reserve(buffer, static_cast<int32_t>(need));
  if (status != kByteBufferOk) return status;
  const int64_t room = static_cast<int64_t>(buffer->capacity) - tailReserve - buffer->length;
  if (room <= 0) return kByteBufferNoMemory;
  *space = static_cast<uInt>(room);
  return kByteBufferOk;
}

bool UsableBuffer(const ByteBuffer* buffer) {
  return buffer != nullptr && buffer->length >= 0 && buffer->length <= buffer->capacity &&
         (buffer->data != nullptr || buffer->capacity == 0);
}

}  // namespace

int32_t ByteBuffer_Init(ByteBuffer* buffer, int32_t size) {
  if (buffer == nullptr) return kByteBufferNoMemory;
  buffer->data = nullptr;
  buffer->length = 0;
  buffer->capacity = 0;
  if (size <= 0) return kByteBufferOk;
  auto* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (data == nullptr) return kByteBufferNoMemory;
  buffer->data = data;
  buffer->capacity = size;
  return kByteBufferOk;
}

int32_t ByteBuffer_Reserve(ByteBuffer* buffer, int32_t needed) {
  if (buffer == nullptr || buffer->capacity >= needed) return kByteBufferOk;
  return ByteBuffer_Grow(buffer, needed);
}

int32_t ByteBuffer_Grow(ByteBuffer* buffer, int32_t newCapacity) {
  // Shrinking below the bytes in use would lose them (and the copy would run
  // past the new storage); such a request is refused like a failed allocation.
  if (buffer == nullptr || newCapacity < 0 || newCapacity < buffer->length || buffer->length < 0) {
    return kByteBufferNoMemory;
  }
  // realloc keeps the bytes in use exactly as a fresh block plus a copy would,
  // and lets large buffers grow in place instead of being copied on every
  // 4 KiB step of the compression wrappers.
  auto* data = static_cast<uint8_t*>(std::realloc(buffer->data, static_cast<size_t>(newCapacity) + 1));
  if (data == nullptr) return kByteBufferNoMemory;
  buffer->data = data;
  buffer->capacity = newCapacity;
  return kByteBufferOk;
}

void ByteBuffer_Free(ByteBuffer* buffer) {
  if (buffer == nullptr) return;
  std::free(buffer->data);
  buffer->data = nullptr;
  buffer->length = 0;
  buffer->capacity = 0;
}

ByteBuffer* ByteBuffer_New(int32_t size) {
  auto* buffer = static_cast<ByteBuffer*>(std::calloc(1, sizeof(ByteBuffer)));
  if (buffer == nullptr) return nullptr;
  if (size > 0) {
    buffer->data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
    if (buffer->data == nullptr) {
      std::free(buffer);
      return nullptr;
    }
    buffer->capacity = size;
  }
  return buffer;
}

void ByteBuffer_Delete(ByteBuffer* buffer) {
  if (buffer == nullptr) return;
  std::free(buffer->data);
  std::free(buffer);
}

int32_t DeflateAppend(const void* source, int32_t length, ByteBuffer* buffer, int32_t tailReserve) {
  // A negative length or tail would describe no input and no room; and a
  // buffer out of its invariant cannot be appended to safely.
  if (length < 0 || tailReserve < 0 || !UsableBuffer(buffer)) return kByteBufferZlibError;
  z_stream stream;
  std::memset(&stream, 0, sizeof(stream));
  int result = deflateInit_(&stream, Z_DEFAULT_COMPRESSION, kZlibVersion, static_cast<int>(sizeof(stream)));
  if (result != Z_OK) return result == Z_MEM_ERROR ? kByteBufferNoMemory : kByteBufferZlibError;
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(source));
  stream.avail_in = static_cast<uInt>(length);
  int32_t status = kByteBufferOk;
  do {
    uInt space = 0;
    status = ReservePass(buffer, tailReserve, &space);
    if (status != kByteBufferOk) break;
    stream.next_out = buffer->data + buffer->length;
    stream.avail_out = space;
    result = deflate(&stream, Z_FINISH);
    buffer->length += static_cast<int32_t>(space - stream.avail_out);
    if (result < 0 || result == Z_STREAM_END) break;
  } while (stream.avail_out == 0);
  deflateEnd(&stream);
  return status != kByteBufferOk ? status : MapZlibResult(result);
}

int32_t DeflateToBuffer(const void* source, int32_t length, ByteBuffer* buffer) {
  return DeflateAppend(source, length, buffer, 0);
}

int32_t InflateAppend(const void* source, int32_t length, ByteBuffer* buffer) {
  if (length < 0 || !UsableBuffer(buffer)) return kByteBufferZlibError;
  z_stream stream;
  std::memset(&stream, 0, sizeof(stream));
  int result = inflateInit_(&stream, kZlibVersion, static_cast<int>(sizeof(stream)));
  if (result != Z_OK) return result == Z_MEM_ERROR ? kByteBufferNoMemory : kByteBufferZlibError;
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(source));
  stream.avail_in = static_cast<uInt>(length);
  int32_t status = kByteBufferOk;
  do {
    uInt space = 0;
    status = ReservePass(buffer, 0, &space);
    if (status != kByteBufferOk) break;
    stream.next_out = buffer->data + buffer->length;
    stream.avail_out = space;
    result = inflate(&stream, Z_NO_FLUSH);
    // zlib counts what it wrote before any failure; those bytes stay appended.
    buffer->length += static_cast<int32_t>(space - stream.avail_out);
    if (result == Z_NEED_DICT) result = Z_DATA_ERROR;
    // A stream that ended exactly at the end of the space needs no further pass.
    if (result < 0 || result == Z_STREAM_END) break;
  } while (stream.avail_out == 0);
  inflateEnd(&stream);
  // Input that ends before the stream does leaves zlib asking for more (Z_OK
  // or Z_BUF_ERROR): a truncated stream, -20, with its output kept.
  return status != kByteBufferOk ? status : MapZlibResult(result);
}

int32_t PackEncrypt(const void* source, int32_t length, const void* key, int32_t keyLength,
                    ByteBuffer* buffer) {
  const int32_t status = DeflateAppend(source, length, buffer, kCipherTailReserve);
  if (status != kByteBufferOk) return status;
  const int32_t framed = XxteaEncryptWithLength(buffer->data, buffer->length, key, keyLength,
                                                buffer->data, buffer->capacity);
  if (framed <= 0) return kByteBufferEncryptFailed;
  buffer->length = framed;
  return kByteBufferOk;
}

int32_t DecryptUnpack(uint8_t* source, int32_t length, const void* key, int32_t keyLength,
                      ByteBuffer* buffer) {
  const int32_t plain = XxteaDecryptWithLength(source, length, key, keyLength, source, length);
  if (plain <= 0) return kByteBufferDecryptFailed;
  return InflateAppend(source, plain, buffer);
}

namespace {

using FramedCipher = int32_t (*)(const uint8_t*, int32_t, const void*, int32_t, uint8_t*, int32_t);

// Replaces the buffer's content by the framed cipher's output over source;
// `failed` is the status of a refused argument or a failed cipher step.
int32_t CipherToBuffer(FramedCipher cipher, int32_t failed, const void* source, int32_t length,
                       const void* key, int32_t keyLength, ByteBuffer* buffer) {
  if (length < 0 || !UsableBuffer(buffer)) return failed;
  const int64_t need = static_cast<int64_t>(length) + kCipherTailReserve;
  if (need > kByteBufferMaxCapacity) return kByteBufferNoMemory;
  const int32_t status = ByteBuffer_Reserve(buffer, static_cast<int32_t>(need));
  if (status != kByteBufferOk) return status;
  const int32_t produced = cipher(static_cast<const uint8_t*>(source), length, key, keyLength,
                                  buffer->data, buffer->capacity);
  if (produced <= 0) return failed;
  buffer->length = produced;
  return kByteBufferOk;
}

}  // namespace

int32_t EncryptToBuffer(const void* source, int32_t length, const void* key, int32_t keyLength,
                        ByteBuffer* buffer) {
  return CipherToBuffer(XxteaEncryptWithLength, kByteBufferEncryptFailed, source, length, key,
                        keyLength, buffer);
}

int32_t DecryptToBuffer(const void* source, int32_t length, const void* key, int32_t keyLength,
                        ByteBuffer* buffer) {
  return CipherToBuffer(XxteaDecryptWithLength, kByteBufferDecryptFailed, source, length, key,
                        keyLength, buffer);
}

// ---- Further buffer operations ----

namespace {

// The offset of `source` inside the buffer's storage (which holds at least
// capacity bytes, and capacity + 1 after a growth), or -1 when it lies
// elsewhere. Compared as integers, so unrelated pointers are never ordered.
int64_t OffsetInStorage(const ByteBuffer* buffer, const void* source) {
  if (buffer->data == nullptr) return -1;
  const uintptr_t at = reinterpret_cast<uintptr_t>(source);
  const uintptr_t base = reinterpret_cast<uintptr_t>(buffer->data);
  if (at < base || at - base > static_cast<uintptr_t>(buffer->capacity)) return -1;
  return static_cast<int64_t>(at - base);
}

// Grows to `newCapacity` while keeping `*source` valid when it points into the
// buffer's own storage (realloc keeps every old byte and may move them).
int32_t GrowKeepingSource(ByteBuffer* buffer, int64_t newCapacity, const uint8_t** source) {
  if (newCapacity > kByteBufferMaxCapacity) return kByteBufferNoMemory;
  const int64_t inside = OffsetInStorage(buffer, *source);
  const int32_t status = ByteBuffer_Grow(buffer, static_cast<int32_t>(newCapacity));
  if (status != kByteBufferOk) return status;
  if (inside >= 0) *source = buffer->data + inside;
  return kByteBufferOk;
}

// Makes sure that data[length] is storage: a content that fills the capacity
// of a buffer that may never have grown (ByteBuffer_Init and ByteBuffer_New
// allocate exactly the capacity) grows by one byte.
int32_t RoomForTerminator(ByteBuffer* buffer) {
  if (buffer->length < buffer->capacity) return kByteBufferOk;
  if (buffer->capacity >= kByteBufferMaxCapacity) return kByteBufferNoMemory;
  return ByteBuffer_Grow(buffer, buffer->capacity + 1);
}

bool IsTrimSpace(uint8_t b) { return (b >= 9 && b <= 13) || b == 32; }

}  // namespace

int32_t ByteBuffer_Append(ByteBuffer* buffer, const void* bytes, int32_t n) {
  if (buffer == nullptr || bytes == nullptr || n <= 0) return kByteBufferOk;
  if (!UsableBuffer(buffer)) return kByteBufferNoMemory;
  const uint8_t* source = static_cast<const uint8_t*>(bytes);
  if (n >= buffer->capacity - buffer->length) {
    const int32_t status =
        GrowKeepingSource(buffer, static_cast<int64_t>(buffer->capacity) + n + 10, &source);
    if (status != kByteBufferOk) return status;
  }
  // Now n < capacity - length: the bytes and the 0 byte fit.
  std::memmove(buffer->data + buffer->length, source, static_cast<size_t>(n));
  buffer->length += n;
  if (buffer->length < buffer->capacity) buffer->data[buffer->length] = 0;
  return kByteBufferOk;
}

int32_t ByteBuffer_AppendString(ByteBuffer* buffer, const char* string) {
  if (string == nullptr) return kByteBufferOk;
  const size_t n = std::strlen(string);
  if (n > static_cast<size_t>(kByteBufferMaxCapacity)) return kByteBufferNoMemory;
  return ByteBuffer_Append(buffer, string, static_cast<int32_t>(n));
}

int32_t ByteBuffer_Assign(ByteBuffer* buffer, const void* bytes, int32_t n) {
  if (buffer == nullptr) return kByteBufferOk;
  if (!UsableBuffer(buffer)) return kByteBufferNoMemory;
  const uint8_t* source = static_cast<const uint8_t*>(bytes);
  buffer->length = 0;
  if (source == nullptr || n <= 0) {
    if (buffer->capacity > 0) buffer->data[0] = 0;
    return kByteBufferOk;
  }
  if (n >= buffer->capacity) {
    const int32_t status = GrowKeepingSource(buffer, static_cast<int64_t>(n) + 10, &source);
    if (status != kByteBufferOk) return status;  // empty, storage untouched
  }
  std::memmove(buffer->data, source, static_cast<size_t>(n));
  buffer->length = n;
  buffer->data[n] = 0;  // n < capacity
  return kByteBufferOk;
}

int32_t ByteBuffer_AssignBuffer(ByteBuffer* buffer, const ByteBuffer* other) {
  if (other == nullptr || other->data == nullptr || other->length <= 0) {
    if (buffer != nullptr && UsableBuffer(buffer)) buffer->length = 0;
    return kByteBufferOk;
  }
  return ByteBuffer_Assign(buffer, other->data, other->length);
}

int32_t ByteBuffer_AssignString(ByteBuffer* buffer, const char* string) {
  if (string == nullptr || *string == '\0') {
    if (buffer != nullptr && UsableBuffer(buffer)) buffer->length = 0;
    return kByteBufferOk;
  }
  const size_t n = std::strlen(string);
  if (n > static_cast<size_t>(kByteBufferMaxCapacity)) return kByteBufferNoMemory;
  return ByteBuffer_Assign(buffer, string, static_cast<int32_t>(n));
}

int32_t ByteBuffer_Trim(ByteBuffer* buffer) {
  if (buffer == nullptr || buffer->data == nullptr || buffer->length <= 0) return kByteBufferOk;
  if (!UsableBuffer(buffer)) return kByteBufferNoMemory;
  int32_t end = buffer->length;
  while (end > 0 && IsTrimSpace(buffer->data[end - 1])) --end;
  int32_t start = 0;
  while (start < end && IsTrimSpace(buffer->data[start])) ++start;
  if (start > 0) std::memmove(buffer->data, buffer->data + start, static_cast<size_t>(end - start));
  buffer->length = end - start;
  const int32_t status = RoomForTerminator(buffer);
  if (status != kByteBufferOk) return status;
  buffer->data[buffer->length] = 0;
  return kByteBufferOk;
}

char* ByteBuffer_CString(ByteBuffer* buffer) {
  if (buffer == nullptr) return nullptr;
  if (buffer->length <= 0) {
    ByteBuffer_Free(buffer);
    return nullptr;
  }
  if (!UsableBuffer(buffer) || RoomForTerminator(buffer) != kByteBufferOk) return nullptr;
  buffer->data[buffer->length] = 0;
  return reinterpret_cast<char*>(buffer->data);
}

void ByteBuffer_Swap(ByteBuffer* a, ByteBuffer* b) {
  if (a == nullptr || b == nullptr) return;
  const ByteBuffer t = *a;
  *a = *b;
  *b = t;
}

int32_t ByteBuffer_CompareNoCase(const ByteBuffer* buffer, const void* bytes, int32_t n) {
  if (buffer == nullptr) return MemCompareNoCase(nullptr, 0, bytes, n);
  return MemCompareNoCase(buffer->data, buffer->length, bytes, n);
}

char* ByteBuffer_Dup(const ByteBuffer* buffer) {
  if (buffer == nullptr || buffer->data == nullptr || buffer->length <= 0) return nullptr;
  return MemDupZ(buffer->data, buffer->length);
}

int32_t ByteBuffer_CopyOut(const ByteBuffer* buffer, void* destination, int32_t destinationSize) {
  if (buffer == nullptr || destination == nullptr || buffer->data == nullptr ||
      buffer->length <= 0) {
    return 0;
  }
  if (static_cast<int64_t>(buffer->length) + 1 > destinationSize) return 0;
  std::memcpy(destination, buffer->data, static_cast<size_t>(buffer->length));
  static_cast<uint8_t*>(destination)[buffer->length] = 0;
  return buffer->length;
}

uint32_t ByteBuffer_ToUInt(const ByteBuffer* buffer) {
  if (buffer == nullptr || buffer->data == nullptr || buffer->length <= 0) return 0;
  uint32_t value = 0;
  for (int32_t i = 0; i < buffer->length; ++i) {
    const uint8_t b = buffer->data[i];
    if (b < '0' || b > '9') return 0;
    value = value * 10u + static_cast<uint32_t>(b - '0');
  }
  return value;
}

const char* ByteBufferStatusName(int32_t status) {
  switch (status) {
    case kByteBufferOk:
      return "kByteBufferOk";
    case kByteBufferNoMemory:
      return "kByteBufferNoMemory";
    case kByteBufferZlibError:
      return "kByteBufferZlibError";
    case kByteBufferEncryptFailed:
      return "kByteBufferEncryptFailed";
    case kByteBufferDecryptFailed:
      return "kByteBufferDecryptFailed";
    default:
      return "unknown";
  }
}

}  // namespace apkscan
