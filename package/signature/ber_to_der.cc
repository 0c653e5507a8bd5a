#include "package/signature/ber_to_der.h"

#include <openssl/mem.h>

namespace apkscan {
namespace {

// This release of the byte-string reader keeps a tag's class and constructed
// bits in the top byte of an unsigned value and the tag number in the low 29
// bits (numbers beyond 30 included), not as the one-byte DER identifier;
// CBS_get_any_ber_asn1_element reports tags in that form and CBB_add_asn1
// takes them in it. The code below relies on exactly this layout.
static_assert(CBS_ASN1_TAG_SHIFT == 24, "tag form of this byte-string reader");
static_assert(CBS_ASN1_CONSTRUCTED == 0x20000000u, "tag form of this byte-string reader");
static_assert(CBS_ASN1_CLASS_MASK == 0xC0000000u, "tag form of this byte-string reader");
static_assert(CBS_ASN1_UNIVERSAL == 0u, "tag form of this byte-string reader");
static_assert(CBS_ASN1_TAG_NUMBER_MASK == 0x1FFFFFFFu, "tag form of this byte-string reader");
static_assert(CBS_ASN1_BITSTRING == 3u && CBS_ASN1_OCTETSTRING == 4u,
              "universal string tags are bare numbers in this reader");
static_assert((CBS_ASN1_SEQUENCE & CBS_ASN1_TAG_NUMBER_MASK) == 0x10u,
              "tag form of this byte-string reader");

// Universal tag numbers whose constructed form DER forbids (X.690 10.2: bit
// strings, octet strings and the restricted character strings, with
// ObjectDescriptor, UTCTime and GeneralizedTime, which X.680 defines on
// GraphicString and VisibleString).
bool IsStringType(unsigned tag) {
  if ((tag & CBS_ASN1_CLASS_MASK) != CBS_ASN1_UNIVERSAL) return false;
  switch (tag & CBS_ASN1_TAG_NUMBER_MASK) {
    case 3:   // BIT STRING
    case 4:   // OCTET STRING
    case 7:   // ObjectDescriptor
    case 12:  // UTF8String
    case 18:  // NumericString
    case 19:  // PrintableString
    case 20:  // TeletexString (T61String)
    case 21:  // VideotexString
    case 22:  // IA5String
    case 23:  // UTCTime
    case 24:  // GeneralizedTime
    case 25:  // GraphicString
    case 26:  // VisibleString
    case 27:  // GeneralString
    case 28:  // UniversalString
    case 30:  // BMPString
      return true;
    default:
      return false;
  }
}

bool IsConstructed(unsigned tag) { return (tag & CBS_ASN1_CONSTRUCTED) != 0; }

struct Element {
  unsigned tag = 0;
  bool indefinite = false;
  // The contents of a definite-length element; for an indefinite-length one
  // they follow in the reader the element was read from, up to its
  // end-of-contents.
  CBS contents;
};

enum class Next { kEnd, kEndOfContents, kElement, kMalformed };

// Reads the next item of a run of elements. `inIndefinite` is true when the
// run is the contents of an indefinite-length element: it then ends at an
// end-of-contents and must not end otherwise; any other run ends where its
// reader does, and holds no end-of-contents. `count` is the number of
// elements read so far in the block.
Next ReadNext(CBS* in, bool inIndefinite, Element* e, int* count) {
  if (CBS_len(in) == 0) return inIndefinite ? Next::kMalformed : Next::kEnd;
  const uint8_t* p = CBS_data(in);
  // Universal class, number 0, either form: reserved for the end-of-contents
  // (X.690 8.1.5). Checked here rather than left to the reader, so that a
  // release whose reader would take it as an element changes nothing.
  if ((p[0] & 0xDFu) == 0) {
    if (inIndefinite && CBS_len(in) >= 2 && p[0] == 0 && p[1] == 0) {
      CBS_skip(in, 2);
      return Next::kEndOfContents;
    }
    return Next::kMalformed;
  }
  if (++*count > kBerMaxElements) return Next::kMalformed;
  CBS element;
  size_t headerLength = 0;
  int berFound = 0, indefinite = 0;
  if (!CBS_get_any_ber_asn1_element(in, &element, &e->tag, &headerLength, &berFound, &indefinite)) {
    return Next::kMalformed;
  }
  // The reader gives indefinite lengths only on constructed elements; this
  // step relies on that, so it checks it.
  if (indefinite && !IsConstructed(e->tag)) return Next::kMalformed;
  e->indefinite = indefinite != 0;
  e->contents = element;
  if (!CBS_skip(&e->contents, headerLength)) return Next::kMalformed;
  return Next::kElement;
}

// The reader of an element's contents: its own for a definite length, the
// enclosing run's (up to the end-of-contents) for an indefinite one.
CBS* ContentsReader(Element* e, CBS* run) { return e->indefinite ? run : &e->contents; }

// Scans a run of elements at `depth`; sets *found when an indefinite length
// occurs in it. false when the run is malformed or over a cap.
bool ScanRun(CBS* in, bool inIndefinite, int depth, int* count, bool* found) {
  for (;;) {
    Element e;
    switch (ReadNext(in, inIndefinite, &e, count)) {
      case Next::kEnd:
      case Next::kEndOfContents:
        return true;
      case Next::kMalformed:
        return false;
      case Next::kElement:
        break;
    }
    if (depth > kBerMaxDepth) return false;
    if (!IsConstructed(e.tag)) continue;
    if (e.indefinite) *found = true;
    if (!ScanRun(ContentsReader(&e, in), e.indefinite, depth + 1, count, found)) return false;
  }
}

// The contents of one string being made primitive.
struct JoinedString {
  bool bitString = false;
  unsigned segmentTag = 0;  // the tag of its segments, constructed bit cleared
  CBB* data = nullptr;      // joined contents; for a BIT STRING without the count octet
  unsigned lastUnused = 0;  // unused bits of the last BIT STRING segment so far
};

// Adds one primitive segment (or a whole primitive BIT STRING).
bool AddSegment(const CBS* contents, JoinedString* s) {
  if (!s->bitString) return CBB_add_bytes(s->data, CBS_data(contents), CBS_len(contents)) != 0;
  CBS bits = *contents;
  uint8_t unused = 0;
  if (!CBS_get_u8(&bits, &unused)) return false;     // no count octet
  if (unused > 7) return false;
  if (unused != 0 && CBS_len(&bits) == 0) return false;
  if (s->lastUnused != 0) return false;              // unused bits before the last segment
  s->lastUnused = unused;
  return CBB_add_bytes(s->data, CBS_data(&bits), CBS_len(&bits)) != 0;
}

// Joins the contents of the string element e at `depth` (its segments, for a
// constructed one, at depth + 1), read from its own reader or from `run`.
bool JoinString(Element* e, CBS* run, int depth, int* count, JoinedString* s) {
  if (!IsConstructed(e->tag)) return AddSegment(&e->contents, s);
  CBS* in = ContentsReader(e, run);
  for (;;) {
    Element segment;
    switch (ReadNext(in, e->indefinite, &segment, count)) {
      case Next::kEnd:
      case Next::kEndOfContents:
        return true;
      case Next::kMalformed:
        return false;
      case Next::kElement:
        break;
    }
    if (depth + 1 > kBerMaxDepth) return false;
    if ((segment.tag & ~CBS_ASN1_CONSTRUCTED) != s->segmentTag) return false;
    if (!JoinString(&segment, in, depth + 1, count, s)) return false;
  }
}

// Writes the string element e as one primitive DER element.
bool ConvertString(Element* e, CBS* run, int depth, int* count, CBB* out) {
  CBB joined;
  if (!CBB_init(&joined, IsConstructed(e->tag) || e->indefinite ? 0 : CBS_len(&e->contents))) {
    return false;
  }
  JoinedString s;
  s.bitString = (e->tag & CBS_ASN1_TAG_NUMBER_MASK) == CBS_ASN1_BITSTRING;
  s.segmentTag = s.bitString ? CBS_ASN1_BITSTRING : CBS_ASN1_OCTETSTRING;
  s.data = &joined;
  CBB child;
  bool ok = JoinString(e, run, depth, count, &s) &&
            CBB_add_asn1(out, &child, e->tag & ~CBS_ASN1_CONSTRUCTED) != 0;
  if (ok) {
    const uint8_t* data = CBB_data(&joined);
    const size_t length = CBB_len(&joined);
    if (s.bitString) {
      ok = CBB_add_u8(&child, static_cast<uint8_t>(s.lastUnused)) != 0;
      if (ok && length > 0) {
        // The unused bits of the last octet are zero in DER.
        const uint8_t last = static_cast<uint8_t>(data[length - 1] & (0xFFu << s.lastUnused));
        ok = CBB_add_bytes(&child, data, length - 1) && CBB_add_u8(&child, last);
      }
    } else {
      ok = CBB_add_bytes(&child, data, length) != 0;
    }
  }
  ok = ok && CBB_flush(out);
  CBB_cleanup(&joined);
  return ok;
}

// Converts a run of elements at `depth` into `out`.
bool ConvertRun(CBS* in, bool inIndefinite, int depth, int* count, CBB* out) {
  for (;;) {
    Element e;
    switch (ReadNext(in, inIndefinite, &e, count)) {
      case Next::kEnd:
      case Next::kEndOfContents:
        return true;
      case Next::kMalformed:
        return false;
      case Next::kElement:
        break;
    }
    if (depth > kBerMaxDepth) return false;
    if (IsStringType(e.tag) &&
        (IsConstructed(e.tag) || (e.tag & CBS_ASN1_TAG_NUMBER_MASK) == CBS_ASN1_BITSTRING)) {
      if (!ConvertString(&e, in, depth, count, out)) return false;
      continue;
    }
    CBB child;
    if (!CBB_add_asn1(out, &child, e.tag)) return false;
    if (IsConstructed(e.tag)) {
      if (!ConvertRun(ContentsReader(&e, in), e.indefinite, depth + 1, count, &child)) return false;
    } else if (!CBB_add_bytes(&child, CBS_data(&e.contents), CBS_len(&e.contents))) {
      return false;
    }
    if (!CBB_flush(out)) return false;
  }
}

}  // namespace

BerScanResult ScanBer(const CBS* block) {
  CBS in = *block;
  int count = 0;
  bool found = false;
  if (!ScanRun(&in, false, 1, &count, &found)) return BerScanResult::kMalformed;
  return found ? BerScanResult::kIndefiniteLength : BerScanResult::kNoIndefiniteLength;
}

int ConvertBerToDer(const CBS* block, uint8_t** out_data, size_t* out_len) {
  *out_data = nullptr;
  *out_len = 0;
  CBS in = *block;
  CBB cbb;
  if (!CBB_init(&cbb, CBS_len(&in))) return 0;
  int count = 0;
  uint8_t* data = nullptr;
  size_t length = 0;
  if (!ConvertRun(&in, false, 1, &count, &cbb) || !CBB_finish(&cbb, &data, &length)) {
    CBB_cleanup(&cbb);
    return 0;
  }
  *out_data = data;
  *out_len = length;
  return 1;
}

int BerToDer(const CBS* block, CBS* out, uint8_t** out_storage) {
  *out_storage = nullptr;
  CBS_init(out, nullptr, 0);
  switch (ScanBer(block)) {
    case BerScanResult::kMalformed:
      return 0;
    case BerScanResult::kNoIndefiniteLength:
      *out = *block;
      return 1;
    case BerScanResult::kIndefiniteLength:
      break;
  }
  uint8_t* data = nullptr;
  size_t length = 0;
  if (!ConvertBerToDer(block, &data, &length)) return 0;
  *out_storage = data;
  CBS_init(out, data, length);
  return 1;
}

}  // namespace apkscan
