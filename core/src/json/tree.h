// The parsed value tree: a compact, immutable JSON document.
//
// `Document::parse` builds it with the parser's tree sink. Nodes live in one
// flat vector in document order (pre-order); a container's children follow
// it, and each node records the index just past its subtree, so siblings are
// reached by skipping. Object members are stored as key node, value node,
// in document order with duplicates kept. Strings without escapes are views
// into the input, which must outlive the document; decoded strings live in
// the document's own arena. Each node knows the input offset of its first
// byte, so a value has the same identity however it is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/parser.h"
#include "json/status.h"

namespace kestrune::json {

enum class Kind : uint8_t { Null, False, True, Int, BigInt, Float, String, Array, Object };

struct TreeNode {
  Kind kind;
  StringWidth width;   // strings
  bool in_arena;       // strings: the text lives in the arena
  uint32_t count;      // arrays: elements; objects: members
  uint32_t end;        // index just past this node's subtree
  uint64_t payload;    // Int: value; Float: bits; String/BigInt: offset
  uint64_t length;     // String/BigInt: byte length
  uint64_t offset;     // input offset of the value's first byte
};

class Document {
 public:
  // Parses `input` (which must outlive the document).
  static Status parse(std::string_view input, const Options& options, Document* out);
  // Parses the one value at `start` of `input` (leading whitespace allowed),
  // inside `depth` containers already open; `*end` is the offset just past it.
  static Status parse_value(std::string_view input, size_t start, size_t depth,
                            const Options& options, Document* out, size_t* end);

  const TreeNode& root() const { return nodes_.front(); }
  const TreeNode& node(uint32_t index) const { return nodes_[index]; }
  uint32_t index_of(const TreeNode& node) const { return static_cast<uint32_t>(&node - nodes_.data()); }

  int64_t as_int(const TreeNode& n) const { return static_cast<int64_t>(n.payload); }
  double as_float(const TreeNode& n) const;
  // String text, or the digits of a big integer.
  std::string_view text(const TreeNode& n) const {
    const char* base = n.in_arena ? arena_.data() : input_.data();
    return {base + n.payload, static_cast<size_t>(n.length)};
  }
  // The first child (element, or key of the first member) of a container.
  const TreeNode* first_child(const TreeNode& n) const {
    return n.count == 0 ? nullptr : &nodes_[index_of(n) + 1];
  }
  const TreeNode& next_sibling(const TreeNode& n) const { return nodes_[n.end]; }
  std::string_view input() const { return input_; }

 private:
  friend class TreeSink;
  std::string_view input_;
  std::vector<TreeNode> nodes_;
  std::string arena_;
};

}  // namespace kestrune::json
