#include "package/signature/cert_digest.h"

#include <openssl/mem.h>

#include <cstdio>
#include <cstring>

#include "package/signature/ber_to_der.h"
#include "primitives/md5.h"

namespace apkscan {
namespace {

// The DER content of 1.2.840.113549.1.7.2.
const uint8_t kSignedDataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};

// This release of the byte-string reader keeps a tag's class and constructed
// bits in the top byte of an unsigned value and the number in the low bits,
// rather than as the one-byte DER identifier; this maps a low-number DER
// identifier to that form.
constexpr unsigned DerTag(uint8_t identifier) {
  return (static_cast<unsigned>(identifier & 0xE0) << CBS_ASN1_TAG_SHIFT) | (identifier & 0x1Fu);
}

constexpr unsigned kSequence = DerTag(0x30);
constexpr unsigned kSet = DerTag(0x31);
constexpr unsigned kObjectId = DerTag(0x06);
constexpr unsigned kExplicit0 = DerTag(0xA0);  // context-specific, constructed, [0]

static_assert(kSequence == CBS_ASN1_SEQUENCE, "tag form of this byte-string reader");
static_assert(kSet == CBS_ASN1_SET, "tag form of this byte-string reader");
static_assert(kObjectId == CBS_ASN1_OBJECT, "tag form of this byte-string reader");
static_assert(kExplicit0 == (CBS_ASN1_CONTEXT_SPECIFIC | CBS_ASN1_CONSTRUCTED | 0u),
              "tag form of this byte-string reader");

std::string Md5Hex(const uint8_t* data, size_t length) {
  uint8_t digest[kMd5DigestSize];
  Md5Digest(data, static_cast<int32_t>(length), digest);
  char text[2 * kMd5DigestSize + 1];
  for (int i = 0; i < kMd5DigestSize; ++i) snprintf(text + 2 * i, 3, "%02X", digest[i]);
  return std::string(text, 2 * kMd5DigestSize);
}

// Walks ContentInfo { contentType, [0] EXPLICIT SignedData } up to the
// certificates field and appends the digest of each certificate.
void WalkSignedData(CBS* input, std::vector<std::string>* out, int max) {
  CBS contentInfo, oid, explicitContent, signedData, certificates;
  uint64_t version = 0;
  if (!CBS_get_asn1(input, &contentInfo, kSequence) ||
      !CBS_get_asn1(&contentInfo, &oid, kObjectId) || IsPkcs7SignedDataOid(&oid) != 0 ||
      !CBS_get_asn1(&contentInfo, &explicitContent, kExplicit0) ||
      !CBS_get_asn1(&explicitContent, &signedData, kSequence) ||
      !CBS_get_asn1_uint64(&signedData, &version) ||
      !CBS_get_asn1(&signedData, nullptr, kSet) ||         // digestAlgorithms
      !CBS_get_asn1(&signedData, nullptr, kSequence)) {    // contentInfo
    return;
  }
  if (version == 0) return;
  // certificates [0] IMPLICIT; crls and signerInfos that follow are never read.
  if (!CBS_get_asn1(&signedData, &certificates, kExplicit0)) return;
  if (max < 1) return;
  while (CBS_len(&certificates) > 0 && out->size() < static_cast<size_t>(max)) {
    CBS certificate;
    if (!CBS_get_asn1_element(&certificates, &certificate, kSequence)) return;
    out->push_back(Md5Hex(CBS_data(&certificate), CBS_len(&certificate)));
  }
}

}  // namespace

int IsPkcs7SignedDataOid(const CBS* oid) {
  if (CBS_len(oid) != sizeof(kSignedDataOid)) return 1;
  return memcmp(CBS_data(oid), kSignedDataOid, sizeof(kSignedDataOid)) == 0 ? 0 : 1;
}

void Pkcs7CertMd5List(std::vector<std::string>* out, const uint8_t* data, int length, int max) {
  out->clear();
  if (data == nullptr || length <= 0) return;
  CBS input;
  CBS_init(&input, data, static_cast<size_t>(length));
  // The walk reads the block itself when no element has an indefinite
  // length, otherwise the DER copy that `storage` owns.
  CBS walk;
  uint8_t* storage = nullptr;
  if (!BerToDer(&input, &walk, &storage)) return;
  WalkSignedData(&walk, out, max);
  OPENSSL_free(storage);
}

}  // namespace apkscan
