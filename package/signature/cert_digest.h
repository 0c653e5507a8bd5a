// The MD5 digests of the certificates in one PKCS#7 signature block (the
// META-INF/*.RSA or *.DSA entry of an APK signed in the JAR manner).
//
// The block is walked as a ContentInfo holding SignedData (RFC 2315) with
// BoringSSL's byte-string reader; certificates are neither parsed nor
// verified, only the bytes of each one's encoding are digested.
#pragma once

#include <openssl/bytestring.h>

#include <cstdint>
#include <string>
#include <vector>

namespace apkscan {

// At most this many signature blocks per APK, and certificates per block.
constexpr int kMaxSignatureBlocks = 10;
constexpr int kMaxCertificatesPerBlock = 10;

// Replaces *out with the MD5 of each of the first `max` certificates of the
// block, each as 32 upper-case hexadecimal digits, in the block's order. The
// block goes through BerToDer (ber_to_der.h) first: a malformed block gives
// an empty list; a block in which some element has an indefinite length is
// converted to DER as a whole and its certificates are digested in their DER
// form; any other block is read as it stands, where the DER reads refuse a
// non-minimal length. Anything that is not a SignedData with a
// certificates field gives an empty list; a certificate that cannot be read
// ends the list with those before it.
void Pkcs7CertMd5List(std::vector<std::string>* out, const uint8_t* data, int length, int max);

// 0 exactly when the object identifier's content is 1.2.840.113549.1.7.2
// (SignedData); non-zero otherwise.
int IsPkcs7SignedDataOid(const CBS* oid);

}  // namespace apkscan
