// The BER-to-DER step of the certificate walk (cert_digest.h), with exactly
// the outcomes the walk relies on, whatever a given BoringSSL release's own
// conversion happens to do. The walk calls BerToDer; the scan and the
// conversion under it are offered for the tests and the fuzz target.
//
// Reading is BoringSSL's CBS (CBS_get_any_ber_asn1_element for each element's
// identifier and length), writing is its CBB (CBB_add_asn1, which writes
// minimal definite lengths).
//
// What the step accepts, for every element of the block at every level
// (X.690 sections 8.1, 8.6, 8.7, 8.23 and 10):
// - identifiers of any class, the low-number form for numbers up to 30 and
//   the minimal long form for numbers from 31 up to 2^29 - 1; a long form for a
//   number below 31, a base-128 number with a leading 0x80 octet, or a number
//   over 2^29 - 1 is malformed;
// - definite lengths of up to four octets, minimal or not; longer ones, 0xFF
//   as the first length octet, and a length that runs past its enclosing
//   element are malformed;
// - the indefinite length on a constructed element, whose contents end with
//   an end-of-contents (00 00); on a primitive element it is malformed;
// - an end-of-contents only as that end; the universal class with number 0
//   (identifier 0x00 or 0x20) anywhere else is malformed, as is a missing
//   end-of-contents;
// - at most kBerMaxDepth levels and kBerMaxElements elements (below).
// Primitive contents are not looked into, except a BIT STRING's first octet
// when the block is converted.
#pragma once

#include <openssl/bytestring.h>

#include <cstddef>
#include <cstdint>

namespace apkscan {

// An element inside a constructed element at depth d is at depth d + 1, the
// block's own elements at depth 1; an element deeper than this is malformed
// (this also bounds the recursion of the scan and of the conversion).
constexpr int kBerMaxDepth = 64;
// At most this many elements in one block, counting every level, segments of
// constructed strings included and end-of-contents markers not; one more is
// malformed.
constexpr int kBerMaxElements = 100000;

enum class BerScanResult {
  kMalformed,           // malformed anywhere in the block, or over a cap
  kNoIndefiniteLength,  // well formed, and no element has an indefinite length
  kIndefiniteLength,    // well formed, and at least one element, anywhere, has one
};

// The bounded scan: walks every element of the block (all of its top-level
// elements and everything inside each constructed one, not the contents of
// primitive ones) and reports what it found. Non-minimal lengths and
// constructed strings are valid BER and do not count as indefinite lengths.
BerScanResult ScanBer(const CBS* block);

// Converts every element of the block to DER, whatever the scan would say:
// - every length definite and minimal;
// - a constructed string of a universal string type (BIT STRING, OCTET
//   STRING, ObjectDescriptor, UTF8String, NumericString, PrintableString,
//   TeletexString, VideotexString, IA5String, UTCTime, GeneralizedTime,
//   GraphicString, VisibleString, GeneralString, UniversalString, BMPString)
//   made primitive, its segments' contents joined in order; segments may
//   themselves be constructed. A BIT STRING's segments must be BIT STRINGs,
//   every other string type's segments OCTET STRINGs (X.690 8.6.4, 8.7.3 and
//   8.23.5, which encodes the character strings and the types defined on them
//   as implicitly tagged OCTET STRINGs); a segment with another tag is
//   malformed;
// - every BIT STRING, joined or primitive: its first octet counts the unused
//   bits (0 to 7, and 0 when no octet follows, else malformed); of joined
//   segments only the last may have unused bits (else malformed); the result
//   has the last segment's count and its unused bits set to zero (X.690
//   11.2.1);
// - any other element keeps its identifier (its tag and constructed bit),
//   written in the minimal form, and its contents: primitive contents are
//   copied, constructed contents converted.
// SET components keep their order and primitive values their octets.
// Returns 1 with *out_data (to be released with OPENSSL_free; null when the
// block is empty) and *out_len; 0 on malformed input, with nothing to free.
int ConvertBerToDer(const CBS* block, uint8_t** out_data, size_t* out_len);

// The step the walk calls. Returns 0 when the block is malformed (*out is
// then empty and *out_storage null). Returns 1 otherwise: when no element has
// an indefinite length, *out_storage is null and *out reads the block itself,
// unchanged; when one has, *out reads a newly allocated DER copy of the whole
// block (ConvertBerToDer) that *out_storage owns and the caller releases with
// OPENSSL_free. The reader *block is not advanced.
int BerToDer(const CBS* block, CBS* out, uint8_t** out_storage);

}  // namespace apkscan
