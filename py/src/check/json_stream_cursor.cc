// Reading JSON values at the parser's position: `StreamCursor`.

#include "check/json_stream_cursor.h"

#include <algorithm>
#include <string>

#include "load/json_build.h"
#include "check/json_tree_cursor.h"
#include "check/precompute.h"
#include "json/decimal_to_double.h"
#include "json/object_scan.h"

namespace kestrune::py {

StreamCursor::StreamCursor(std::string_view input, const json::Options& options, WalkState& state)
    : input_(input),
      options_(options),
      state_(state),
      parser_(input, sink_, options) {}

bool StreamCursor::read(Value* v) {
  parser_.skip_space();
  if (parser_.at_end()) return syntax_error();
  v->start = parser_.position();
  const uint8_t c = parser_.peek();
  if (c == '[') {
    v->kind = json::Kind::Array;
    return true;
  }
  if (c == '{') {
    v->kind = json::Kind::Object;
    return true;
  }
  sink_.target = v;
  if (!parser_.scalar().ok()) return syntax_error();
  v->end = parser_.position();
  return true;
}

bool StreamCursor::at_document_end() {
  parser_.skip_space();
  return parser_.at_end();
}

bool StreamCursor::enter() {
  if (depth_ >= options_.max_depth) return syntax_error();
  parser_.advance();
  ++depth_;
  return true;
}

bool StreamCursor::skip(Value& v) {
  if (replayable(v)) return true;
  size_t end = 0;
  if (!skipper().skip(v.start, depth_, &end).ok()) return syntax_error();
  parser_.seek(end);
  return true;
}

bool StreamCursor::skip_within(Value& v, size_t levels) {
  const size_t max_depth = std::min(options_.max_depth, json::OpenContainers::kCapacity);
  const size_t depth = max_depth > levels ? std::max(depth_, max_depth - levels) : depth_;
  size_t end = 0;
  if (!skipper().skip(v.start, depth, &end).ok()) return false;
  parser_.seek(end);
  return true;
}

bool StreamCursor::skip_member_value() {
  parser_.skip_space();
  if (!parser_.at_end() && parser_.peek() != '{' && parser_.peek() != '[') {
    // A scalar: read as a token where it is.
    Value scratch;
    sink_.target = &scratch;
    return parser_.scalar().ok() || syntax_error();
  }
  size_t end = 0;
  if (!skipper().skip(parser_.position(), depth_, &end).ok()) return syntax_error();
  parser_.seek(end);
  return true;
}

Ref StreamCursor::to_host(Value& v) {
  switch (v.kind) {
    case json::Kind::Null: return Ref::borrow(Py_None);
    case json::Kind::True: return Ref::borrow(Py_True);
    case json::Kind::False: return Ref::borrow(Py_False);
    case json::Kind::Int: return Ref::steal(PyLong_FromLongLong(v.integer));
    case json::Kind::BigInt: {
      std::string digits(v.text);
      return Ref::steal(PyLong_FromString(digits.c_str(), nullptr, 10));
    }
    case json::Kind::Float: {
      // The parser has checked the literal and that it is finite.
      const auto* text = reinterpret_cast<const uint8_t*>(input_.data());
      double value = 0;
      json::literal_to_double(text + v.start, text + v.end, &value);
      return Ref::steal(PyFloat_FromDouble(value));
    }
    case json::Kind::String:
      decode(v);
      return Ref::steal(make_str(v.text, v.width));
    case json::Kind::Array:
    case json::Kind::Object: break;
  }
  PythonSink sink(state_.precompute != nullptr ? &state_.precompute->field_names() : nullptr);
  json::Parser<PythonSink> parser(input_, sink, options_);
  parser.seek(v.start);
  const json::Status status = parser.value(depth_);
  if (!status.ok()) {
    if (status.code != json::ErrorCode::SinkFailed) syntax_error();
    return {};
  }
  parser_.seek(parser.position());
  return Ref::steal(sink.take_result());
}

size_t StreamCursor::count(Value& v) {
  if (last_array_start_ == v.start) return last_array_count_;
  // The array was read some other way: count its elements again.
  size_t end = 0;
  if (!skipper().skip(v.start, depth_, &end).ok()) {
    syntax_error();
    return 0;
  }
  return skipper_->last_array_count();
}

size_t StreamCursor::open_object(Value&) {
  if (!enter()) return 0;
  return depth_;
}

namespace {

// Whether a key, as the grammar reads it undecoded, may be one of the names
// whose lengths are `name_lengths`: a key that is not plain ASCII is only
// known once decoded.
bool may_name_a_field(std::string_view raw, json::StringWidth width, uint64_t name_lengths) {
  return width != json::StringWidth::Ascii || (name_lengths & RecordKeys::length_bit(raw.size())) != 0;
}

}  // namespace

int StreamCursor::next_member(bool first, Value* key, uint64_t name_lengths) {
  parser_.skip_space();
  if (parser_.at_end()) return failed_member();
  const uint8_t c = parser_.peek();
  if (c == '}') {
    parser_.advance();
    --depth_;
    return 0;
  }
  if (!first) {
    if (c != ',') return failed_member();
    parser_.advance();
    parser_.skip_space();
  }
  key->start = parser_.position();
  sink_.target = key;
  if (!parser_.key().ok()) return failed_member();
  parser_.skip_space();
  if (parser_.at_end() || parser_.peek() != ':') return failed_member();
  parser_.advance();
  if (name_lengths == kEveryLength || may_name_a_field(key->text, key->width, name_lengths)) return 1;
  // A run of members to pass, from this one's value: the skipper passes
  // them in one loop of its own, up to the next key that may name a field.
  size_t key_start = 0;
  size_t end = 0;
  const json::Status status = skipper().pass_members(
      parser_.position(), depth_,
      [name_lengths](std::string_view text, json::StringWidth width) {
        return may_name_a_field(text, width, name_lengths);
      },
      &key_start, &end);
  parser_.seek(end);
  if (!status.ok()) return failed_member();
  if (key_start == std::string_view::npos) {
    --depth_;
    return 0;
  }
  key->start = key_start;
  key->kind = json::Kind::String;
  key->text = skipper_->key_text();
  key->width = skipper_->key_width();
  key->decoded = key->width == json::StringWidth::Ascii;
  return 1;
}

bool StreamCursor::failed_keys_recur(size_t members_depth, const std::unordered_set<std::string>& failed) {
  std::unordered_set<std::string_view> seen;
  bool undecodable = false;
  std::string decoded;
  const json::ObjectScan scan = json::scan_object_rest(
      input_, parser_.position(), depth_, members_depth, [&](std::string_view raw) {
        std::string_view text = raw;
        if (raw.find('\\') != std::string_view::npos) {
          // Decode the key; one that does not decode makes the document invalid.
          Value key;
          TokenSink<true> sink;
          sink.target = &key;
          json::Parser<TokenSink<true>> decoder(input_, sink, options_);
          decoder.seek(static_cast<size_t>(raw.data() - input_.data()) - 1);
          if (!decoder.key().ok()) {
            undecodable = true;
            return false;
          }
          decoded.assign(key.text);
          text = decoded;
        }
        auto found = failed.find(std::string(text));
        if (found != failed.end()) seen.insert(*found);
        return seen.size() < failed.size();
      });
  if (undecodable) return syntax_error();
  if (seen.size() == failed.size()) return true;
  if (!scan.closed) return syntax_error();
  seek(scan.end, members_depth - 1);
  return false;
}

int StreamCursor::tagged_operand(const UnionTag& tag, Value& v, size_t* resume) {
  const size_t outer = depth_;
  if (resume != nullptr) *resume = 0;
  if (open_object(v) == 0) return UnionTag::kFailed;
  parser_.skip_space();
  const size_t first_key = parser_.position();
  // Members whose keys cannot be the tag's are passed by the skipper.
  const uint64_t lengths = RecordKeys::length_bit(tag.name->size());
  int operand = UnionTag::kMissing;
  for (bool first = true;; first = false) {
    Value key;
    const int next = next_member(first, &key, lengths);
    if (next < 0) return UnionTag::kFailed;
    if (next == 0) break;
    if (text_of(key) == *tag.name) {
      Value member;
      if (!read(&member)) return UnionTag::kFailed;
      operand = document_tagged_operand(tag, member.kind, member.integer,
                                        [&] { return utf8_text(member); });
      if (resume != nullptr && key.start == first_key && operand >= 0) {
        // The tag is a scalar, read whole: the next member is at hand.
        *resume = depth_;
        return operand;
      }
      break;
    }
    if (!skip_member_value()) return UnionTag::kFailed;
  }
  seek(v.start, outer);
  return operand;
}

void StreamCursor::decode_string(Value& v) {
  v.decoded = true;
  const std::string_view raw = v.text;
  if (raw.find('\\') == std::string_view::npos) {
    // Checked UTF-8 without escapes is its own text. Its width is an upper
    // bound, as the parser gives for text it does not decode (the str is
    // made at its exact width).
    const bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
    v.width = ascii ? json::StringWidth::Ascii : json::StringWidth::Bmp;
    return;
  }
  // Read the string again, decoding it; it was checked already.
  Value decoded;
  TokenSink<true> sink;
  sink.target = &decoded;
  json::Parser<TokenSink<true>> decoder(input_, sink, options_);
  decoder.seek(v.start);
  if (!decoder.scalar().ok()) return;  // not reached: the same text passed the check
  v.text = decoded_.emplace_front(decoded.text);
  v.width = decoded.width;
}

bool StreamCursor::fallback(const ir::Node& node, Value& v) {
  json::Document document;
  size_t end = 0;
  if (!json::Document::parse_value(input_, v.start, depth_, options_, &document, &end).ok()) {
    return syntax_error();
  }
  parser_.seek(end);
  // The stream walk has opened this value's check.
  const json::Document* outer = state_.document;
  state_.document = &document;
  Context context = boolean_context(&state_);
  const bool member = dispatch<TreeCursor>(node, &document.root(), context);
  state_.document = outer;
  return member;
}

}  // namespace kestrune::py
