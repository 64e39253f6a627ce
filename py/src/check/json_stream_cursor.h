// Reading JSON values from the document itself, at the parser's position:
// `StreamCursor`.
//
// The walk reads the document as it checks it. A scalar is read whole when
// the walk reaches it (its kind, and its number or text, stay at hand); an
// array or object is left at its opening bracket and read by the rule that
// checks it, element by element or member by member, once. Values nobody
// looks into are passed by the validating skipper. Any grammar error found
// on the way stops the walk (the document is not valid, whatever follows),
// and so does nesting past the parser's limit, counted across the document.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "binding/ref.h"
#include "check/json_tree_cursor.h"
#include "check/walk.h"
#include "json/parser.h"
#include "json/skip.h"
#include "json/tree.h"

namespace kestrune::py {

class StreamCursor {
 public:
  struct Value {
    size_t start = 0;  // input offset of the first byte
    json::Kind kind = json::Kind::Null;
    json::StringWidth width = json::StringWidth::Ascii;
    int64_t integer = 0;    // Int
    std::string_view text;  // String (see `decoded`), BigInt digits
    size_t end = 0;         // scalars: just past the token
    // A string other than plain ASCII is read checked but not decoded:
    // `text` holds the raw text between its quotes and `width` is unknown
    // until `decode` (most strings are only tested for their kind).
    bool decoded = true;
  };

  using Arg = Value&;
  static constexpr bool kHost = false;
  static constexpr bool kStreams = true;

  StreamCursor(std::string_view input, const json::Options& options, WalkState& state);
  static StreamCursor& of(const WalkState& state) { return *state.stream; }
  StreamCursor(const StreamCursor&) = delete;
  StreamCursor& operator=(const StreamCursor&) = delete;

  // Reads the value at the position (after whitespace): a scalar whole, a
  // container up to its opening bracket only. False after a grammar error.
  bool read(Value* v);
  // True when only whitespace is left.
  bool at_document_end();

  json::Kind kind(const Value& v) const { return v.kind; }
  bool replayable(const Value& v) const {
    return v.kind != json::Kind::Array && v.kind != json::Kind::Object;
  }
  const void* identity(const Value& v) const { return input_.data() + v.start; }
  static PyObject* host_of(const Value&) { return nullptr; }
  int64_t int_of(const Value& v) const { return v.integer; }
  std::string_view text_of(Value& v) {
    decode(v);
    return v.text;
  }
  json::StringWidth width_of(Value& v) {
    decode(v);
    return v.width;
  }
  // The text of a string, unless it has a lone surrogate (no UTF-8 then).
  std::optional<std::string_view> utf8_text(Value& v) {
    if (width_of(v) == json::StringWidth::Surrogates) return std::nullopt;
    return text_of(v);
  }

  // The leaf test; a container passes only `Anything`, and is skipped then.
  bool scalar_member(ir::NodeKind kind, Value& v) {
    if (replayable(v)) return json_scalar_member(kind, v.kind);
    return kind == ir::NodeKind::Anything && skip(v);
  }
  // Past the value (a container is skipped, grammar checked).
  bool skip(Value& v);
  // Past a container that is well formed and nests at most `levels`
  // containers deep (itself counted); false, with the position unmoved,
  // otherwise.
  bool skip_within(Value& v, size_t levels);
  // The equivalent host object; the position ends just past the value, read
  // or not. Null with an exception set, or with the walk stopped.
  Ref to_host(Value& v);
  // The display of the host object the value loads as (read).
  std::string display(Value& v, WalkState& state) { return loaded_display(to_host(v), state); }
  // The element count of an array the walk has read.
  size_t count(Value& v);

  int literal_lookup(const Precompute& precompute, const ir::NodeList& operands, Value& v, WalkState&) {
    return document_literal_lookup(precompute, operands, v.kind, v.integer,
                                   [&] { return utf8_text(v); });
  }

  static ValueKind value_kind(const Value& v) { return json_value_kind(v.kind); }
  // The operand the object's first member of the tag's key names,
  // UnionTag::kNone, UnionTag::kMissing, or UnionTag::kFailed after a
  // grammar error. The members before it are passed by the grammar only;
  // the position is then back at the object's start. Given `resume`, an
  // operand named by the object's first member leaves the position just
  // past that member's value, and `*resume` is the depth the members sit
  // at (else 0).
  int tagged_operand(const UnionTag& tag, Value& v, size_t* resume = nullptr);
  // Whether the object `v` is a member of the tagged union, read in one
  // tight loop when its first member is the tag and the record the tag
  // names has `UnionTag::field_kinds` (tagged_record.cc). True: a member,
  // the position past the object. False: not decided here, the position
  // back at the object's start (or the walk stopped).
  bool tagged_record_member(const UnionTag& tag, const ir::NodeList& operands, Value& v,
                            Context& context);
  // Back at the start of a value the walk has begun to read.
  void rewind(const Value& v, size_t depth) { seek(v.start, depth); }

  // Reads the array at the position, calling `each(element)` in order until
  // it answers false (the position is then inside the array).
  template <class Each>
  bool elements(Value& v, Each&& each) {
    if (!enter()) return false;
    size_t n = 0;
    parser_.skip_space();
    if (parser_.at_end()) return syntax_error();
    if (parser_.peek() != ']') {
      while (true) {
        Value item;
        if (!read(&item)) return false;
        if (!each(item)) return false;
        ++n;
        parser_.skip_space();
        if (parser_.at_end()) return syntax_error();
        const uint8_t c = parser_.peek();
        if (c == ',') {
          parser_.advance();
          continue;
        }
        if (c == ']') break;
        return syntax_error();
      }
    }
    parser_.advance();
    --depth_;
    last_array_start_ = v.start;
    last_array_count_ = n;
    return true;
  }

  // Objects, member by member. `open_object` enters the object and returns
  // the depth its members sit at (0 after a grammar error).
  size_t open_object(Value& v);
  // The next member's key, with the colon after it read: 1; the object's
  // end, read: 0; a grammar error: -1. Given the lengths of a record's field
  // names (RecordKeys::name_lengths), it first passes every member whose
  // key is plain ASCII of a length no field name has, its value checked by
  // the grammar only: for records whose undeclared members all pass.
  static constexpr uint64_t kEveryLength = ~uint64_t{0};
  int next_member(bool first, Value* key, uint64_t name_lengths = kEveryLength);
  // Skips the member value at the position.
  bool skip_member_value();
  size_t position() const { return parser_.position(); }
  // The containers open at the position.
  size_t depth() const { return depth_; }
  void seek(size_t offset, size_t depth) {
    parser_.seek(offset);
    depth_ = depth;
  }
  // After a failing member of the object whose members sit at
  // `members_depth`: whether every key in `failed` comes again later in the
  // object. When one does not, the object is passed (the position ends just
  // past it) and the answer is false.
  bool failed_keys_recur(size_t members_depth, const std::unordered_set<std::string>& failed);

  // Decides a container by the tree walk: parses it into a tree and checks
  // it there, with the same walk state.
  bool fallback(const ir::Node& node, Value& v);

 private:
  // Token events of the parser, written into the value being read; with
  // kText, strings are decoded (their width known), else only checked.
  template <bool kText>
  struct TokenSink {
    static constexpr bool kNeedsFloats = false;
    static constexpr bool kNeedsText = kText;
    Value* target = nullptr;
    bool null() { return set(json::Kind::Null); }
    bool boolean(bool value) { return set(value ? json::Kind::True : json::Kind::False); }
    bool integer(int64_t value) {
      target->integer = value;
      return set(json::Kind::Int);
    }
    bool big_integer(std::string_view digits) {
      target->text = digits;
      return set(json::Kind::BigInt);
    }
    bool floating(double) { return set(json::Kind::Float); }
    bool string(std::string_view text, json::StringWidth width) {
      target->text = text;
      target->width = width;
      // Unless decoded here, only plain ASCII is known as it is.
      target->decoded = kText || width == json::StringWidth::Ascii;
      return set(json::Kind::String);
    }
    bool key(std::string_view text, json::StringWidth width) { return string(text, width); }
    bool begin_array() { return false; }
    bool begin_object() { return false; }
    bool end_array(size_t) { return false; }
    bool end_object(size_t) { return false; }
    bool set(json::Kind kind) {
      target->kind = kind;
      return true;
    }
  };

  bool enter();
  void decode(Value& v) {
    if (!v.decoded) decode_string(v);
  }
  void decode_string(Value& v);
  bool syntax_error() {
    state_.stop = true;
    return false;
  }
  int failed_member() {
    syntax_error();
    return -1;
  }

  std::string_view input_;
  json::Options options_;
  WalkState& state_;
  TokenSink<false> sink_;
  json::Parser<TokenSink<false>> parser_;
  // Texts of strings with escapes, decoded on demand; a list, so a view
  // into one stays valid while others are added (and nothing is allocated
  // before the first).
  std::forward_list<std::string> decoded_;
  // Made on first use: a small document often has nothing to skip.
  json::Skipper& skipper() {
    if (!skipper_) skipper_.emplace(input_, options_);
    return *skipper_;
  }
  std::optional<json::Skipper> skipper_;
  size_t depth_ = 0;  // containers open at the position
  size_t last_array_start_ = SIZE_MAX;
  size_t last_array_count_ = 0;
};

// False when `node` surely rejects every container of kind `kind` (Array or
// Object) without running user code; true when it may accept one.
bool may_accept_container(const ir::Schema& schema, const ir::Node& node, json::Kind kind,
                          int back_edges = 0);

// The rules that read a container once (one_pass_rules.cc).
template <>
bool check_sequence<StreamCursor>(const ir::Node& node, StreamCursor::Value& value, Context& context);
template <>
bool check_record<StreamCursor>(const ir::Node& node, StreamCursor::Value& value, Context& context);
template <>
bool check_refinement<StreamCursor>(const ir::Node& node, StreamCursor::Value& value, Context& context);

// A tagged union's operand `node` on the object whose first member, the tag,
// named it, read up to that member (`StreamCursor::tagged_operand` with
// `resume`, its members at `members_depth`): a record goes on from there,
// its field at `tag_field` passed; another operand reads the object again.
bool check_tagged_operand(const ir::Node& node, StreamCursor::Value& value, Context& context,
                          size_t members_depth, size_t tag_field);

}  // namespace kestrune::py
