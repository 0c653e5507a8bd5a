// Small routines that complete the primitives: text and number
// conversions, a CRC-32, and thin named wrappers of standard file and string
// calls. The ByteBuffer editing and copying operations are in byte_buffer.h.
//
// Whitespace, wherever a routine trims: the bytes 9 to 13 and 32. Case
// folding, wherever a routine ignores case: only 'a' to 'z' fold, to their
// upper-case forms; every other byte compares as its own unsigned value.
// Strings given without a length are NUL-terminated. Lengths and results are
// signed 32-bit; memory is malloc'ed and released with free; nothing prints
// or logs. A NULL pointer is taken as empty wherever a routine reads bytes, and
// a negative length (other than the -1 some routines take as "up to the NUL")
// as 0, so that no routine reads through either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace apkscan {

// Compares the first min(lengthA, lengthB) bytes with case folding: the
// difference (a's folded byte - b's folded byte) at the first difference,
// else lengthA - lengthB.
int32_t MemCompareNoCase(const void* a, int32_t lengthA, const void* b, int32_t lengthB);

// Compares the first n bytes of a (n = -1: up to a's NUL; any other negative n
// counts as -1) with b, with case folding, never reading past either NUL.
// 0 when n is 0, when a is empty and n is -1, when a and b are the same
// pointer, and when the compared bytes are equal and b ends right after them
// (or both strings end at the same NUL within the n bytes); otherwise nonzero
// (the folded difference at the first difference, with b's NUL or a missing
// string as 0; only equality is answered, not an order).
int32_t StrCaseCompareN(const char* a, int32_t n, const char* b);

// Removes leading and trailing whitespace in place; returns the same pointer
// (NULL gives NULL).
char* StrTrim(char* string);

// The number of decimal digits of value (1 to 10). The digits, most
// significant first, and a 0 byte are written only when buffer is not NULL and
// capacity exceeds the digit count.
int32_t UIntToDecimal(char* buffer, int32_t capacity, uint32_t value);

// Writes exactly `width` upper-case hexadecimal digits of value (right-aligned,
// '0'-padded, higher digits dropped) and a 0 byte, so buffer must hold
// width + 1 bytes; a width above 8 counts as 8. A width below 4 or a NULL
// buffer writes nothing and returns 0; otherwise returns the width used.
int32_t UIntToHexFixed(char* buffer, int32_t width, uint32_t value);

// The value of the leading hexadecimal digits, modulo 2^32, stopping at the
// first other byte; 0 for an empty or NULL string.
uint32_t HexToUInt(const char* string);

// A new malloc'ed copy of n bytes followed by a 0 byte; NULL for NULL bytes,
// n <= 0 or a failed allocation.
char* MemDupZ(const void* bytes, int32_t n);

// Fills the 256-entry table of the CRC-32 of ISO 3309 / ITU-T V.42 (reflected
// polynomial 0xEDB88320, as zlib's crc32). A NULL table is ignored.
void Crc32BuildTable(uint32_t table[256]);

// That CRC-32 of `length` bytes (-1: up to the NUL), with a table from
// Crc32BuildTable: initial value all ones, final complement, one table look-up
// per byte; equal to zlib's crc32(0, bytes, length). 0 for NULL bytes, a NULL
// table, or a length of 0 or less (other than -1).
uint32_t Crc32(const void* bytes, int32_t length, const uint32_t table[256]);

// ---- Wrappers: each passes its arguments on to the standard call named ----
// The standard call is not made where it would read or write through a NULL
// pointer: the file calls then give their failure result (NULL, 0 or EOF), the
// copies return the destination unwritten, StrLength gives 0, StrFind NULL,
// and the comparisons compare a NULL string as "". A negative element size or
// count reads or writes nothing (0), and a negative StrCompareN count
// compares nothing (0).

FILE* FileOpenRead(const char* path);   // fopen(path, "rb")
FILE* FileOpenWrite(const char* path);  // fopen(path, "wb")
int32_t FileRead(void* destination, int32_t size, int32_t count, FILE* file);       // fread
int32_t FileWrite(const void* source, int32_t size, int32_t count, FILE* file);     // fwrite
int32_t FileClose(FILE* file);                                                      // fclose
size_t StrLength(const char* string);                                               // strlen
char* StrCopy(char* destination, const char* source);                              // strcpy
char* StrCat(char* destination, const char* source);                               // strcat
int32_t StrCompare(const char* a, const char* b);                                  // strcmp
int32_t StrCompareN(const char* a, const char* b, int32_t count);                  // strncmp
const char* StrFind(const char* haystack, const char* needle);                     // strstr

}  // namespace apkscan
