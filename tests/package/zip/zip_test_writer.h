// A small ZIP writer for tests: builds well-formed archives and exposes the
// offsets of every record, so tests can then damage exactly one field.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace apkscan_test {

// The overrides change what both headers say about the entry, while the data stays as it is. CRC
// and uncompressed size come from `data` even when `rawData` is what gets written.
struct ZipTestEntry {
  std::string name;
  std::vector<uint8_t> data;  // uncompressed bytes
  uint16_t method = 0;        // 0 stores; anything else deflates unless rawData is set
  bool useRawData = false;    // write rawData as the entry's data verbatim
  std::vector<uint8_t> rawData;
  bool overrideCrc = false;
  uint32_t crc = 0;
  bool overrideUncompSize = false;
  uint32_t uncompSize = 0;
  // Goes into the local header alone, and `centralExtra` into the central record alone, so the two
  // lengths may differ and a reader must take the data's position from the local one.
  std::string localExtra;
  std::string centralExtra;
  std::string comment;
};

// An entry of `data`, deflated unless `method` is 0.
inline ZipTestEntry Entry(const std::string& name, std::vector<uint8_t> data, uint16_t method = 8) {
  ZipTestEntry e;
  e.name = name;
  e.data = std::move(data);
  e.method = method;
  return e;
}

// An entry of method 12 whose data is a bzip2 stream head, which raw
// inflation refuses: an entry that cannot be extracted.
inline ZipTestEntry Bzip2Entry(const std::string& name, std::vector<uint8_t> data) {
  ZipTestEntry e = Entry(name, std::move(data), 12);
  e.useRawData = true;
  const char kHead[] = "BZh91AY&SY\x01\x02\x03\x04 not deflate data";
  // The -1 drops the literal's terminating NUL, so it does not become part of the entry's data.
  e.rawData.assign(kHead, kHead + sizeof(kHead) - 1);
  return e;
}

// Offsets count from the start of the built bytes, prefix included. Both vectors run parallel to
// the archive's entries.
struct ZipTestLayout {
  std::vector<uint32_t> localOffsets;
  std::vector<uint32_t> centralOffsets;
  uint32_t directoryOffset = 0;
  uint32_t endOffset = 0;
};

// Low byte first, and bits above 16 are dropped: 0x12345 is written as 45 23.
inline void PutLe16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutLe32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Overwrites in place without growing the vector, so `at + 1` must already be inside it. This is
// how a test changes one field found through ZipTestLayout.
inline void SetLe16(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  (*out)[at] = static_cast<uint8_t>(v);
  (*out)[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void SetLe32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Adds neither a length nor a terminator; the header written before has to carry the size.
inline void Append(std::vector<uint8_t>* out, const std::string& s) {
  out->insert(out->end(), s.begin(), s.end());
}

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Raw deflate (no zlib header), as ZIP method 8 stores it.
inline std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& in, int level = 6) {
  z_stream s;
  // Zeroed allocator fields make zlib use its default allocation functions.
  std::memset(&s, 0, sizeof(s));
  // Negative window bits select raw deflate, without the zlib header and checksum, with a 32 KB
  // window.
  deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound covers the worst case, which lets a single Z_FINISH call below compress
  // everything without an output loop.
  std::vector<uint8_t> out(deflateBound(&s, static_cast<uLong>(in.size())) + 16);
  s.next_in = const_cast<Bytef*>(in.data());
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

struct ZipTestArchive {
  std::vector<ZipTestEntry> entries;
  // Every recorded offset is taken from the output's size, so a prefix of 10 bytes puts the first
  // local header at 10, and the directory fields count it too.
  std::string prefix;          // bytes before the first local header
  std::string archiveComment;  // after the end record
  bool overrideEntryCount = false;
  uint16_t entryCount = 0;

  // The default here is to store, unlike Entry(), which deflates. Returns the archive so calls can
  // be chained.
  ZipTestArchive& add(const std::string& name, const std::string& data, uint16_t method = 0) {
    ZipTestEntry e;
    e.name = name;
    e.data = Bytes(data);
    e.method = method;
    entries.push_back(e);
    return *this;
  }

  // Writes local headers with their data first, then the central directory, then the end record.
  // The second pass needs the offsets and stored sizes gathered in the first.
  std::vector<uint8_t> build(ZipTestLayout* layout = nullptr) const {
    ZipTestLayout l;
    std::vector<uint8_t> out(prefix.begin(), prefix.end());
    std::vector<std::vector<uint8_t>> stored;
    for (const ZipTestEntry& e : entries) {
      std::vector<uint8_t> body =
          e.useRawData ? e.rawData : (e.method == 0 ? e.data : RawDeflate(e.data));
      // The checksum covers the uncompressed bytes, as ZIP requires. For an empty vector whose
      // data() is NULL, crc32 gives 0, which is also the CRC of no bytes.
      uint32_t crc = e.overrideCrc
                         ? e.crc
                         : static_cast<uint32_t>(::crc32(0, e.data.data(), static_cast<uInt>(e.data.size())));
      uint32_t usize = e.overrideUncompSize ? e.uncompSize : static_cast<uint32_t>(e.data.size());
      l.localOffsets.push_back(static_cast<uint32_t>(out.size()));
      PutLe32(&out, 0x04034B50);
      PutLe16(&out, 20);
      PutLe16(&out, 0);
      PutLe16(&out, e.method);
      // Time and date are 0 here but not in the central record, so a test can tell which of the
      // two a reader used.
      PutLe32(&out, 0);
      PutLe32(&out, crc);
      PutLe32(&out, static_cast<uint32_t>(body.size()));
      PutLe32(&out, usize);
      PutLe16(&out, static_cast<uint32_t>(e.name.size()));
      PutLe16(&out, static_cast<uint32_t>(e.localExtra.size()));
      Append(&out, e.name);
      Append(&out, e.localExtra);
      out.insert(out.end(), body.begin(), body.end());
      stored.push_back(body);
    }
    l.directoryOffset = static_cast<uint32_t>(out.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const ZipTestEntry& e = entries[i];
      uint32_t crc = e.overrideCrc
                         ? e.crc
                         : static_cast<uint32_t>(::crc32(0, e.data.data(), static_cast<uInt>(e.data.size())));
      uint32_t usize = e.overrideUncompSize ? e.uncompSize : static_cast<uint32_t>(e.data.size());
      l.centralOffsets.push_back(static_cast<uint32_t>(out.size()));
      PutLe32(&out, 0x02014B50);
      PutLe16(&out, 20);
      PutLe16(&out, 20);
      PutLe16(&out, 0);
      PutLe16(&out, e.method);
      PutLe32(&out, 0x5A5B1234);  // time in the low half, date in the high half
      PutLe32(&out, crc);
      // The size of the bytes really written, kept from the first pass so nothing is compressed
      // twice.
      PutLe32(&out, static_cast<uint32_t>(stored[i].size()));
      PutLe32(&out, usize);
      PutLe16(&out, static_cast<uint32_t>(e.name.size()));
      PutLe16(&out, static_cast<uint32_t>(e.centralExtra.size()));
      PutLe16(&out, static_cast<uint32_t>(e.comment.size()));
      PutLe16(&out, 0);
      PutLe16(&out, 0);
      PutLe32(&out, 0);
      PutLe32(&out, l.localOffsets[i]);
      Append(&out, e.name);
      Append(&out, e.centralExtra);
      Append(&out, e.comment);
    }
    l.endOffset = static_cast<uint32_t>(out.size());
    uint16_t count = overrideEntryCount ? entryCount : static_cast<uint16_t>(entries.size());
    PutLe32(&out, 0x06054B50);
    PutLe16(&out, 0);
    PutLe16(&out, 0);
    PutLe16(&out, count);
    PutLe16(&out, count);
    // The directory's size: the end record starts right where the last central record stops.
    PutLe32(&out, l.endOffset - l.directoryOffset);
    PutLe32(&out, l.directoryOffset);
    PutLe16(&out, static_cast<uint32_t>(archiveComment.size()));
    Append(&out, archiveComment);
    if (layout != nullptr) *layout = l;
    return out;
  }
};

}  // namespace apkscan_test

#include <stdlib.h>
#include <unistd.h>

namespace apkscan_test {

// A temporary file holding given bytes, removed when the object goes.
class ZipTempFile {
 public:
  explicit ZipTempFile(const std::vector<uint8_t>& bytes) {
    const char* dir = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkstemp needs the six X at the end and replaces them in
    // place, so `path_` then holds the real name.
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/apkscan_zip_XXXXXX";
    int fd = mkstemp(&path_[0]);
    if (fd >= 0) {
      size_t done = 0;
      // write() may take fewer bytes than asked, so the loop goes on from where it stopped.
      while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(fd);
    }
  }
  ~ZipTempFile() { unlink(path_.c_str()); }
  // A copy would share the path, and the first destructor would remove the file under the other
  // object.
  ZipTempFile(const ZipTempFile&) = delete;
  ZipTempFile& operator=(const ZipTempFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

}  // namespace apkscan_test
