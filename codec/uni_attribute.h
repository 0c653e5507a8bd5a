// Attribute map: key to the encoded bytes of one value. Every byte array
// exchanged with the Java host and every stored feature blob is one encoded
// attribute map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "codec/zel_input_stream.h"
#include "codec/zel_output_stream.h"

namespace oru {

class UniAttribute {
 public:
  UniAttribute() = default;
  UniAttribute(const UniAttribute&) = delete;
  UniAttribute& operator=(const UniAttribute&) = delete;

  // Stores the record (its member writeTo) as a struct at tag 0 under the key,
  // replacing an earlier value. If writing throws, nothing is stored.
  template <typename T>
  void put(const std::string& key, const T& value) {
    output_.clear();
    output_.write(value, 0);
    // The copy is made before the map is touched: running out of memory for
    // it must not leave an empty entry under a new key.
    std::vector<char> bytes(output_.data(), output_.data() + output_.len());
    dataV3_[key] = std::move(bytes);
  }

  // Encodes the whole map: Map head at tag 0, the count, then each key (in
  // unsigned byte order) and its value as a byte block.
  std::vector<char> encode();

  // Replaces the content by the entries read from the bytes; the bytes are not
  // needed afterwards. Codec exceptions pass through; the entries read before a
  // failure stay.
  void decode(const char* data, size_t len);
  void decode(const std::vector<char>& bytes) { decode(bytes.data(), bytes.size()); }

  // Reads the value stored under the key at tag 0, required: a record by the
  // struct rule, a list of records by the list rule. An absent key throws
  // std::runtime_error "UniAttribute not found key:" + key; the value is then
  // untouched.
  template <typename T>
  void get(const std::string& key, T& value) {
    const std::vector<char>& stored = lookup(key);
    input_.reset(stored.data(), stored.size());
    input_.read(value, 0, true);
  }

  bool contains(const std::string& key) const { return dataV3_.count(key) != 0; }
  const std::map<std::string, std::vector<char>>& entries() const { return dataV3_; }
  int16_t version() const { return version_; }

 private:
  const std::vector<char>& lookup(const std::string& key) const;

  // The version-2 layout (key, type name, bytes); nothing fills it.
  std::map<std::string, std::map<std::string, std::vector<char>>> dataV2_;
  std::map<std::string, std::vector<char>> dataV3_;
  int16_t version_ = 3;
  ZelInputStream input_;
  ZelOutputStream output_;
};

}  // namespace oru
