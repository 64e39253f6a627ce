// A tagged union's object read with its record in one tight loop:
// `StreamCursor::tagged_record_member`.
//
// The common tagged object, `{"kind": "card", "last4": "4242", ...}`, is read
// here without the walk's layers. The first key is compared with the tag's
// name as it stands in the text, the tag's value looked up in the tag's
// tables; each later key without escapes is matched by its bytes against
// the record's field table, and a scalar value is read as a token and tested
// against the kinds its field's rule admits (`UnionTag::scalar_fields`, made
// by the leaf test every walk uses), nothing built. A member of a field
// whose rule is not a scalar test is checked by the walk where it stands.
//
// The loop only ever answers "a member". Whatever it does not settle (a
// member that fails, which a later duplicate key might replace; a key with
// escapes or beyond ASCII; an undeclared key a clause must judge; the tag
// not first; a grammar error) it leaves to the ordinary reading of the
// union from the object's start, which decides it as before. Reading that
// far twice is unobservable: the loop runs only for records whose checks
// call no user code.

#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "check/json_stream_cursor.h"
#include "check/precompute.h"
#include "check/text_table.h"
#include "check/union_dispatch.h"
#include "check/walk.h"

namespace kestrune::py {

namespace {

using json::detail::is_digit;
using json::detail::is_space;

// A reading position over the text, held in a register.
struct Scan {
  const uint8_t* p;
  const uint8_t* end;

  [[gnu::always_inline]] void skip_space() {
    while (p != end && is_space(*p)) ++p;
  }
  // Past `c` after whitespace.
  [[gnu::always_inline]] bool expect(uint8_t c) {
    skip_space();
    if (p == end || *p != c) return false;
    ++p;
    return true;
  }
  // A string of plain ASCII (no escape, no control character) at the
  // position, its quotes passed: its text; false, the position unmoved,
  // for any other token.
  [[gnu::always_inline]] bool plain_string(std::string_view* text) {
    if (p == end || *p != '"') return false;
    const uint8_t* run;
#if defined(__SSE2__)
    // Most keys and short values end within the next 16 bytes.
    if (end - p > 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
      const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
      const __m128i quote_or_escape = _mm_or_si128(quote, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
      const __m128i special = _mm_or_si128(quote_or_escape, _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
      const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(special));
      run = stop != 0 ? p + 1 + __builtin_ctz(stop) : json::detail::plain_run(p + 17, end);
    } else {
      // Near the end of the text: byte by byte.
      run = p + 1;
      while (run != end && *run != '"' && *run != '\\' && *run >= 0x20 && *run < 0x80) ++run;
    }
#else
    run = json::detail::plain_run(p + 1, end);
#endif
    if (run == end || *run != '"') return false;
    *text =
        std::string_view(reinterpret_cast<const char*>(p + 1), static_cast<size_t>(run - p - 1));
    p = run + 1;
    return true;
  }
  // An integer of at most 18 digits at the position (the parser's `Int`),
  // passed; false, the position unmoved, for any other token.
  [[gnu::always_inline]] bool small_int() {
    const uint8_t* q = p;
    if (q != end && *q == '-') ++q;
    if (q == end || !is_digit(*q)) return false;
    const uint8_t* digits_end = *q == '0' ? q + 1 : json::detail::digits_end(q, end);
    if (digits_end - q > 18) return false;
    if (digits_end != end && (is_digit(*digits_end) || *digits_end == '.' || *digits_end == 'e' ||
                              *digits_end == 'E')) {
      return false;
    }
    p = digits_end;
    return true;
  }
};

bool opens_container(uint8_t c) { return c == '{' || c == '['; }

// The position of the field named `text` (plain ASCII) in a record of a few
// fields, by the words of their names; -1 when none has that name.
int small_record_position(const std::vector<UnionTag::ScalarField>& scalars,
                          const ir::FieldList& fields, std::string_view text) {
  uint64_t head;
  uint64_t tail;
  text_words(text, &head, &tail);
  for (size_t i = 0; i < scalars.size(); ++i) {
    const UnionTag::ScalarField& field = scalars[i];
    if (field.head == head && field.tail == tail && field.size == text.size() &&
        (text.size() <= 16 || *fields[i].name == text)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Records of more fields than this find a key by its hash.
constexpr size_t kSmallRecord = 8;

}  // namespace

bool StreamCursor::tagged_record_member(const UnionTag& tag, const ir::NodeList& operands, Value& v,
                                        Context& context) {
  WalkState& state = *context.state;
  const size_t outer = depth_;
  if (state.precompute == nullptr || depth_ >= options_.max_depth) return false;
  const auto* begin = reinterpret_cast<const uint8_t*>(input_.data());
  Scan scan{begin + v.start + 1, begin + input_.size()};  // past the brace
  // The first member: the tag, a plain string or a small int.
  std::string_view text;
  scan.skip_space();
  if (!scan.plain_string(&text) || !tag.names_key(text) || !scan.expect(':')) return false;
  scan.skip_space();
  int operand = UnionTag::kNone;
  const uint8_t* tag_start = scan.p;
  if (scan.plain_string(&text)) {
    operand = tag.operand_of_text(text);
  } else if (scan.small_int()) {
    int64_t n = 0;
    const auto* digits = reinterpret_cast<const char*>(tag_start);
    const auto* digits_end = reinterpret_cast<const char*>(scan.p);
    if (std::from_chars(digits, digits_end, n).ec != std::errc()) return false;
    operand = tag.operand_of_int(n);
  }
  if (operand < 0) return false;
  const std::vector<UnionTag::ScalarField>& scalars =
      tag.scalar_fields[static_cast<size_t>(operand)];
  const ir::Node& record = operands[static_cast<size_t>(operand)];
  if (scalars.empty() || !record.is(ir::NodeKind::Record)) return false;
  // A record of many fields finds a key by its hash.
  const RecordKeys* keys =
      scalars.size() > kSmallRecord ? state.precompute->record_keys(record.fields()) : nullptr;
  if (scalars.size() > kSmallRecord && keys == nullptr) return false;
  // Undeclared members pass only under one clause admitting every str key
  // with any value; any other clause is the walk's to judge.
  const ir::NodeKind admitted = admitted_key_kind(record.clauses());
  const bool admits_undeclared =
      admitted == ir::NodeKind::Anything || admitted == ir::NodeKind::Str;
  // As the walk opens the record's check; below the limit its scalar fields
  // are tested in place.
  if (state.stop || !state.open_check()) return false;
  if (state.depth >= kMaxWalkDepth) {
    --state.depth;
    return false;
  }
  ++depth_;
  const ir::FieldList& fields = record.fields();
  const size_t tag_field = tag.field_of[static_cast<size_t>(operand)];
  uint64_t seen = uint64_t{1} << tag_field;
  bool member = false;
  while (true) {
    scan.skip_space();
    if (scan.p == scan.end) break;
    if (*scan.p == '}') {
      ++scan.p;
      --depth_;
      member = (tag.required_fields[static_cast<size_t>(operand)] & ~seen) == 0;
      break;
    }
    if (*scan.p != ',') break;
    ++scan.p;
    scan.skip_space();
    if (!scan.plain_string(&text) || !scan.expect(':')) break;
    const int position = keys == nullptr ? small_record_position(scalars, fields, text)
                                         : field_position(fields, keys, text);
    if (position < 0) {
      parser_.seek(static_cast<size_t>(scan.p - begin));
      if (!admits_undeclared || !skip_member_value()) break;
      scan.p = begin + parser_.position();
      continue;
    }
    const uint16_t kinds = scalars[static_cast<size_t>(position)].kinds;
    scan.skip_space();
    if (scan.p == scan.end) break;
    if (kinds != 0) {
      // A scalar: its kind, read where it stands.
      if (opens_container(*scan.p)) break;
      json::Kind kind;
      if (scan.plain_string(&text)) {
        kind = json::Kind::String;
      } else if (scan.small_int()) {
        kind = json::Kind::Int;
      } else {
        Value value;
        parser_.seek(static_cast<size_t>(scan.p - begin));
        sink_.target = &value;
        if (!parser_.scalar().ok()) break;
        scan.p = begin + parser_.position();
        kind = value.kind;
      }
      if (((kinds >> static_cast<unsigned>(kind)) & 1) == 0) break;
    } else {
      Value value;
      parser_.seek(static_cast<size_t>(scan.p - begin));
      if (!read(&value) ||
          !check_boolean_read_once<StreamCursor>(fields[static_cast<size_t>(position)].node, value,
                                                 context) ||
          state.stop) {
        break;
      }
      scan.p = begin + parser_.position();
    }
    seen |= uint64_t{1} << position;
  }
  --state.depth;
  if (member) {
    parser_.seek(static_cast<size_t>(scan.p - begin));
    return true;
  }
  if (!state.stop) seek(v.start, outer);
  return false;
}

}  // namespace kestrune::py
