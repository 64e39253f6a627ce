// Pattern parser for Python `re` syntax: `parse_pattern`.
//
// A single left-to-right scan with an explicit stack of open groups. Each
// group frame collects the items of its current alternative and the finished
// alternatives; a quantifier wraps the last item. Inline flags are lexical
// state: a scoped group saves and restores them, and global flags (allowed,
// as in Python, only at the top level before any item of the first
// alternative: comments and other global flags may precede them) apply to
// the whole pattern.
// Beside the Ast, each item records what Python's parser makes of it
// (`BranchItem`), so that a closing alternation can be rewritten the way
// Python rewrites it.
#include "regex/parser.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "regex/branch_items.h"
#include "regex/character_names.h"
#include "regex/class_set.h"
#include "regex/host_syntax.h"
#include "regex/unicode.h"
#include "regex/utf8.h"

namespace kestrune::regex {
namespace {

// Bounds at or above this value are refused as too large. parse_braces caps the digits it reads at
// one past it, so a long run of digits cannot overflow and still fails that check. Every accepted
// bound therefore fits the 32-bit fields of a repeat node.
constexpr uint64_t kMaxRepeat = 4294967295u;  // Python's MAXREPEAT

bool is_ascii_letter(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(uint32_t c) { return c >= '0' && c <= '9'; }
bool is_octal(uint32_t c) { return c >= '0' && c <= '7'; }
// Returns -1 for a character that is not a hex digit, so parse_hex uses one call as the test and,
// on success, as the digit's value.
int hex_value(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}
// How Python's repr() shows a str (for names quoted in error texts): single
// quotes unless the text holds one and no double quote, backslashes and the
// quote escaped, control characters as \t \n \r or \xhh.
std::string python_repr(std::string_view text) {
  // Double quotes are chosen only when the text holds a single quote and no double quote. So it's
  // becomes "it's", while a'b"c stays single-quoted as 'a\'b"c', with the single quote escaped and
  // the double quote kept.
  const bool double_quoted =
      text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos;
  const char quote = double_quoted ? '"' : '\'';
  static const char kHex[] = "0123456789abcdef";
  std::string out(1, quote);
  for (size_t i = 0; i < text.size(); ++i) {
    // Works on bytes: ASCII bytes are escaped as needed, while the lead and continuation bytes of
    // other characters are copied unchanged, so the result stays UTF-8.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // U+0080..U+009F, the C1 controls
      const unsigned char low = static_cast<unsigned char>(text[++i]);  // the code point
      out += "\\x";
      out += kHex[low >> 4];
      out += kHex[low & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += quote;
  return out;
}

// Every character here is ASCII and so one byte long, which is why skip_verbose_space can step
// over it with ++pos_.
bool is_verbose_space(uint32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Zero means "not a flag letter" and ends the letter loops in parse_flags. 'L' and 'a' still map
// to their flags so that parse_flags can recognise them and refuse them with their own messages.
Flags inline_flag(uint32_t c) {
  switch (c) {
    case 'a': return kAscii;
    case 'i': return kIgnoreCase;
    case 'L': return kLocale;
    case 'm': return kMultiline;
    case 's': return kDotAll;
    case 'u': return kUnicode;
    case 'x': return kVerbose;
    default: return 0;
  }
}

// quantify reads the kind of the last item: an assertion cannot be repeated ("nothing to repeat"),
// and a repeat cannot be repeated again ("multiple repeat").
enum class ItemKind : uint8_t { kAtom, kAssert, kRepeat };

struct Item {
  // Indexes ast_.nodes and is the root of this item's subtree.
  uint32_t node;
  ItemKind kind;
  // What Python's parser makes of this item (several items for a plain
  // non-capturing group, whose contents it splices into the sequence).
  std::vector<BranchItem> parsed;
};

// Only kNonCapturing keeps its parsed items when it closes; the other kinds collapse to one unique
// item. kTop is only the outermost frame, which run creates.
enum class GroupKind : uint8_t { kTop, kCapturing, kNonCapturing, kScoped };

// One open group. `alternatives` holds the finished nodes of the alternatives before the last "|",
// `parsed_alternatives` holds the matching BranchItem lists in the same order, and `items` holds
// the alternative being read. `saved_flags` are the flags in force outside the group, put back
// when its ")" is read.
struct Frame {
  std::vector<uint32_t> alternatives;
  std::vector<std::vector<BranchItem>> parsed_alternatives;
  std::vector<Item> items;
  Flags saved_flags = 0;
  size_t open_pos = 0;  // byte offset of "("
  GroupKind kind = GroupKind::kTop;
};

// Single use: run reads the text once, keeping its place in pos_, the lexical flags in flags_ and
// the open groups in frames_. It moves the finished Ast out at the end.
class Parser {
 public:
  Parser(std::string_view text, Flags flags) : text_(text), flags_(flags) {}

  bool run(Ast* out, std::string* error);

 private:
  // Scanning.
  bool at_end() const { return pos_ >= text_.size(); }
  // Decodes at pos_ without moving. run checks that the whole text is valid UTF-8 before any of
  // these is called, so decoding cannot fail and next always advances.
  uint32_t peek() const {
    uint32_t c = 0;
    decode_utf8(text_, pos_, &c);
    return c;
  }
  uint32_t next() {
    uint32_t c = 0;
    pos_ += decode_utf8(text_, pos_, &c);
    return c;
  }
  // Counts the bytes before the offset that are not UTF-8 continuation bytes (10xxxxxx), giving
  // the code-point index that Python reports. In "é(" the "(" is at byte 2 and position 1.
  size_t position(size_t byte_offset) const {
    size_t n = 0;
    for (size_t i = 0; i < byte_offset && i < text_.size(); ++i) {
      if ((static_cast<uint8_t>(text_[i]) & 0xC0) != 0x80) ++n;
    }
    return n;
  }
  // Python's token at `at`: one character, or a backslash and the one after.
  size_t token_end(size_t at) const {
    uint32_t c = 0;
    size_t end = at + decode_utf8(text_, at, &c);
    if (c == '\\' && end < text_.size()) end += decode_utf8(text_, end, &c);
    return end;
  }
  // Returns false so that callers can write `return fail(...)`; the message is kept in error_ for
  // run to hand out.
  bool fail(const std::string& message, size_t byte_offset) {
    return fail_at(message, position(byte_offset));
  }
  // The error at a code-point position, worded as Python's re.error words
  // it: the line and column follow when the pattern has several lines.
  bool fail_at(const std::string& message, size_t at) {
    // The replacement applies only once the parser has moved past the start of the token before
    // the backslash (or when there is no such token). fail_at then calls itself with the dangling
    // message and position; that call passes this test and is formatted below.
    if (dangling_ != std::string_view::npos &&
        (before_dangling_ == std::string_view::npos || pos_ > before_dangling_)) {
      // Python's tokenizer reads one token ahead of its parser, so a final
      // unpaired backslash is refused as soon as the token before it is
      // taken, before the parser could find anything wrong there.
      if (message != "bad escape (end of pattern)" || at != position(dangling_)) {
        return fail_at("bad escape (end of pattern)", position(dangling_));
      }
    }
    error_ = message + " at position " + std::to_string(at);
    if (text_.find('\n') != std::string_view::npos) {
      size_t line = 1, column = at + 1, index = 0;
      for (size_t i = 0; i < text_.size() && index < at; ++i) {
        if ((static_cast<uint8_t>(text_[i]) & 0xC0) == 0x80) continue;
        if (text_[i] == '\n') {
          ++line;
          column = at - index;
        }
        ++index;
      }
      error_ += " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
    }
    return false;
  }
  bool unsupported(const std::string& what, size_t byte_offset) {
    return fail(what + " is not supported", byte_offset);
  }
  // Takes byte offsets into the pattern and is used to quote the pattern's own text in error
  // messages.
  std::string source(size_t from, size_t to) const {
    return std::string(text_.substr(from, to - from));
  }
  void skip_verbose_space();

  // Building.
  uint32_t add_node(AstNode node, uint32_t subtree_begin) {
    node.subtree_begin = subtree_begin;
    ast_.nodes.push_back(node);
    return static_cast<uint32_t>(ast_.nodes.size() - 1);
  }
  uint32_t add_leaf(AstNode node) {
    return add_node(node, static_cast<uint32_t>(ast_.nodes.size()));
  }
  // Any item ends the prefix in which global flags are allowed.
  void push_item(uint32_t node, ItemKind kind, std::vector<BranchItem> parsed) {
    frames_.back().items.push_back({node, kind, std::move(parsed)});
    prefix_only_ = false;
  }
  static BranchItem item_with_signature(std::string signature) {
    BranchItem item;
    item.signature = std::move(signature);
    return item;
  }
  // The set's id is its index in ast_.sets. Callers read next_set_id before the push so that the
  // BranchItem they build names the id this set will get.
  void push_set(CodeSet set, std::vector<BranchItem> parsed) {
    ast_.sets.push_back(std::move(set));
    AstNode n;
    n.kind = AstKind::kSet;
    n.first = static_cast<uint32_t>(ast_.sets.size() - 1);
    push_item(add_leaf(n), ItemKind::kAtom, std::move(parsed));
  }
  uint32_t next_set_id() const { return static_cast<uint32_t>(ast_.sets.size()); }
  // Case folding follows flags_ as it stands at this character, so "(?i:a)b" folds only the "a".
  void push_literal(uint32_t c) {
    uint32_t id = next_set_id();
    push_set(literal_set(c, (flags_ & kIgnoreCase) != 0), {literal_item(c, id)});
  }
  void push_category(Category category) {
    uint32_t id = next_set_id();
    ClassMember member{ClassMember::Kind::kCategory, 0, 0, category};
    push_set(category_set(category), {class_item({member}, false, id)});
  }
  // Assertions of one kind share a signature: "T" followed by the kind's number.
  void push_assert(AssertKind kind) {
    AstNode n;
    n.kind = AstKind::kAssert;
    n.assertion = kind;
    push_item(add_leaf(n), ItemKind::kAssert,
              {item_with_signature("T" + std::to_string(static_cast<int>(kind)))});
  }
  // A plain non-capturing group's item contributes several entries here, so its contents join the
  // enclosing sequence as Python splices them.
  static std::vector<BranchItem> parsed_sequence(const Frame& frame) {
    std::vector<BranchItem> out;
    for (const Item& item : frame.items) {
      out.insert(out.end(), item.parsed.begin(), item.parsed.end());
    }
    return out;
  }
  std::vector<BranchItem> finish_parsed(Frame& frame);
  uint32_t finish_sequence(Frame& frame);
  uint32_t finish_frame(Frame& frame);

  // Grammar.
  bool parse_escape(size_t start);
  bool parse_class(size_t start);
  bool parse_class_escape(size_t start, uint32_t* literal, Category* category, bool* is_category);
  bool parse_group(size_t start);
  bool parse_flags(size_t start, uint32_t first);
  bool parse_name(uint32_t terminator, std::string* name);
  bool parse_braces(uint64_t* min, uint64_t* max, bool* is_quantifier);
  bool quantify(size_t start, uint64_t min, uint64_t max);
  bool parse_hex(size_t start, uint32_t kind, uint32_t* value);
  bool parse_named(size_t start, uint32_t* value);

  std::string_view text_;
  size_t pos_ = 0;
  Flags flags_;
  bool prefix_only_ = true;  // nothing but comments and global flags read so far
  // A final backslash with nothing after it, and the start of the token
  // before it (npos when there is none).
  size_t dangling_ = std::string_view::npos;
  size_t before_dangling_ = std::string_view::npos;
  uint32_t groups_ = 1;      // next capturing group number, as Python counts
  std::unordered_map<std::string, uint32_t> names_;
  std::vector<Frame> frames_;
  Ast ast_;
  std::string error_;
  uint64_t unique_items_ = 0;  // numbers items that equal no other
};

// A comment's inner loop stops at the line feed without consuming it; the next round then skips
// that line feed as space.
void Parser::skip_verbose_space() {
  while (!at_end()) {
    uint32_t c = peek();
    if (is_verbose_space(c)) {
      ++pos_;
    } else if (c == '#') {
      // To the end of the line, read by tokens as Python reads it: an
      // escaped line feed does not end the comment.
      while (!at_end() && text_[pos_] != '\n') pos_ = token_end(pos_);
    } else {
      break;
    }
  }
}

// One item is returned as is, with no Concat around it, and an empty alternative, as in "a|" or
// "()", becomes an Empty leaf. Clearing items lets the frame collect the next alternative. A
// Concat's subtree begins where its first item's does.
uint32_t Parser::finish_sequence(Frame& frame) {
  uint32_t node;
  if (frame.items.size() == 1) {
    node = frame.items[0].node;
  } else if (frame.items.empty()) {
    AstNode n;
    n.kind = AstKind::kEmpty;
    node = add_leaf(n);
  } else {
    AstNode n;
    n.kind = AstKind::kConcat;
    n.first = static_cast<uint32_t>(ast_.children.size());
    n.count = static_cast<uint32_t>(frame.items.size());
    for (const Item& item : frame.items) ast_.children.push_back(item.node);
    node = add_node(n, ast_.nodes[frame.items[0].node].subtree_begin);
  }
  frame.items.clear();
  return node;
}

// Must run before finish_frame or finish_sequence, which clear `items`; otherwise the last
// alternative's parsed items would be lost. With one alternative its list is returned unchanged,
// and with several they go to merge_branches, as Python rewrites an alternation.
std::vector<BranchItem> Parser::finish_parsed(Frame& frame) {
  std::vector<std::vector<BranchItem>> alternatives = std::move(frame.parsed_alternatives);
  alternatives.push_back(parsed_sequence(frame));
  if (alternatives.size() == 1) return std::move(alternatives[0]);
  return merge_branches(alternatives, (flags_ & kIgnoreCase) != 0, ast_.sets, &unique_items_);
}

// Without any "|", the sequence node is the result. Otherwise the result is an Alt whose children
// are the alternatives in pattern order.
uint32_t Parser::finish_frame(Frame& frame) {
  uint32_t last = finish_sequence(frame);
  if (frame.alternatives.empty()) return last;
  frame.alternatives.push_back(last);
  AstNode n;
  n.kind = AstKind::kAlt;
  n.first = static_cast<uint32_t>(ast_.children.size());
  n.count = static_cast<uint32_t>(frame.alternatives.size());
  for (uint32_t alt : frame.alternatives) ast_.children.push_back(alt);
  return add_node(n, ast_.nodes[frame.alternatives[0]].subtree_begin);
}

bool Parser::run(Ast* out, std::string* error) {
  // First pass: the whole pattern must be valid UTF-8 before parsing, so peek and next never meet
  // a decoding failure.
  for (size_t i = 0; i < text_.size();) {
    uint32_t c;
    size_t len = decode_utf8(text_, i, &c);
    if (len == 0) {
      *error = "pattern is not valid UTF-8";
      return false;
    }
    i += len;
  }
  // Second pass, by tokens: a backslash at the end is dangling only when it starts a token. So
  // "a\" has one (dangling_ 1, before_dangling_ 0), while "a\\" ends with a whole escaped
  // backslash and has none.
  for (size_t i = 0, previous = std::string_view::npos; i < text_.size(); i = token_end(i)) {
    if (text_[i] == '\\' && i + 1 == text_.size()) {
      dangling_ = i;
      before_dangling_ = previous;
    }
    previous = i;
  }
  // Refused flags are reported before any parsing, with no position.
  if (flags_ & kLocale) {
    *error = "cannot use LOCALE flag with a str pattern";
    return false;
  }
  if (flags_ & kAscii) {
    *error = "ASCII-only matching (re.ASCII) is not supported by this engine";
    return false;
  }
  // The top frame's saved flags are the flags passed in by the caller.
  frames_.push_back(Frame{{}, {}, {}, flags_, 0, GroupKind::kTop});
  bool ok = true;
  while (ok) {
    // Uses the current flags_, so a "(?x)" at the front turns on verbose skipping for the rest of
    // the pattern.
    if (flags_ & kVerbose) skip_verbose_space();
    if (at_end()) break;
    size_t start = pos_;
    uint32_t c = next();
    switch (c) {
      case '|':
        // The parsed items are taken before finish_sequence clears them.
        frames_.back().parsed_alternatives.push_back(parsed_sequence(frames_.back()));
        frames_.back().alternatives.push_back(finish_sequence(frames_.back()));
        prefix_only_ = false;
        break;
      case '(':
        ok = parse_group(start);
        break;
      case ')': {
        if (frames_.size() == 1) {
          pos_ = start;  // Python finds it looking ahead, before taking it
          ok = fail("unbalanced parenthesis", start);
          break;
        }
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        // finish_parsed runs before finish_frame, because finish_frame clears the items that
        // finish_parsed reads.
        std::vector<BranchItem> parsed = finish_parsed(frame);
        uint32_t node = finish_frame(frame);
        // Restores the flags from before the "(", so scoped flags such as those of "(?i:...)" end
        // here.
        flags_ = frame.saved_flags;
        // Python splices plain non-capturing groups into their sequence.
        if (frame.kind != GroupKind::kNonCapturing) parsed = {unique_item(&unique_items_)};
        push_item(node, ItemKind::kAtom, std::move(parsed));
        break;
      }
      case '[':
        ok = parse_class(start);
        break;
      case '.':
        // Without DOTALL the dot is every code point except "\n".
        push_set((flags_ & kDotAll) ? CodeSet::all() : CodeSet::single('\n').negated(),
                 {item_with_signature("A")});
        break;
      case '^':
        // `^` and `$` take their meaning from MULTILINE as it stands here.
        push_assert((flags_ & kMultiline) ? AssertKind::kLineStart : AssertKind::kAtStart);
        break;
      case '$':
        push_assert((flags_ & kMultiline) ? AssertKind::kLineEnd
                                          : AssertKind::kEndOrFinalNewline);
        break;
      case '*':
        ok = quantify(start, 0, kUnbounded);
        break;
      case '+':
        ok = quantify(start, 1, kUnbounded);
        break;
      case '?':
        ok = quantify(start, 0, 1);
        break;
      // When parse_braces finds no quantifier it has put pos_ back just after "{". The "{" becomes
      // a literal, and what follows, as in "a{x}", is read as ordinary characters.
      case '{': {
        uint64_t min = 0, max = 0;
        bool is_quantifier = false;
        if (!parse_braces(&min, &max, &is_quantifier)) {
          ok = false;
        } else if (is_quantifier) {
          ok = quantify(start, min, max);
        } else {
          push_literal('{');
        }
        break;
      }
      case '\\':
        ok = parse_escape(start);
        break;
      default:
        push_literal(c);
        break;
    }
  }
  // A final unpaired backslash read only as part of a verbose comment.
  if (ok && dangling_ != std::string_view::npos) ok = fail("bad escape (end of pattern)", dangling_);
  if (!ok) {
    *error = error_;
    return false;
  }
  // An unclosed group is reported at the innermost open "(".
  if (frames_.size() > 1) {
    fail("missing ), unterminated subpattern", frames_.back().open_pos);
    *error = error_;
    return false;
  }
  // As at ")", the top frame's parsed items are finished before finish_frame consumes them.
  finish_parsed(frames_.back());
  ast_.root = finish_frame(frames_.back());
  *out = std::move(ast_);
  return true;
}

bool Parser::parse_braces(uint64_t* min, uint64_t* max, bool* is_quantifier) {
  // After "{": digits, optionally "," and digits, then "}". Anything else
  // makes the "{" an ordinary character.
  size_t save = pos_;
  auto digits = [&](uint64_t* value) {
    size_t begin = pos_;
    uint64_t v = 0;
    while (!at_end() && is_digit(static_cast<uint8_t>(text_[pos_]))) {
      // Saturates at one past kMaxRepeat, so digits of any length cannot overflow, and such a
      // bound is then refused as too large.
      v = std::min<uint64_t>(v * 10 + (text_[pos_] - '0'), kMaxRepeat + 1);
      ++pos_;
    }
    *value = v;
    return pos_ > begin;
  };
  *is_quantifier = false;
  // Traced cases: "{3}" gives 3..3, "{,5}" gives 0..5, "{2,}" gives 2..unbounded and "{,}" gives
  // 0..unbounded. "{}" and "{a}" leave the "{" as a literal.
  size_t lo_pos = pos_;
  uint64_t lo = 0, hi = 0;
  bool has_lo = digits(&lo);
  bool has_hi = false;
  bool comma = !at_end() && text_[pos_] == ',';
  if (comma) {
    ++pos_;
    has_hi = digits(&hi);
  }
  // Not a quantifier: there is no closing brace where expected, or there is neither a lower bound
  // nor a comma.
  if (at_end() || text_[pos_] != '}' || (!has_lo && !comma)) {
    pos_ = save;
    return true;
  }
  ++pos_;
  if (!comma) hi = lo, has_hi = true;
  if (!has_lo) lo = 0;
  if (!has_hi) hi = kUnbounded;
  // Only an explicit upper bound is checked; when none was given, hi holds kUnbounded and has_hi
  // is false.
  if (lo >= kMaxRepeat || (has_hi && hi >= kMaxRepeat)) {
    return fail("the repetition number is too large", lo_pos);
  }
  if (has_hi && hi < lo) return fail("min repeat greater than max repeat", lo_pos);
  *min = lo;
  *max = hi;
  *is_quantifier = true;
  return true;
}

bool Parser::quantify(size_t start, uint64_t min, uint64_t max) {
  Frame& frame = frames_.back();
  // The repeated item is the last one of the current alternative. With no item, as in "*a" or
  // "a|*", there is nothing to repeat.
  if (frame.items.empty() || frame.items.back().kind == ItemKind::kAssert) {
    return fail("nothing to repeat", start);
  }
  if (frame.items.back().kind == ItemKind::kRepeat) return fail("multiple repeat", start);
  if (!at_end() && text_[pos_] == '?') {
    ++pos_;  // lazy: the same language under full match
  } else if (!at_end() && text_[pos_] == '+') {
    return unsupported("possessive quantifier", start);
  }
  uint32_t child = frame.items.back().node;
  AstNode n;
  n.kind = AstKind::kRepeat;
  n.first = child;
  n.min = static_cast<uint32_t>(min);
  // An unbounded max keeps kUnbounded; any other max has been checked to be below kMaxRepeat, so
  // it fits.
  n.max = max >= kUnbounded ? kUnbounded : static_cast<uint32_t>(max);
  // The item becomes a Repeat in place, so a further quantifier meets kRepeat and fails with
  // "multiple repeat". "a*?" passes because its "?" was consumed above.
  frame.items.back() = {add_node(n, ast_.nodes[child].subtree_begin), ItemKind::kRepeat,
                        {unique_item(&unique_items_)}};
  return true;
}

bool Parser::parse_hex(size_t start, uint32_t kind, uint32_t* value) {
  size_t want = kind == 'x' ? 2 : kind == 'u' ? 4 : 8;
  uint32_t v = 0;
  size_t got = 0;
  while (got < want && !at_end() && hex_value(static_cast<uint8_t>(text_[pos_])) >= 0) {
    v = v * 16 + static_cast<uint32_t>(hex_value(static_cast<uint8_t>(text_[pos_])));
    ++pos_;
    ++got;
  }
  // Too few digits, as in "\x4" at the end, gives "incomplete escape \x4" at the backslash.
  if (got < want) return fail("incomplete escape " + source(start, pos_), start);
  // Only \U can pass the largest code point; eight hex digits always fit in 32 bits.
  if (v > kMaxCodePoint) return fail("bad escape " + source(start, pos_), start);
  *value = v;
  return true;
}

bool Parser::parse_escape(size_t start) {
  if (at_end()) return fail("bad escape (end of pattern)", start);
  uint32_t c = next();
  switch (c) {
    case 'A':
      push_assert(AssertKind::kAtStart);
      return true;
    case 'z':
      // "\z" is accepted only when host_syntax allows it, and then it means the same as "\Z".
      if (!host_syntax().end_of_text_z) return fail("bad escape \\z", start);
      [[fallthrough]];
    case 'Z':
      push_assert(AssertKind::kEndText);
      return true;
    case 'b':
    case 'B':
      return unsupported("word boundary \\" + std::string(1, static_cast<char>(c)), start);
    case 'd': push_category(Category::kDigit); return true;
    case 'D': push_category(Category::kNotDigit); return true;
    case 's': push_category(Category::kSpace); return true;
    case 'S': push_category(Category::kNotSpace); return true;
    case 'w': push_category(Category::kWord); return true;
    case 'W': push_category(Category::kNotWord); return true;
    case 'a': push_literal(7); return true;
    case 'f': push_literal(12); return true;
    case 'n': push_literal(10); return true;
    case 'r': push_literal(13); return true;
    case 't': push_literal(9); return true;
    case 'v': push_literal(11); return true;
    case 'x':
    case 'u':
    case 'U': {
      uint32_t v;
      if (!parse_hex(start, c, &v)) return false;
      push_literal(v);
      return true;
    }
    case 'N': {
      uint32_t v;
      if (!parse_named(start, &v)) return false;
      push_literal(v);
      return true;
    }
    // "\0" takes up to two more octal digits: "\012" is 10, and "\08" is a NUL followed by an
    // ordinary "8".
    case '0': {
      uint32_t v = 0;
      for (int i = 0; i < 2 && !at_end() && is_octal(static_cast<uint8_t>(text_[pos_])); ++i) {
        v = v * 8 + static_cast<uint32_t>(text_[pos_++] - '0');
      }
      push_literal(v);
      return true;
    }
    default:
      break;
  }
  // Three octal digits form a character: "\101" is 65, while "\400" is 256 and fails. Any other
  // run of one or two digits is a group number, checked against the groups opened so far and then
  // refused as a back-reference. "\18" is group 18 because "8" is not octal.
  if (is_digit(c)) {
    // An octal escape of three digits, or else a group reference.
    if (!at_end() && is_digit(static_cast<uint8_t>(text_[pos_]))) {
      uint32_t c2 = static_cast<uint8_t>(text_[pos_++]);
      if (is_octal(c) && is_octal(c2) && !at_end() && is_octal(static_cast<uint8_t>(text_[pos_]))) {
        uint32_t c3 = static_cast<uint8_t>(text_[pos_++]);
        uint32_t v = (c - '0') * 64 + (c2 - '0') * 8 + (c3 - '0');
        if (v > 0377) {
          return fail("octal escape value " + source(start, pos_) + " outside of range 0-0o377",
                      start);
        }
        push_literal(v);
        return true;
      }
    }
    // Only one or two digits lie in this range, so stoull cannot overflow.
    uint64_t group = std::stoull(source(start + 1, pos_));
    if (group >= groups_) {
      // Reported at the first digit, one past the backslash.
      return fail("invalid group reference " + std::to_string(group), start + 1);
    }
    return unsupported("back-reference " + source(start, pos_), start);
  }
  // Remaining ASCII letters are unknown escapes. Any other character after a backslash, such as
  // "\." or a non-ASCII letter, stands for itself.
  if (c < 0x80 && is_ascii_letter(c)) return fail("bad escape " + source(start, pos_), start);
  push_literal(c);
  return true;
}

// `\N{name}`, with Python's errors and positions; `start` is at the
// backslash, pos_ after the "N".
bool Parser::parse_named(size_t start, uint32_t* value) {
  if (at_end() || text_[pos_] != '{') return fail("missing {", pos_);
  ++pos_;
  const size_t name_start = pos_;
  // Read by tokens, as Python reads it: a backslash takes the next character.
  size_t close = pos_;
  while (close < text_.size() && text_[close] != '}') close = token_end(close);
  // With no "}": if nothing follows the "{", the name is missing. Otherwise pos_ moves to the end
  // of the pattern, and the error points at the name's start.
  if (close >= text_.size()) {
    if (at_end()) return fail("missing character name", pos_);
    pos_ = text_.size();
    return fail("missing }, unterminated name", name_start);
  }
  if (close == name_start) return fail("missing character name", close);
  const std::string_view name = text_.substr(name_start, close - name_start);
  pos_ = close + 1;
  // kNoDatabase is reported as an unsupported escape rather than as an unknown name.
  switch (character_named(name, value)) {
    case NameResult::kFound:
      return true;
    case NameResult::kUnknown:
      return fail("undefined character name " + python_repr(name), start);
    case NameResult::kNoDatabase:
      break;
  }
  return unsupported("named character escape \\N{...} without character names", start);
}

bool Parser::parse_class_escape(size_t start, uint32_t* literal, Category* category,
                                bool* is_category) {
  *is_category = false;
  // Unlike outside a class, "\b" is a backspace (8), anchors such as "\A" or "\Z" are bad escapes,
  // and a leading digit is always octal. So "\0" is NUL and "\8" is a bad escape.
  if (at_end()) return fail("bad escape (end of pattern)", start);
  uint32_t c = next();
  switch (c) {
    case 'd': *category = Category::kDigit; *is_category = true; return true;
    case 'D': *category = Category::kNotDigit; *is_category = true; return true;
    case 's': *category = Category::kSpace; *is_category = true; return true;
    case 'S': *category = Category::kNotSpace; *is_category = true; return true;
    case 'w': *category = Category::kWord; *is_category = true; return true;
    case 'W': *category = Category::kNotWord; *is_category = true; return true;
    case 'a': *literal = 7; return true;
    case 'b': *literal = 8; return true;
    case 'f': *literal = 12; return true;
    case 'n': *literal = 10; return true;
    case 'r': *literal = 13; return true;
    case 't': *literal = 9; return true;
    case 'v': *literal = 11; return true;
    case 'x':
    case 'u':
    case 'U':
      return parse_hex(start, c, literal);
    case 'N':
      return parse_named(start, literal);
    default:
      break;
  }
  if (is_octal(c)) {
    uint32_t v = c - '0';
    for (int i = 0; i < 2 && !at_end() && is_octal(static_cast<uint8_t>(text_[pos_])); ++i) {
      v = v * 8 + static_cast<uint32_t>(text_[pos_++] - '0');
    }
    // Up to three digits can reach 0777 (511), so anything above 0377 is refused.
    if (v > 0377) {
      return fail("octal escape value " + source(start, pos_) + " outside of range 0-0o377",
                  start);
    }
    *literal = v;
    return true;
  }
  if (c < 0x80 && (is_ascii_letter(c) || is_digit(c))) {
    return fail("bad escape " + source(start, pos_), start);
  }
  *literal = c;
  return true;
}

bool Parser::parse_class(size_t start) {
  std::vector<ClassMember> members;
  auto add_literal = [&](uint32_t c) {
    members.push_back({ClassMember::Kind::kLiteral, c, c, Category::kDigit});
  };
  auto add_category = [&](Category c) {
    members.push_back({ClassMember::Kind::kCategory, 0, 0, c});
  };
  bool negate = false;
  // A "^" right after "[" negates the class. A "]" read as the first member after that is an
  // ordinary character, so "[]a]" holds "]" and "a", while "[]" runs to the end and fails as
  // unterminated.
  if (!at_end() && text_[pos_] == '^') {
    negate = true;
    ++pos_;
  }
  bool first = true;
  while (true) {
    if (at_end()) return fail("unterminated character set", start);
    if (text_[pos_] == ']' && !first) {
      ++pos_;
      break;
    }
    first = false;
    size_t atom_start = pos_;
    uint32_t lo = 0;
    Category lo_category = Category::kDigit;
    bool lo_is_category = false;
    uint32_t c = next();
    if (c == '\\') {
      if (!parse_class_escape(atom_start, &lo, &lo_category, &lo_is_category)) return false;
    } else {
      lo = c;
    }
    if (!at_end() && text_[pos_] == '-') {
      ++pos_;
      if (at_end()) return fail("unterminated character set", start);
      // So "[a-]" holds "a" and "-".
      if (text_[pos_] == ']') {
        // "-" before the closing bracket is an ordinary member.
        if (lo_is_category) {
          add_category(lo_category);
        } else {
          add_literal(lo);
        }
        add_literal('-');
        continue;
      }
      uint32_t hi = 0;
      Category hi_category = Category::kDigit;
      bool hi_is_category = false;
      size_t hi_start = pos_;
      uint32_t c2 = next();
      if (c2 == '\\') {
        if (!parse_class_escape(hi_start, &hi, &hi_category, &hi_is_category)) return false;
      } else {
        hi = c2;
      }
      if (lo_is_category || hi_is_category || hi < lo) {
        // Python names the two tokens (an escape by its first two
        // characters) and places the error that far back from where it
        // stopped reading.
        const std::string low = source(atom_start, token_end(atom_start));
        const std::string high = source(hi_start, token_end(hi_start));
        // `back` is the length in code points of both tokens plus one for the "-". For "[b-a]"
        // that is 1 + 1 + 1 = 3 back from position 4, giving "bad character range b-a at position
        // 1". For "[\d-z]" the "\d" counts 2, so 4 back from 5 also gives position 1.
        const size_t back = position(token_end(atom_start)) - position(atom_start) + 1 +
                            position(token_end(hi_start)) - position(hi_start);
        return fail_at("bad character range " + low + "-" + high, position(pos_) - back);
      }
      members.push_back({ClassMember::Kind::kRange, lo, hi, Category::kDigit});
      continue;
    }
    if (lo_is_category) {
      add_category(lo_category);
    } else {
      add_literal(lo);
    }
  }
  // Python drops repeated members; a lone literal is a literal.
  std::vector<ClassMember> unique;
  // Duplicates are found with ClassMember's ==, and first occurrences are kept in order.
  for (const ClassMember& m : members) {
    if (std::find(unique.begin(), unique.end(), m) == unique.end()) unique.push_back(m);
  }
  bool ignore_case = (flags_ & kIgnoreCase) != 0;
  // A one-literal class such as "[a]" is built with literal_set, like a plain "a".
  bool single = unique.size() == 1 && unique[0].kind == ClassMember::Kind::kLiteral;
  CodeSet set = single ? literal_set(unique[0].lo, ignore_case) : class_set(unique, ignore_case);
  uint32_t id = next_set_id();
  // The class item records the deduplicated members and whether the class is negated.
  push_set(negate ? set.negated() : set, {class_item(std::move(unique), negate, id)});
  return true;
}

bool Parser::parse_name(uint32_t terminator, std::string* name) {
  size_t begin = pos_;
  // Read by tokens, as Python reads it: a backslash takes the next character.
  while (!at_end() && static_cast<uint8_t>(text_[pos_]) != terminator) pos_ = token_end(pos_);
  // Running out of text with nothing read gives "missing group name" at the end; with something
  // read, the error is "unterminated name" at its start.
  if (at_end()) {
    if (pos_ == begin) return fail("missing group name", pos_);
    return fail(std::string("missing ") + static_cast<char>(terminator) + ", unterminated name",
                begin);
  }
  *name = source(begin, pos_);
  ++pos_;
  if (name->empty()) return fail("missing group name", begin);
  if (!is_identifier(*name)) return fail("bad character in group name " + python_repr(*name), begin);
  return true;
}

bool Parser::parse_group(size_t start) {
  Flags saved = flags_;
  bool plain_noncapturing = false;
  if (!at_end() && text_[pos_] == '?') {
    ++pos_;
    if (at_end()) return fail("unexpected end of pattern", pos_);
    size_t ext = pos_;
    uint32_t c = next();
    switch (c) {
      // A comment group pushes no frame and no item and leaves prefix_only_ set, so global flags
      // may still follow it, as in "(?#x)(?i)a".
      case '#':
        // Read by tokens, as Python reads it: `\)` does not end the comment.
        while (!at_end() && text_[pos_] != ')') pos_ = token_end(pos_);
        if (at_end()) return fail("missing ), unterminated comment", start);
        ++pos_;
        return true;
      case ':':
        plain_noncapturing = true;
        break;
      case 'P': {
        if (at_end()) return fail("unexpected end of pattern", pos_);
        uint32_t c2 = next();
        std::string name;
        if (c2 == '<') {
          size_t name_pos = pos_;
          if (!parse_name('>', &name)) return false;
          // The group takes its number before the name is checked, so the message names the number
          // it would have had. "(?P<a>x)(?P<a>y)" gives "redefinition of group name 'a' as group
          // 2; was group 1".
          uint32_t group = groups_++;
          auto [it, inserted] = names_.emplace(name, group);
          if (!inserted) {
            return fail("redefinition of group name '" + name + "' as group " +
                            std::to_string(group) + "; was group " + std::to_string(it->second),
                        name_pos);
          }
          break;
        }
        if (c2 == '=') {
          size_t name_pos = pos_;
          if (!parse_name(')', &name)) return false;
          // Even a known name is refused, as a back-reference.
          if (names_.find(name) == names_.end()) {
            return fail("unknown group name " + python_repr(name), name_pos);
          }
          return unsupported("back-reference (?P=" + name + ")", start);
        }
        // Any other character after "?P" is quoted in the error, which is placed at the "?".
        std::string ext_text = source(ext + 1, token_end(ext + 1));
        return fail("unknown extension ?P" + ext_text, ext - 1);
      }
      case '=':
      case '!':
        return unsupported("look-ahead assertion (?" + std::string(1, static_cast<char>(c)) +
                               "...)",
                           start);
      case '<': {
        if (at_end()) return fail("unexpected end of pattern", pos_);
        uint32_t c2 = next();
        if (c2 == '=' || c2 == '!') {
          return unsupported(
              "look-behind assertion (?<" + std::string(1, static_cast<char>(c2)) + "...)", start);
        }
        std::string ext_text = source(ext + 1, token_end(ext + 1));
        return fail("unknown extension ?<" + ext_text, ext - 1);
      }
      case '(':
        return unsupported("conditional group (?(...)...)", start);
      case '>':
        return unsupported("atomic group (?>...)", start);
      default: {
        // Flag letters, including 'a' and 'L' (which parse_flags refuses), and "-" start inline
        // flags.
        if (inline_flag(c) != 0 || c == '-') {
          // parse_flags either opens a scoped group, applies global flags
          // (returning with `pos_` past ")"), or fails.
          return parse_flags(start, c);
        }
        std::string ext_text = source(ext, token_end(ext));
        return fail("unknown extension ?" + ext_text, ext - 1);
      }
    }
  } else {
    // A plain "(" captures and takes the next group number.
    ++groups_;
  }
  prefix_only_ = false;
  // The frame keeps the flags from before the "(" so that they can be restored at ")".
  frames_.push_back(Frame{{}, {}, {}, saved, start,
                          plain_noncapturing ? GroupKind::kNonCapturing : GroupKind::kCapturing});
  return true;
}

// Reads flag letters, optionally "-" and more letters, then ")" or ":". "(?i)" sets global flags,
// while "(?i:...)", "(?-i:...)" and "(?i-m:...)" open a scoped group.
bool Parser::parse_flags(size_t start, uint32_t first) {
  Flags add = 0;
  Flags del = 0;
  uint32_t c = first;
  // The letters to turn on.
  while (inline_flag(c) != 0) {
    if (c == 'L') return fail("bad inline flags: cannot use 'L' flag with a str pattern", pos_);
    if (c == 'a') return unsupported("ASCII-only matching (?a)", start);
    add |= inline_flag(c);
    if (at_end()) return fail("missing -, : or )", pos_);
    c = next();
  }
  if (c == ')') {
    // Global flags: Python accepts them only before anything else.
    if (!prefix_only_) return fail("global flags not at the start of the expression", start);
    flags_ |= add;
    // Added to every open frame's saved flags too, so no later ")" takes them back. Global flags
    // do not clear prefix_only_, so "(?i)(?m)" is accepted.
    for (Frame& frame : frames_) frame.saved_flags |= add;
    return true;
  }
  if (c == '-') {
    if (at_end()) return fail("missing flag", pos_);
    size_t flag_pos = pos_;
    c = next();
    if (inline_flag(c) == 0) {
      return fail(c < 0x80 && is_ascii_letter(c) ? "unknown flag" : "missing flag", flag_pos);
    }
    while (inline_flag(c) != 0) {
      // ASCII, UNICODE and LOCALE cannot be turned off in a scoped group.
      if (c == 'a' || c == 'u' || c == 'L') {
        return fail("bad inline flags: cannot turn off flags 'a', 'u' and 'L'", pos_);
      }
      del |= inline_flag(c);
      if (at_end()) return fail("missing :", pos_);
      flag_pos = pos_;
      c = next();
    }
    if (c != ':') {
      return fail(c < 0x80 && is_ascii_letter(c) ? "unknown flag" : "missing :", flag_pos);
    }
    // A flag both added and removed, as in "(?i-i:x)", is refused.
    if (add & del) return fail("bad inline flags: flag turned on and off", flag_pos);
  } else if (c != ':') {
    return fail(c < 0x80 && is_ascii_letter(c) ? "unknown flag" : "missing -, : or )",
                pos_ - 1);
  }
  // The scoped frame saves flags_ before the change, so its ")" restores them.
  frames_.push_back(Frame{{}, {}, {}, flags_, start, GroupKind::kScoped});
  flags_ = (flags_ | add) & ~del;
  prefix_only_ = false;
  return true;
}

}  // namespace

bool parse_pattern(std::string_view pattern, Flags flags, Ast* out, std::string* error) {
  // Each call uses a new Parser, so no state carries over from one pattern to the next.
  Parser parser(pattern, flags);
  return parser.run(out, error);
}

}  // namespace kestrune::regex
