// ByteDfa language operations (see dfa_ops.h). Products explore the pairs
// of states reachable from (0, 0) over the common refinement of both byte
// class maps; length languages are built directly as counters, the
// code-point ones over a UTF-8 decoding automaton.
#include "regex/dfa_ops.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "regex/determinize.h"
#include "regex/minimize.h"
#include "regex/parser.h"
#include "regex/program.h"

namespace kestrune::regex {
namespace {

DfaResult too_large() { return DfaResult{DfaStatus::kTooLarge, nullptr, ""}; }

// Minimization runs before the size check, so the limit applies to the minimized table.
DfaResult finish(const RawDfa& raw) {
  ByteDfaRef dfa = minimize(raw);
  if (dfa->table_bytes() > kMaxDfaBytes) return too_large();
  return DfaResult{DfaStatus::kOk, std::move(dfa), ""};
}

// A state costs a four-byte target per class plus one accept byte; for example 10 states over 3
// classes cost 10*13 = 130 bytes.
size_t table_cost(uint64_t states, uint64_t classes) { return states * (classes * 4 + 1); }

// The UTF-8 decoder: classes of lead and continuation bytes, and the
// partial-sequence states (0: between code points).
enum Utf8Class : uint8_t {
  // Continuation bytes are split at 0x90 and 0xA0 because the lead bytes 0xE0, 0xED, 0xF0 and 0xF4
  // restrict their second byte to part of 0x80-0xBF; 0xC0, 0xC1 and 0xF5-0xFF fall in kNever.
  kAscii, kCont80, kCont90, kContA0, kLead2, kLeadE0, kLead3, kLeadED, kLead3b, kLeadF0,
  kLead4, kLeadF4, kNever, kUtf8Classes
};
// Partial states run from 0 to 7, so 8 is the first value outside them.
constexpr uint32_t kUtf8Dead = 8;

Utf8Class utf8_class(uint32_t byte) {
  if (byte < 0x80) return kAscii;
  if (byte < 0x90) return kCont80;
  if (byte < 0xA0) return kCont90;
  if (byte < 0xC0) return kContA0;
  if (byte < 0xC2) return kNever;
  if (byte < 0xE0) return kLead2;
  if (byte == 0xE0) return kLeadE0;
  if (byte < 0xED) return kLead3;
  if (byte == 0xED) return kLeadED;
  if (byte < 0xF0) return kLead3b;
  if (byte == 0xF0) return kLeadF0;
  if (byte < 0xF4) return kLead4;
  if (byte == 0xF4) return kLeadF4;
  return kNever;
}

// The next partial state (kUtf8Dead when malformed); 0 means a code point
// was completed.
// With `surrogates`, a lead byte 0xED also takes 0xA0-0xBF: the three-byte
// form of a lone surrogate (U+D800-U+DFFF), which a Python str may hold.
uint32_t utf8_step(uint32_t state, Utf8Class c, bool surrogates = false) {
  // States 1-3 wait for one, two or three more continuation bytes; states 4-7 follow 0xE0, 0xED,
  // 0xF0 and 0xF4, whose next byte is narrowed. For example E0 A5 80 goes 0, 4, 1, 0.
  bool cont = c == kCont80 || c == kCont90 || c == kContA0;
  switch (state) {
    case 0:
      switch (c) {
        case kAscii: return 0;
        case kLead2: return 1;
        case kLead3: case kLead3b: return 2;
        case kLead4: return 3;
        case kLeadE0: return 4;
        case kLeadED: return 5;
        case kLeadF0: return 6;
        case kLeadF4: return 7;
        default: return kUtf8Dead;
      }
    case 1: return cont ? 0 : kUtf8Dead;
    case 2: return cont ? 1 : kUtf8Dead;
    case 3: return cont ? 2 : kUtf8Dead;
    case 4: return c == kContA0 ? 1 : kUtf8Dead;
    case 5: return c == kCont80 || c == kCont90 || (surrogates && c == kContA0) ? 1 : kUtf8Dead;
    case 6: return c == kCont90 || c == kContA0 ? 2 : kUtf8Dead;
    case 7: return c == kCont80 ? 2 : kUtf8Dead;
    default: return kUtf8Dead;
  }
}

// Class ids equal the Utf8Class values, so a class_count of kUtf8Classes covers every byte.
std::array<uint16_t, 256> utf8_byte_classes() {
  std::array<uint16_t, 256> classes{};
  for (uint32_t b = 0; b < 256; ++b) classes[b] = utf8_class(b);
  return classes;
}

enum class ProductKind { kUnion, kIntersection };

DfaResult product(const ByteDfa& a, const ByteDfa& b, ProductKind kind) {
  // Common refinement of the class maps.
  RawDfa raw;
  std::unordered_map<uint32_t, uint16_t> pair_class;
  std::vector<std::pair<uint32_t, uint32_t>> class_parts;
  for (int byte = 0; byte < 256; ++byte) {
    // Both class ids are packed into one key, and each distinct pair becomes one refined class, so
    // all bytes in a refined class move both automata the same way.
    uint32_t key = (static_cast<uint32_t>(a.byte_classes()[byte]) << 16) | b.byte_classes()[byte];
    auto [it, inserted] = pair_class.emplace(key, static_cast<uint16_t>(class_parts.size()));
    if (inserted) class_parts.emplace_back(a.byte_classes()[byte], b.byte_classes()[byte]);
    raw.byte_classes[byte] = it->second;
  }
  const uint32_t k = static_cast<uint32_t>(class_parts.size());
  raw.class_count = k;
  std::unordered_map<uint64_t, uint32_t> ids;
  std::vector<std::pair<uint32_t, uint32_t>> states;
  // Ids follow discovery order, so the first interned pair, (0,0), is state 0, the start.
  // Acceptance is the OR (union) or AND (intersection) of the two components.
  auto intern = [&](uint32_t x, uint32_t y) -> uint32_t {
    uint64_t key = (static_cast<uint64_t>(x) << 32) | y;
    auto [it, inserted] = ids.emplace(key, static_cast<uint32_t>(states.size()));
    if (inserted) {
      states.emplace_back(x, y);
      bool ax = a.accepts(x), by = b.accepts(y);
      raw.accept.push_back(kind == ProductKind::kUnion ? (ax || by) : (ax && by));
    }
    return it->second;
  };
  intern(0, 0);
  // states grows while it is scanned, acting as a worklist; transitions are appended in state
  // order, so the row of state s starts at s*k.
  for (size_t s = 0; s < states.size(); ++s) {
    // Working memory: the table so far plus the pair index.
    if (table_cost(states.size(), k) + states.size() * 48 > kMaxDfaBytes) return too_large();
    auto [x, y] = states[s];
    for (uint32_t c = 0; c < k; ++c) {
      uint32_t nx = a.transitions()[static_cast<size_t>(x) * a.class_count() + class_parts[c].first];
      uint32_t ny = b.transitions()[static_cast<size_t>(y) * b.class_count() + class_parts[c].second];
      uint32_t id = intern(nx, ny);
      raw.transitions.push_back(id);
    }
  }
  return finish(raw);
}

}  // namespace

// A parse error reports kInvalidPattern with its message; a compile failure reports kTooLarge with
// its message; a determinize failure reports kTooLarge with an empty message.
DfaResult compile_dfa(std::string_view pattern, Flags flags) {
  Ast ast;
  std::string error;
  if (!parse_pattern(pattern, flags, &ast, &error)) {
    return DfaResult{DfaStatus::kInvalidPattern, nullptr, std::move(error)};
  }
  Program program;
  if (!compile_program(ast, &program, &error)) {
    return DfaResult{DfaStatus::kTooLarge, nullptr, std::move(error)};
  }
  RawDfa raw;
  if (!determinize(program, kMaxDfaBytes, &raw)) return too_large();
  return finish(raw);
}

DfaResult literal_dfa(std::string_view bytes) {
  // One class per distinct byte of the literal, one for all other bytes.
  RawDfa raw;
  std::array<bool, 256> used{};
  for (char ch : bytes) used[static_cast<uint8_t>(ch)] = true;
  uint16_t next_class = 1;
  for (int b = 0; b < 256; ++b) raw.byte_classes[b] = used[b] ? next_class++ : 0;
  raw.class_count = next_class;
  // States 0..n walk the literal, state n accepts and n+1 is dead. For example "ab" gives states
  // 0-3 with 2 accepting; any other byte, or a byte after "ab", leads to 3.
  const uint64_t n = bytes.size();
  if (table_cost(n + 2, raw.class_count) > kMaxDfaBytes) return too_large();
  const uint32_t dead = static_cast<uint32_t>(n + 1);
  raw.transitions.assign((n + 2) * raw.class_count, dead);
  raw.accept.assign(n + 2, 0);
  raw.accept[n] = 1;
  for (uint64_t i = 0; i < n; ++i) {
    raw.transitions[i * raw.class_count + raw.byte_classes[static_cast<uint8_t>(bytes[i])]] =
        static_cast<uint32_t>(i + 1);
  }
  return finish(raw);
}

DfaResult length_dfa(LengthUnit unit, bool at_least, uint64_t n) {
  RawDfa raw;
  if (unit == LengthUnit::kBytes) {
    // Counter states 0..n (saturating at n for "at least"), plus a dead
    // state past n for "at most".
    raw.class_count = 1;
    // Rejecting n at or above kMaxDfaBytes also keeps the uint32_t state arithmetic below from
    // overflowing. For example, at most 2 gives states 0-3, where 3 loops to itself and does not
    // accept; at least 2 gives states 0-2, where 2 loops and accepts.
    if (n >= kMaxDfaBytes || table_cost(n + 2, 1) > kMaxDfaBytes) return too_large();
    const uint32_t count = static_cast<uint32_t>(n) + (at_least ? 1 : 2);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t next = at_least ? std::min<uint32_t>(i + 1, static_cast<uint32_t>(n))
                               : std::min<uint32_t>(i + 1, count - 1);
      raw.transitions.push_back(next);
      raw.accept.push_back(at_least ? i >= n : i <= n);
    }
    return finish(raw);
  }
  // Code points: (completed code points, partial UTF-8 state), the count
  // saturating at n ("at least") or going dead past n ("at most").
  const bool surrogates = unit == LengthUnit::kStrCodePoints;
  raw.byte_classes = utf8_byte_classes();
  raw.class_count = kUtf8Classes;
  if (n >= kMaxDfaBytes / 8 || table_cost((n + 2) * 8, kUtf8Classes) > kMaxDfaBytes) {
    return too_large();
  }
  // The state id is count*8+part, and dead, one past the last id, is every default target; for n=1
  // the ids are 0-15 and dead is 16.
  const uint32_t counts = static_cast<uint32_t>(n) + 1;
  const uint32_t dead = counts * 8;
  raw.transitions.assign(static_cast<size_t>(dead + 1) * kUtf8Classes, dead);
  raw.accept.assign(dead + 1, 0);
  for (uint32_t count = 0; count < counts; ++count) {
    for (uint32_t part = 0; part < 8; ++part) {
      uint32_t id = count * 8 + part;
      // Only states between code points can accept, so a truncated sequence never counts toward a
      // length.
      raw.accept[id] = part == 0 && (at_least ? count >= n : count <= n);
      for (uint32_t c = 0; c < kUtf8Classes; ++c) {
        uint32_t next = utf8_step(part, static_cast<Utf8Class>(c), surrogates);
        if (next == kUtf8Dead) continue;
        uint32_t next_count = count;
        // Completing a code point raises the count. For example, under "at most 1", state 8 (count
        // 1, part 0) reading ASCII would reach count 2, so its transition stays dead.
        if (next == 0) {
          next_count = count + 1;
          if (next_count > n) {
            if (!at_least) continue;  // past the maximum: dead
            next_count = static_cast<uint32_t>(n);
          }
        }
        raw.transitions[static_cast<size_t>(id) * kUtf8Classes + c] = next_count * 8 + next;
      }
    }
  }
  return finish(raw);
}

DfaResult union_dfa(const ByteDfa& a, const ByteDfa& b) {
  return product(a, b, ProductKind::kUnion);
}

DfaResult intersect_dfa(const ByteDfa& a, const ByteDfa& b) {
  return product(a, b, ProductKind::kIntersection);
}

// Only the accept flags change; the class map and transition table are passed through as they are.
ByteDfaRef complement_dfa(const ByteDfa& a) {
  // Flipping accept flags keeps the automaton complete, minimal and in
  // canonical numbering.
  std::vector<uint8_t> accept = a.accept();
  for (uint8_t& f : accept) f = f ? 0 : 1;
  return std::make_shared<const ByteDfa>(a.byte_classes(), a.class_count(), a.transitions(),
                                         std::move(accept));
}

// Breadth-first search from state 0 returns false at the first reachable accepting state; it
// returns true only when no accepting state is reachable.
bool is_empty(const ByteDfa& a) {
  std::vector<uint8_t> seen(a.state_count(), 0);
  std::vector<uint32_t> queue{0};
  seen[0] = 1;
  for (size_t i = 0; i < queue.size(); ++i) {
    uint32_t s = queue[i];
    if (a.accepts(s)) return false;
    for (uint32_t c = 0; c < a.class_count(); ++c) {
      uint32_t t = a.transitions()[static_cast<size_t>(s) * a.class_count() + c];
      if (!seen[t]) {
        seen[t] = 1;
        queue.push_back(t);
      }
    }
  }
  return true;
}

// A single class and a single accepting state that loops to itself accept every byte string,
// including the empty one; the function-local static is built once.
const ByteDfaRef& all_bytes_dfa() {
  static const ByteDfaRef dfa = std::make_shared<const ByteDfa>(
      std::array<uint16_t, 256>{}, 1, std::vector<uint32_t>{0}, std::vector<uint8_t>{1});
  return dfa;
}

namespace {

// Partial states 0-7 plus a self-looping dead state 8 accept exactly the strings made of complete
// sequences; minimize then merges equivalent states.
ByteDfaRef code_point_strings(bool surrogates) {
  RawDfa raw;
  raw.byte_classes = utf8_byte_classes();
  raw.class_count = kUtf8Classes;
  for (uint32_t part = 0; part <= kUtf8Dead; ++part) {
    raw.accept.push_back(part == 0);
    for (uint32_t c = 0; c < kUtf8Classes; ++c) {
      raw.transitions.push_back(
          part == kUtf8Dead ? kUtf8Dead : utf8_step(part, static_cast<Utf8Class>(c), surrogates));
    }
  }
  return minimize(raw);
}

}  // namespace

// Allows the three-byte forms of lone surrogates after 0xED.
const ByteDfaRef& all_str_dfa() {
  static const ByteDfaRef dfa = code_point_strings(true);
  return dfa;
}

// Rejects surrogate forms, so 0xED takes only 0x80-0x9F next.
const ByteDfaRef& all_utf8_dfa() {
  static const ByteDfaRef dfa = code_point_strings(false);
  return dfa;
}

}  // namespace kestrune::regex
