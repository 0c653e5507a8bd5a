// A growable byte buffer {data, length, capacity} and the zlib wrappers that
// fill it: deflate and inflate of zlib-wrapped streams, and the compress-then-
// encipher / decipher-then-decompress pair of the database body, built on the
// framed XXTEA of xxtea.h.
//
// Invariant: 0 <= length <= capacity; a NULL data pointer goes with capacity
// 0. Storage from a growth has capacity + 1 bytes; storage from ByteBuffer_Init
// and ByteBuffer_New has exactly the capacity. Storage is malloc'ed and freed
// with free. A failed call leaves the buffer valid for ByteBuffer_Free, with the
// bytes appended before the failure still counted in the length.
#pragma once

#include <cstdint>

namespace apkscan {

struct ByteBuffer {
  uint8_t* data;
  int32_t length;
  int32_t capacity;
};

// Status codes of this module.
constexpr int32_t kByteBufferOk = 0;
constexpr int32_t kByteBufferNoMemory = -4;        // storage could not be had (or zlib ran out)
constexpr int32_t kByteBufferZlibError = -20;      // any other zlib failure, truncated stream included
constexpr int32_t kByteBufferEncryptFailed = -105; // the framed encryption produced nothing
constexpr int32_t kByteBufferDecryptFailed = -106; // the framed decryption produced no plaintext

// The name of one of the status codes above ("kByteBufferOk", ...), for
// messages; "unknown" for any other value.
const char* ByteBufferStatusName(int32_t status);

// Largest capacity a buffer may have: its length must fit the signed 32-bit field.
constexpr int32_t kByteBufferMaxCapacity = INT32_MAX;

// Zeroes the buffer; a size of 1 or more allocates that many bytes as the
// capacity. kByteBufferNoMemory (buffer left empty) when that fails.
int32_t ByteBuffer_Init(ByteBuffer* buffer, int32_t size);

// kByteBufferOk for a NULL buffer or a capacity already at least `needed`;
// otherwise ByteBuffer_Grow(buffer, needed).
int32_t ByteBuffer_Reserve(ByteBuffer* buffer, int32_t needed);

// Exactly `newCapacity` bytes of capacity (+1 of storage), keeping the bytes in
// use. kByteBufferNoMemory, with the buffer unchanged, when the storage cannot
// be had or `newCapacity` is below the length in use (or negative).
int32_t ByteBuffer_Grow(ByteBuffer* buffer, int32_t newCapacity);

// Frees the storage and zeroes the three fields. A NULL buffer is ignored.
void ByteBuffer_Free(ByteBuffer* buffer);

// A heap buffer; a size of 1 or more also allocates that many zeroed bytes.
// NULL when an allocation fails (nothing left allocated).
ByteBuffer* ByteBuffer_New(int32_t size);

// Frees a ByteBuffer_New buffer with its storage; NULL is ignored.
void ByteBuffer_Delete(ByteBuffer* buffer);

// Compresses `length` bytes of `source` as one zlib stream appended to the
// buffer, keeping at least `tailReserve` bytes of capacity free after it.
// kByteBufferOk, kByteBufferNoMemory or kByteBufferZlibError.
int32_t DeflateAppend(const void* source, int32_t length, ByteBuffer* buffer, int32_t tailReserve);

// DeflateAppend with no tail reserve.
int32_t DeflateToBuffer(const void* source, int32_t length, ByteBuffer* buffer);

// Decompresses one zlib stream and appends the output; bytes after the end of
// the stream are ignored. kByteBufferOk; kByteBufferZlibError for corrupt or
// truncated input (the bytes produced stay appended); kByteBufferNoMemory when
// the buffer cannot grow, including output that would take it past
// kByteBufferMaxCapacity.
int32_t InflateAppend(const void* source, int32_t length, ByteBuffer* buffer);

// Compresses into the (empty) buffer, then enciphers its content in place with
// the length trailer. kByteBufferOk, kByteBufferNoMemory, kByteBufferZlibError
// or kByteBufferEncryptFailed.
int32_t PackEncrypt(const void* source, int32_t length, const void* key, int32_t keyLength,
                    ByteBuffer* buffer);

// Deciphers `source` in place (the caller's bytes are overwritten by the
// plaintext and a 0 byte after it), then inflates the plaintext into the
// buffer. kByteBufferOk, kByteBufferNoMemory, kByteBufferZlibError or
// kByteBufferDecryptFailed.
int32_t DecryptUnpack(uint8_t* source, int32_t length, const void* key, int32_t keyLength,
                      ByteBuffer* buffer);

// Enciphers with the length trailer from the start of the buffer's storage,
// without compression. kByteBufferOk, kByteBufferNoMemory or kByteBufferEncryptFailed.
int32_t EncryptToBuffer(const void* source, int32_t length, const void* key, int32_t keyLength,
                        ByteBuffer* buffer);

// Deciphers a frame into the start of the buffer's storage, without
// decompression. kByteBufferOk, kByteBufferNoMemory or kByteBufferDecryptFailed.
int32_t DecryptToBuffer(const void* source, int32_t length, const void* key, int32_t keyLength,
                        ByteBuffer* buffer);

// ---- Further buffer operations ----
//
// Each keeps the invariant above and never writes at or past the capacity
// except into the extra byte that a growth provides. A source that lies inside
// the buffer's own storage (appending or assigning the buffer's own bytes) is
// read correctly even when the buffer grows. Every growth is one
// ByteBuffer_Grow, so a failed one leaves the storage as it was.

// Appends n bytes. A NULL buffer, NULL bytes or n <= 0 add nothing (0). When n
// is at least the free room (capacity - length) the buffer first grows to
// capacity + n + 10 (kByteBufferNoMemory, buffer unchanged, when that fails or
// would pass kByteBufferMaxCapacity). A 0 byte then follows the content.
// kByteBufferNoMemory also for a buffer out of its invariant (nothing written).
int32_t ByteBuffer_Append(ByteBuffer* buffer, const void* bytes, int32_t n);

// ByteBuffer_Append of the string's bytes (a NULL string adds nothing; one
// longer than kByteBufferMaxCapacity gives kByteBufferNoMemory).
int32_t ByteBuffer_AppendString(ByteBuffer* buffer, const char* string);

// Replaces the content by n bytes. n <= 0 (or NULL bytes) leaves the buffer
// empty, with a 0 byte at its start when the capacity is above 0. When n is at
// least the capacity the buffer grows to n + 10 first (kByteBufferNoMemory,
// buffer then empty, when that fails). The bytes are followed by a 0 byte.
int32_t ByteBuffer_Assign(ByteBuffer* buffer, const void* bytes, int32_t n);

// A NULL or empty other buffer empties the buffer (length 0, result 0);
// otherwise ByteBuffer_Assign of the other's content (the buffer itself may
// be the other).
int32_t ByteBuffer_AssignBuffer(ByteBuffer* buffer, const ByteBuffer* other);

// A NULL or empty string empties the buffer (length 0, result 0); otherwise
// ByteBuffer_Assign of the string's bytes.
int32_t ByteBuffer_AssignString(ByteBuffer* buffer, const char* string);

// Removes trailing, then leading whitespace (bytes 9 to 13 and 32), moving the
// rest to the start; a 0 byte follows the content. A NULL or empty buffer is
// left alone (0). When nothing was trimmed and the content fills the capacity,
// there is no room for the 0 byte that is known to be storage (a buffer from
// ByteBuffer_Init or ByteBuffer_New has exactly its capacity): the buffer then
// grows by one byte first, and kByteBufferNoMemory, with the content in place
// and no 0 byte written, when it cannot.
int32_t ByteBuffer_Trim(ByteBuffer* buffer);

// A NULL buffer, or a length of 0 or less: ByteBuffer_Free and NULL. Otherwise
// writes a 0 byte after the content and returns the data pointer. A content
// that fills the capacity makes the buffer grow by one byte first (see
// ByteBuffer_Trim); NULL, with the buffer unchanged, when it cannot.
char* ByteBuffer_CString(ByteBuffer* buffer);

// Exchanges data pointer, length and capacity; a NULL buffer does nothing.
void ByteBuffer_Swap(ByteBuffer* a, ByteBuffer* b);

// MemCompareNoCase(content, length, bytes, n); a NULL buffer compares as empty.
int32_t ByteBuffer_CompareNoCase(const ByteBuffer* buffer, const void* bytes, int32_t n);

// A new malloc'ed copy of the content followed by a 0 byte (the caller frees
// it); NULL for a NULL buffer, NULL data, a length of 0 or less, or a failed
// allocation.
char* ByteBuffer_Dup(const ByteBuffer* buffer);

// When the content and a 0 byte fit in `destinationSize` bytes, copies them
// and returns the length; otherwise, and for a NULL buffer or destination, NULL
// data or an empty buffer, returns 0 and writes nothing.
int32_t ByteBuffer_CopyOut(const ByteBuffer* buffer, void* destination, int32_t destinationSize);

// The decimal value of the content modulo 2^32 when every byte is '0'..'9';
// 0 for a NULL buffer, NULL data, an empty buffer or any other byte.
uint32_t ByteBuffer_ToUInt(const ByteBuffer* buffer);

}  // namespace apkscan
