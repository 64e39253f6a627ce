// Building the value tree: the tree sink and `Document::parse`.

#include "json/tree.h"

#include <cstring>

namespace kestrune::json {

// Turns parser events into Document nodes, appended in pre-order. The indices of containers still
// open sit on `open_`, and each container's count and end are filled in when its close event pops
// it.
class TreeSink {
 public:
  static constexpr bool kNeedsOffsets = true;
  explicit TreeSink(Document& document) : d_(document) {}

  // Stores the input offset that every node created afterwards records, until the next call.
  void offset(size_t at) { offset_ = at; }
  bool null() { return leaf(Kind::Null, 0); }
  bool boolean(bool value) { return leaf(value ? Kind::True : Kind::False, 0); }
  // The signed value is stored as its two's-complement bits; `as_int` casts them back, so -1
  // round-trips through 0xFFFFFFFFFFFFFFFF.
  bool integer(int64_t value) { return leaf(Kind::Int, static_cast<uint64_t>(value)); }
  // The double's bit pattern is copied into the payload unchanged; `as_float` copies it back.
  bool floating(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return leaf(Kind::Float, bits);
  }
  bool big_integer(std::string_view digits) { return text_node(Kind::BigInt, digits, StringWidth::Ascii); }
  bool string(std::string_view text, StringWidth width) { return text_node(Kind::String, text, width); }
  // A key becomes an ordinary String node, so each object member is a key node followed by its
  // value's subtree.
  bool key(std::string_view text, StringWidth width) { return text_node(Kind::String, text, width); }
  bool begin_array() { return open(Kind::Array); }
  bool begin_object() { return open(Kind::Object); }
  bool end_array(size_t count) { return close(count); }
  bool end_object(size_t count) { return close(count); }

 private:
  // A leaf's subtree is itself alone, so its end is the next index.
  bool leaf(Kind kind, uint64_t payload) {
    uint32_t index = static_cast<uint32_t>(d_.nodes_.size());
    d_.nodes_.push_back(TreeNode{kind, StringWidth::Ascii, false, 0, index + 1, payload, 0, offset_});
    return true;
  }
  bool text_node(Kind kind, std::string_view text, StringWidth width) {
    const char* input = d_.input_.data();
    // Text lying inside the input is referenced by its offset there. Other text, such as decoded
    // escapes, is appended to the arena and flagged `in_arena`, and its payload is the arena's
    // size before the append.
    const bool inside = text.data() >= input && text.data() + text.size() <= input + d_.input_.size();
    uint64_t offset;
    if (inside) {
      offset = static_cast<uint64_t>(text.data() - input);
    } else {
      offset = d_.arena_.size();
      d_.arena_.append(text);
    }
    uint32_t index = static_cast<uint32_t>(d_.nodes_.size());
    d_.nodes_.push_back(TreeNode{kind, width, !inside, 0, index + 1, offset, text.size(), offset_});
    return true;
  }
  // Count and end stay 0 until the matching close fills them in.
  bool open(Kind kind) {
    open_.push_back(static_cast<uint32_t>(d_.nodes_.size()));
    d_.nodes_.push_back(TreeNode{kind, StringWidth::Ascii, false, 0, 0, 0, 0, offset_});
    return true;
  }
  // Closes the innermost open container. Its end becomes the current node count, which is the
  // index just past its last descendant. For `[1,2]`, the array at 0 and leaves at 1 and 2 get end
  // = 3 and count = 2.
  bool close(size_t count) {
    TreeNode& node = d_.nodes_[open_.back()];
    open_.pop_back();
    node.count = static_cast<uint32_t>(count);
    node.end = static_cast<uint32_t>(d_.nodes_.size());
    return true;
  }

  Document& d_;
  std::vector<uint32_t> open_;
  size_t offset_ = 0;
};

Status Document::parse(std::string_view input, const Options& options, Document* out) {
  out->input_ = input;
  out->nodes_.clear();
  out->arena_.clear();
  // This only sets the initial capacity; for an 80-byte input it is 14 nodes, and push_back grows
  // the vector past that as needed.
  out->nodes_.reserve(input.size() / 8 + 4);
  TreeSink sink(*out);
  Status status = json::parse(input, sink, options);
  // A sentinel so next_sibling of the last node is always addressable.
  out->nodes_.push_back(TreeNode{Kind::Null, StringWidth::Ascii, false, 0, 0, 0, 0, input.size()});
  return status;
}

// Works like `parse`, but for one value read from `start`. It hands `depth` to `Parser::value` and
// reports where parsing stopped through `*end`.
Status Document::parse_value(std::string_view input, size_t start, size_t depth,
                             const Options& options, Document* out, size_t* end) {
  out->input_ = input;
  out->nodes_.clear();
  out->arena_.clear();
  TreeSink sink(*out);
  Parser<TreeSink> parser(input, sink, options);
  parser.seek(start);
  Status status = parser.value(depth);
  *end = parser.position();
  out->nodes_.push_back(TreeNode{Kind::Null, StringWidth::Ascii, false, 0, 0, 0, 0, input.size()});
  return status;
}

// Copies back the bits `floating` stored, so the original double is restored exactly.
double Document::as_float(const TreeNode& n) const {
  double value;
  std::memcpy(&value, &n.payload, sizeof value);
  return value;
}

}  // namespace kestrune::json
