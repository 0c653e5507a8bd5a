// A small BER writer for the signature tests: parses a DER element into a
// tree (by hand, without BoringSSL or the library) and writes the tree back,
// each node in the BER form chosen for it. A node left as it is written back
// as DER, so a tree parsed from DER and written with some nodes changed has,
// as its DER form, exactly the bytes it was parsed from.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace apkscan_test {

struct BerNode {
  // How the node's length is written.
  enum class Length {
    kMinimal,     // DER
    kIndefinite,  // 0x80, then the contents, then 00 00 (constructed nodes, and split strings)
    kFourOctets,  // 0x84 and four octets: valid BER, never minimal for these sizes
  };

  uint8_t identifier = 0;          // one octet, low tag numbers only
  std::vector<uint8_t> content;    // primitive nodes
  std::vector<BerNode> children;   // constructed nodes
  Length length = Length::kMinimal;
  // Primitive string nodes only: when above 0, the node is written
  // constructed, its contents split into this many primitive segments (BIT
  // STRING segments for a BIT STRING, with the unused-bit count on the last
  // one; OCTET STRING segments for every other type, as X.690 8.23.5 has it),
  // each segment with a minimal length.
  int segments = 0;

  bool constructed() const { return (identifier & 0x20) != 0; }
  // The child at a path of indexes, each into the previous one's children.
  BerNode& at(std::initializer_list<size_t> path) {
    BerNode* node = this;
    for (size_t i : path) {
      EXPECT_TRUE(node->constructed() && i < node->children.size()) << "no child " << i;
      if (!node->constructed() || i >= node->children.size()) return *node;
      node = &node->children[i];
    }
    return *node;
  }
};

inline BerNode Primitive(uint8_t identifier, const std::vector<uint8_t>& content) {
  BerNode node;
  node.identifier = identifier;
  node.content = content;
  return node;
}

inline BerNode Constructed(uint8_t identifier, const std::vector<BerNode>& children) {
  BerNode node;
  node.identifier = identifier;
  node.children = children;
  return node;
}

namespace ber_detail {

inline bool ParseElement(const std::vector<uint8_t>& in, size_t* pos, size_t end, BerNode* out) {
  if (*pos + 2 > end) return false;
  const uint8_t identifier = in[(*pos)++];
  if ((identifier & 0x1F) == 0x1F) return false;  // high tag numbers are not needed here
  size_t length = in[(*pos)++];
  if (length & 0x80) {
    const size_t octets = length & 0x7F;
    if (octets == 0 || octets > 3 || *pos + octets > end) return false;
    length = 0;
    for (size_t i = 0; i < octets; ++i) length = length << 8 | in[(*pos)++];
  }
  if (length > end - *pos) return false;
  out->identifier = identifier;
  const size_t contentEnd = *pos + length;
  if (identifier & 0x20) {
    while (*pos < contentEnd) {
      BerNode child;
      if (!ParseElement(in, pos, contentEnd, &child)) return false;
      out->children.push_back(child);
    }
  } else {
    out->content.assign(in.begin() + static_cast<long>(*pos), in.begin() + static_cast<long>(contentEnd));
    *pos = contentEnd;
  }
  return true;
}

inline void PutLength(std::vector<uint8_t>* out, size_t n, BerNode::Length form) {
  if (form == BerNode::Length::kFourOctets) {
    out->insert(out->end(), {0x84, static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                             static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  } else if (n < 0x80) {
    out->push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out->insert(out->end(), {0x81, static_cast<uint8_t>(n)});
  } else if (n < 0x10000) {
    out->insert(out->end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  } else {
    out->insert(out->end(), {0x83, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                             static_cast<uint8_t>(n)});
  }
}

inline void PutElement(std::vector<uint8_t>* out, uint8_t identifier, BerNode::Length form,
                       const std::vector<uint8_t>& contents) {
  out->push_back(identifier);
  if (form == BerNode::Length::kIndefinite) {
    out->push_back(0x80);
    out->insert(out->end(), contents.begin(), contents.end());
    out->insert(out->end(), {0x00, 0x00});
    return;
  }
  PutLength(out, contents.size(), form);
  out->insert(out->end(), contents.begin(), contents.end());
}

}  // namespace ber_detail

// The tree of a DER element; the test fails when `der` is not one element
// that this small parser can read.
inline BerNode ParseDer(const std::vector<uint8_t>& der) {
  BerNode node;
  size_t pos = 0;
  const bool ok = ber_detail::ParseElement(der, &pos, der.size(), &node);
  EXPECT_TRUE(ok && pos == der.size()) << "not one DER element";
  return node;
}

inline std::vector<uint8_t> WriteBer(const BerNode& node) {
  std::vector<uint8_t> contents;
  uint8_t identifier = node.identifier;
  if (node.constructed()) {
    for (const BerNode& child : node.children) {
      const std::vector<uint8_t> c = WriteBer(child);
      contents.insert(contents.end(), c.begin(), c.end());
    }
  } else if (node.segments > 0) {
    identifier |= 0x20;
    const bool bitString = node.identifier == 0x03;
    std::vector<uint8_t> data = node.content;
    uint8_t unused = 0;
    if (bitString && !data.empty()) {
      unused = data.front();
      data.erase(data.begin());
    }
    const size_t n = static_cast<size_t>(node.segments);
    for (size_t i = 0; i < n; ++i) {
      const size_t from = data.size() * i / n, to = data.size() * (i + 1) / n;
      std::vector<uint8_t> segment;
      if (bitString) segment.push_back(i + 1 == n ? unused : 0);
      segment.insert(segment.end(), data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(to));
      ber_detail::PutElement(&contents, bitString ? 0x03 : 0x04, BerNode::Length::kMinimal, segment);
    }
  } else {
    contents = node.content;
  }
  std::vector<uint8_t> out;
  ber_detail::PutElement(&out, identifier, node.length, contents);
  return out;
}

// Every node of the tree, depth first, parents before their children.
template <typename Fn>
void ForEachNode(BerNode* node, Fn fn) {
  fn(node);
  for (BerNode& child : node->children) ForEachNode(&child, fn);
}

// The universal string types whose constructed form DER forbids.
inline bool IsUniversalStringType(uint8_t identifier) {
  switch (identifier & 0xDF) {
    case 3: case 4: case 7: case 12: case 18: case 19: case 20: case 21: case 22:
    case 23: case 24: case 25: case 26: case 27: case 28: case 30:
      return true;
    default:
      return false;
  }
}

}  // namespace apkscan_test
