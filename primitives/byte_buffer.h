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

}  // namespace apkscan
