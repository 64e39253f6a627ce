// Matcher construction and the matching loop: `compile`,
// `compile_full_match`, `Matcher::full_match`.
#include "regex/matcher.h"

#include <memory>

#include "regex/ast.h"
#include "regex/determinize.h"
#include "regex/lazy_dfa.h"
#include "regex/minimize.h"
#include "regex/parser.h"

namespace kestrune::regex {

Matcher::Matcher(Program program, bool build_dfa) : program_(std::move(program)) {
  RawDfa raw;
  if (build_dfa && determinize(program_, kMatcherDfaBytes, &raw)) {
    build_tables(*minimize(raw));
    has_dfa_ = true;
    program_ = Program{};
  } else {
    lazy_classes_ = compute_byte_classes(program_);
  }
}

Matcher::~Matcher() { delete spare_.load(); }

void Matcher::build_tables(const ByteDfa& dfa) {
  const uint32_t n = dfa.state_count();
  const uint32_t k = dfa.class_count();
  for (int b = 0; b < 256; ++b) classes_[b] = static_cast<uint8_t>(dfa.byte_classes()[b]);
  // Order: plain states, then self-looping ones, then the dead state.
  auto next = [&](uint32_t s, uint32_t c) { return dfa.transitions()[static_cast<size_t>(s) * k + c]; };
  std::vector<uint8_t> kind(n, 0);  // 0 plain, 1 self-looping, 2 dead
  for (uint32_t s = 0; s < n; ++s) {
    uint32_t loops = 0;
    for (uint32_t c = 0; c < k; ++c) loops += next(s, c) == s;
    if (loops == k && !dfa.accepts(s)) {
      kind[s] = 2;
    } else if (loops > 0) {
      kind[s] = 1;
    }
  }
  std::vector<uint32_t> order;
  for (uint8_t group = 0; group < 3; ++group) {
    for (uint32_t s = 0; s < n; ++s) {
      if (kind[s] == group) order.push_back(s);
    }
  }
  pairs_ = static_cast<size_t>(n) * (k * k + k) * 4 <= kPairTableBytes;
  single_offset_ = pairs_ ? k * k : 0;
  stride_ = single_offset_ + k;
  for (int b = 0; b < 256; ++b) first_of_pair_[b] = static_cast<uint16_t>(classes_[b] * k);
  std::vector<uint32_t> id(n);
  for (uint32_t i = 0; i < n; ++i) id[order[i]] = i * stride_;
  table_.resize(static_cast<size_t>(n) * stride_);
  accept_.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t s = order[i];
    uint32_t* row = table_.data() + static_cast<size_t>(i) * stride_;
    accept_[i] = dfa.accepts(s);
    for (uint32_t c = 0; c < k; ++c) row[single_offset_ + c] = id[next(s, c)];
    if (pairs_) {
      for (uint32_t c1 = 0; c1 < k; ++c1) {
        for (uint32_t c2 = 0; c2 < k; ++c2) row[c1 * k + c2] = id[next(next(s, c1), c2)];
      }
    }
    uint32_t self = i * stride_;
    if (kind[s] == 1 && accel_from_ == UINT32_MAX) accel_from_ = self;
    if (kind[s] == 2) dead_ = self;
    if (kind[s] == 1) {
      stay_index_.resize(self - accel_from_ + 1);
      stay_index_[self - accel_from_] = static_cast<uint32_t>(stay_.size());
      for (int b = 0; b < 256; ++b) stay_.push_back(next(s, dfa.byte_classes()[b]) == s);
    }
  }
  if (accel_from_ == UINT32_MAX) accel_from_ = dead_;
  start_ = id[0];
}

bool Matcher::full_match(std::string_view utf8) const {
  if (!has_dfa_) {
    std::unique_ptr<LazyDfa> dfa(spare_.exchange(nullptr, std::memory_order_acquire));
    if (!dfa) dfa = std::make_unique<LazyDfa>(program_, lazy_classes_);
    bool matched = dfa->full_match(utf8);
    LazyDfa* expected = nullptr;
    if (spare_.compare_exchange_strong(expected, dfa.get(), std::memory_order_release)) {
      dfa.release();
    }
    return matched;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const uint8_t* const end = p + utf8.size();
  const uint32_t* const table = table_.data();
  const uint32_t* const single = table + single_offset_;
  const uint8_t* const classes = classes_.data();
  const uint32_t accel_from = accel_from_;
  uint32_t s = start_;
  while (p != end) {
    if (s >= accel_from) {
      if (s == dead_) return false;
      // Skip the bytes that keep the automaton in this state, then leave it.
      const uint8_t* stay = stay_.data() + stay_index_[s - accel_from];
      while (end - p >= 4 && (stay[p[0]] & stay[p[1]] & stay[p[2]] & stay[p[3]])) p += 4;
      while (p != end && stay[*p]) ++p;
      if (p == end) break;
      s = single[s + classes[*p++]];
      continue;
    }
    // Plain states, four bytes at a time; a flagged state met inside a
    // block of four is simply stepped through (acceleration only saves
    // time, and the dead state keeps its verdict).
    if (pairs_) {
      const uint16_t* const first = first_of_pair_.data();
      while (end - p >= 4 && s < accel_from) {
        s = table[s + first[p[0]] + classes[p[1]]];
        s = table[s + first[p[2]] + classes[p[3]]];
        p += 4;
      }
    } else {
      while (end - p >= 4 && s < accel_from) {
        s = single[s + classes[p[0]]];
        s = single[s + classes[p[1]]];
        s = single[s + classes[p[2]]];
        s = single[s + classes[p[3]]];
        p += 4;
      }
    }
    while (p != end && s < accel_from) s = single[s + classes[*p++]];
  }
  return accept_[s / stride_] != 0;
}

CompileResult compile(std::string_view pattern, Flags flags) {
  constexpr Flags kKnown = kIgnoreCase | kLocale | kMultiline | kDotAll | kUnicode | kVerbose | kAscii;
  if (flags & ~kKnown) return CompileError{"unsupported flags " + std::to_string(flags & ~kKnown)};
  Ast ast;
  std::string error;
  if (!parse_pattern(pattern, flags, &ast, &error)) return CompileError{std::move(error)};
  Program program;
  if (!compile_program(ast, &program, &error)) return CompileError{std::move(error)};
  return std::make_shared<const Matcher>(std::move(program), true);
}

CompileResult compile_full_match(std::string_view text) { return compile(text, 0); }

}  // namespace kestrune::regex
