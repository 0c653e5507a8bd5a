// XXTEA (Corrected Block TEA) over a whole buffer as one block, under a 128-bit
// key derived from a key string, and a framing that appends the plaintext
// length as a 4-byte little-endian trailer before enciphering.
//
// Every routine writes into a caller buffer of `capacity` bytes, takes a NULL
// output as a size query, may work in place (output == source), allocates
// nothing and returns a length or a negative code. A 4-byte buffer (one word),
// which the published cipher leaves unchanged, gets a single-word step of its
// own. Lengths, capacities and key lengths are signed 32-bit.
#pragma once

#include <cstdint>

namespace apkscan {

constexpr int kXxteaKeySize = 16;

// Result codes (every other result is a length).
constexpr int32_t kXxteaFramedCapacity = -1;     // XxteaEncryptWithLength: capacity below the framed size
constexpr int32_t kXxteaEncryptCapacity = -105;  // XxteaEncrypt: capacity below the padded size
constexpr int32_t kXxteaDecryptFailed = -106;    // decrypt: length not a multiple of 4, capacity
                                                 // below it, or a bad length trailer

// The name of one of the result codes above ("kXxteaFramedCapacity", ...), for
// messages; "unknown" for any other value, the lengths among them.
const char* XxteaStatusName(int32_t status);

// 16-byte key from a key string: zeros for a NULL key or a length of 0 or less;
// the MD5 of a key longer than 16 bytes; otherwise the key zero-padded.
void DeriveCipherKey(const void* key, int32_t keyLength, uint8_t* out);

// Zero-pads the source to a multiple of 4 and enciphers it: the padded length;
// 0 for a NULL source or a length of 0 or less; kXxteaEncryptCapacity when the
// padded length exceeds the capacity.
int32_t XxteaEncrypt(const uint8_t* source, int32_t length, const void* key, int32_t keyLength,
                     uint8_t* output, int32_t capacity);

// Deciphers `length` bytes: the length; 0 for a NULL source or a length of 0 or
// less; kXxteaDecryptFailed when the length is not a multiple of 4 (also as a
// size query) or exceeds the capacity.
int32_t XxteaDecrypt(const uint8_t* source, int32_t length, const void* key, int32_t keyLength,
                     uint8_t* output, int32_t capacity);

// Plaintext, zero fill to a multiple of 4, then the length as a little-endian
// 32-bit trailer, all enciphered: the framed size ((length + 3) & ~3) + 4;
// kXxteaFramedCapacity when it exceeds the capacity. A length of 0 gives the
// 4-byte frame of the trailer alone (the source is not read); a negative length,
// or a NULL source with a positive length, also gives kXxteaFramedCapacity.
int32_t XxteaEncryptWithLength(const uint8_t* source, int32_t length, const void* key,
                               int32_t keyLength, uint8_t* output, int32_t capacity);

// Deciphers a frame and checks its trailer: the plaintext length n, with a 0
// byte written at output[n]; with a NULL output, the size query of XxteaDecrypt;
// 0 for a NULL source or a length of 0 or less; kXxteaDecryptFailed as for
// XxteaDecrypt or when the trailer lies outside 0 .. length - 4 (the output then
// holds the deciphered bytes).
int32_t XxteaDecryptWithLength(const uint8_t* source, int32_t length, const void* key,
                               int32_t keyLength, uint8_t* output, int32_t capacity);

}  // namespace apkscan
