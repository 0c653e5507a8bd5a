// HMAC (RFC 2104) over MD5 and SHA-1, both with a 64-byte block. A key longer
// than 64 bytes is replaced by its digest. The context keeps no copy of the
// key, so the final step takes the same key again. A NULL key or a key length
// of 0 or less is the empty key.
#pragma once

#include <cstdint>

#include "primitives/md5.h"
#include "primitives/sha1.h"

namespace apkscan {

void HmacMd5Init(Md5Context* ctx, const void* key, int32_t keyLength);
void HmacMd5Update(Md5Context* ctx, const void* data, int32_t length);
void HmacMd5Final(Md5Context* ctx, const void* key, int32_t keyLength, uint8_t* out);
void HmacMd5(const void* data, int32_t length, const void* key, int32_t keyLength, uint8_t* out);

void HmacSha1Init(Sha1Context* ctx, const void* key, int32_t keyLength);
void HmacSha1Update(Sha1Context* ctx, const void* data, int32_t length);
void HmacSha1Final(Sha1Context* ctx, const void* key, int32_t keyLength, uint8_t* out);
void HmacSha1(const void* data, int32_t length, const void* key, int32_t keyLength, uint8_t* out);

}  // namespace apkscan
