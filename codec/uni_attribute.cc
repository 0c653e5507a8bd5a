/*
 * Converts between a map of encoded values and one byte buffer; each encode or decode first resets
 * its stream and decode empties the map, so one object can be reused.
 */
#include "codec/uni_attribute.h"

namespace oru {

std::vector<char> UniAttribute::encode() {
  output_.clear();
  output_.write(dataV3_, 0);
  return std::vector<char>(output_.data(), output_.data() + output_.len());
}

void UniAttribute::decode(const char* data, size_t len) {
  input_.reset(data, len);
  dataV3_.clear();
  input_.read(dataV3_, 0, true);
}

const std::vector<char>& UniAttribute::lookup(const std::string& key) const {
  auto it = dataV3_.find(key);
  if (it == dataV3_.end()) throw std::runtime_error("UniAttribute not found key:" + key);
  return it->second;
}

}  // namespace oru
