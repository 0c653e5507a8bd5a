// The record layouts of a ZIP file that the reader uses, each field named once
// by its offset from the start of its record. All fields are little-endian;
// every record starts with a 32-bit signature ("PK" and the record kind), and
// each record's fixed part is followed by its variable-length fields.
#pragma once

#include <cstddef>
#include <cstdint>

namespace apkscan {
namespace zip_format {

// The end of central directory record: the last record of the file, followed
// only by its comment.
struct EndRecord {
  static constexpr uint32_t kSignature = 0x06054B50;  // "PK\5\6"
  static constexpr size_t kSize = 22;                 // fixed part; the comment follows
  static constexpr size_t kEntryCount = 8;            // u16, entries on this disk
  static constexpr size_t kDirectoryOffset = 16;      // u32, file offset of the first record
};

// One central directory record; its name, extra field and comment follow the
// fixed part in that order.
struct CentralRecord {
  static constexpr uint32_t kSignature = 0x02014B50;  // "PK\1\2"
  static constexpr size_t kSize = 46;
  static constexpr size_t kMethod = 10;         // u16
  static constexpr size_t kModWhen = 12;        // u32, DOS time and date
  static constexpr size_t kCrc32 = 16;          // u32
  static constexpr size_t kCompSize = 20;       // u32
  static constexpr size_t kUncompSize = 24;     // u32
  static constexpr size_t kNameLength = 28;     // u16
  static constexpr size_t kExtraLength = 30;    // u16
  static constexpr size_t kCommentLength = 32;  // u16
  static constexpr size_t kLocalOffset = 42;    // u32, file offset of the local header
};

// The local header in front of an entry's data; its name and extra field
// follow the fixed part, then the data.
struct LocalHeader {
  static constexpr uint32_t kSignature = 0x04034B50;  // "PK\3\4"
  static constexpr size_t kSize = 30;
  static constexpr size_t kNameLength = 26;   // u16
  static constexpr size_t kExtraLength = 28;  // u16
};

// Compression methods.
constexpr int kMethodStored = 0;

}  // namespace zip_format
}  // namespace apkscan
