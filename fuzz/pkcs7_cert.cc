// Lists the certificate digests of arbitrary bytes taken as a PKCS#7
// signature block, at the default limit and at a small one, and checks the
// BER-to-DER step under the walk against a reading of its own:
// - a second, plain reader of the same BER rules (written without BoringSSL)
//   must agree on whether the block is malformed and whether any element has
//   an indefinite length, so the step reports "unchanged" exactly when none
//   has;
// - a copy the step makes, and any block the conversion accepts, is DER by
//   BoringSSL's strict reader, with every string primitive and every BIT
//   STRING's unused bits zero, and converts to itself.
#include <openssl/bytestring.h>
#include <openssl/mem.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "package/signature/ber_to_der.h"
#include "package/signature/cert_digest.h"

namespace {

// The plain reader: the rules of ber_to_der.h, element by element.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  int count = 0;
  bool indefiniteSeen = false;
};

bool IsStringNumber(uint32_t n) { return n == 3 || n == 4 || n == 7 || n == 12 || (n >= 18 && n <= 28) || n == 30; }

// Reads elements until `end`, or, when `untilEoc`, until an end-of-contents.
bool ReadRun(Reader* r, size_t end, bool untilEoc, int depth) {
  for (;;) {
    if (r->pos == end) return !untilEoc;
    const uint8_t first = r->data[r->pos];
    if ((first & 0xDF) == 0) {
      if (untilEoc && first == 0 && end - r->pos >= 2 && r->data[r->pos + 1] == 0) {
        r->pos += 2;
        return true;
      }
      return false;
    }
    if (++r->count > apkscan::kBerMaxElements || depth > apkscan::kBerMaxDepth) return false;
    ++r->pos;
    if ((first & 0x1F) == 0x1F) {
      uint64_t number = 0;
      bool firstOctet = true;
      for (;;) {
        if (r->pos == end) return false;
        const uint8_t b = r->data[r->pos++];
        if (firstOctet && b == 0x80) return false;
        firstOctet = false;
        number = number << 7 | (b & 0x7F);
        if (number > 0x1FFFFFFF) return false;
        if ((b & 0x80) == 0) break;
      }
      if (number < 31) return false;
    }
    const bool constructed = (first & 0x20) != 0;
    if (r->pos == end) return false;
    const uint8_t lengthOctet = r->data[r->pos++];
    if (lengthOctet == 0x80) {
      if (!constructed) return false;
      r->indefiniteSeen = true;
      if (!ReadRun(r, end, true, depth + 1)) return false;
      continue;
    }
    size_t length = lengthOctet;
    if (lengthOctet & 0x80) {
      const size_t octets = lengthOctet & 0x7F;
      if (octets > 4 || end - r->pos < octets) return false;
      length = 0;
      for (size_t i = 0; i < octets; ++i) length = length << 8 | r->data[r->pos++];
    }
    if (end - r->pos < length) return false;
    if (constructed) {
      if (!ReadRun(r, r->pos + length, false, depth + 1)) return false;
    } else {
      r->pos += length;
    }
  }
}

// DER by BoringSSL's strict reader, with every string primitive and every
// BIT STRING valid with zero unused bits.
bool IsDer(CBS in, int depth) {
  if (depth > apkscan::kBerMaxDepth) return false;
  while (CBS_len(&in) > 0) {
    CBS element;
    unsigned tag = 0;
    size_t header = 0;
    if (!CBS_get_any_asn1_element(&in, &element, &tag, &header) || !CBS_skip(&element, header)) return false;
    const bool universal = (tag & CBS_ASN1_CLASS_MASK) == CBS_ASN1_UNIVERSAL;
    const unsigned number = tag & CBS_ASN1_TAG_NUMBER_MASK;
    if ((tag & CBS_ASN1_CONSTRUCTED) != 0) {
      if ((universal && IsStringNumber(number)) || !IsDer(element, depth + 1)) return false;
    } else if (universal && number == CBS_ASN1_BITSTRING && !CBS_is_valid_asn1_bitstring(&element)) {
      return false;
    }
  }
  return true;
}

// A converted copy: DER, and its own conversion.
void CheckDerCopy(const uint8_t* data, size_t size) {
  CBS copy;
  CBS_init(&copy, data, size);
  if (!IsDer(copy, 0)) abort();
  if (apkscan::ScanBer(&copy) != apkscan::BerScanResult::kNoIndefiniteLength) abort();
  uint8_t* again = nullptr;
  size_t againSize = 0;
  if (!apkscan::ConvertBerToDer(&copy, &again, &againSize)) abort();
  if (againSize != size || (size > 0 && memcmp(again, data, size) != 0)) abort();
  OPENSSL_free(again);
}

void CheckStep(const uint8_t* data, size_t size) {
  Reader reader{data, size};
  const bool wellFormed = ReadRun(&reader, size, false, 1);
  CBS block;
  CBS_init(&block, data, size);
  const apkscan::BerScanResult scan = apkscan::ScanBer(&block);
  const apkscan::BerScanResult expected =
      !wellFormed ? apkscan::BerScanResult::kMalformed
                  : (reader.indefiniteSeen ? apkscan::BerScanResult::kIndefiniteLength
                                           : apkscan::BerScanResult::kNoIndefiniteLength);
  if (scan != expected) abort();

  CBS out;
  uint8_t* storage = nullptr;
  const int result = apkscan::BerToDer(&block, &out, &storage);
  switch (scan) {
    case apkscan::BerScanResult::kMalformed:
      if (result != 0 || storage != nullptr || CBS_len(&out) != 0) abort();
      break;
    case apkscan::BerScanResult::kNoIndefiniteLength:
      // Unchanged: no copy, and the block itself.
      if (result != 1 || storage != nullptr || CBS_data(&out) != data || CBS_len(&out) != size) abort();
      break;
    case apkscan::BerScanResult::kIndefiniteLength:
      // Malformed strings may still refuse the conversion.
      if (result == 1) {
        if (storage == nullptr || CBS_data(&out) != storage) abort();
        CheckDerCopy(CBS_data(&out), CBS_len(&out));
      } else if (storage != nullptr || CBS_len(&out) != 0) {
        abort();
      }
      break;
  }
  OPENSSL_free(storage);

  // The conversion forced on any block: a result is DER.
  uint8_t* forced = nullptr;
  size_t forcedSize = 0;
  if (apkscan::ConvertBerToDer(&block, &forced, &forcedSize)) {
    if (scan == apkscan::BerScanResult::kMalformed) abort();
    CheckDerCopy(forced, forcedSize);
  }
  OPENSSL_free(forced);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT_MAX) return 0;
  CheckStep(data, size);
  std::vector<std::string> out;
  apkscan::Pkcs7CertMd5List(&out, data, static_cast<int>(size), apkscan::kMaxCertificatesPerBlock);
  if (out.size() > static_cast<size_t>(apkscan::kMaxCertificatesPerBlock)) abort();
  for (const std::string& digest : out) {
    if (digest.size() != 32) abort();
  }
  apkscan::Pkcs7CertMd5List(&out, data, static_cast<int>(size), 1);
  if (out.size() > 1) abort();
  return 0;
}
