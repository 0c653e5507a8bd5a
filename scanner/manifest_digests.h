// The manifest side of the feature check (kinds 20 and 40): the distinct
// entry digests of META-INF/MANIFEST.MF in manifest order, and their 128-bit
// SimHash.
//
// The text is read in lines (a line feed or carriage return ends a line, the
// whitespace after it is passed over, so continuation lines, blank lines and
// CRLF pairs are all swallowed; bytes after the last line break form no line),
// and every line is examined compacted: its whitespace bytes (9..13, 32)
// removed. The digest key is the first compacted line's text up to and
// including its first ':' when "-Digest" comes before that ':' ("SHA1-Digest:"
// when no line has one); the digests are the base64-decoded values of the
// lines that begin with the key, except in the sections of
// AndroidManifest.xml, resources.arsc and classes.dex (name prefixes).
//
// Free functions on the caller's thread; no shared state. Running out of
// memory raises std::bad_alloc, which the native method turns into its failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace apkscan {

class ApkArchive;

// One digest or SimHash block, and a list of them: the value type of the
// feature check's response entries.
using DigestBytes = std::vector<char>;
using DigestList = std::vector<DigestBytes>;

// The entry the manifest digests are read from.
constexpr char kManifestDigestEntry[] = "META-INF/MANIFEST.MF";

// Reads META-INF/MANIFEST.MF of the open archive and collects from its text
// as CollectManifestDigestsFromText does. 0 when the entry was read, whatever
// it held; otherwise the status of ApkArchive::readEntryString (-2), with
// every output left as it was.
int32_t CollectManifestDigests(ApkArchive* archive, int32_t maxListed, int32_t minForHash, int32_t maxTotal,
                               DigestList* listed, int32_t* count, DigestBytes* simHash);

// The collection over a manifest text; only its bytes before the first zero
// byte are examined. At most maxTotal distinct digests are collected (none
// when maxTotal is 0 or less); the first maxListed of them are appended to
// *listed. When the number collected is at least minForHash (signed
// comparison), *count receives it and the SimHash of all collected digests is
// appended to *simHash (16 bytes, or nothing when none was collected);
// otherwise *count and *simHash are left as they were.
void CollectManifestDigestsFromText(const std::string& text, int32_t maxListed, int32_t minForHash,
                                    int32_t maxTotal, DigestList* listed, int32_t* count, DigestBytes* simHash);

// The digest key of a manifest text (the first pass alone): "SHA1-Digest:"
// unless a line carries "-Digest" before its first ':'.
std::string ManifestDigestKey(const std::string& text);

// Appends the 16-byte SimHash of the digests to *out, or nothing for an empty
// list. Bit k of byte j is set when more digests have that bit set than
// clear. A digest shorter than 16 bytes is first lengthened in place, one
// zero byte inserted at its front each time a byte position reaches past its
// end (so it counts as its bytes followed by its last byte repeated, and an
// empty digest as zeros); a longer one counts by its first 16 bytes.
void SimHash128(DigestList* digests, DigestBytes* out);

}  // namespace apkscan
