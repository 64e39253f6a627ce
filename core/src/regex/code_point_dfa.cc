// Building the code-point automaton of a byte automaton:
// `CodePointDfa::build` (matching is in regex/code_point_match.cc).
//
// Between characters the byte automaton can only be in some of its states
// (boundary_states); those are the code-point automaton's states. A
// character's effect is where its UTF-8 bytes take each of them. Effects
// are interned, so equal effects get one number, and a character's class is
// the number of its effect. They are found by following UTF-8's structure
// instead of encoding all 1 114 112 code points: a block of 256 code points
// above U+00FF is four prefixes (every byte but the last; the lead byte
// alone for two-byte characters), each followed by the 64 continuation
// bytes, so a block is known from the effects of its four prefixes and is
// built once per distinct four. Each prefix's effect comes from its
// parent's by one memoised step.
#include "regex/code_point_dfa.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>

namespace kestrune::regex {
namespace {

// Where UTF-8 text can be after a byte: 0 between characters; 1 to 7
// inside one (how many continuation bytes remain and what they may be); -1
// when the byte cannot come there.
int next_position(int position, uint8_t byte) {
  const bool tail = byte >= 0x80 && byte < 0xC0;
  switch (position) {
    case 0:
      if (byte < 0x80) return 0;
      if (byte >= 0xC2 && byte < 0xE0) return 1;
      if (byte == 0xE0) return 2;
      if (byte == 0xED) return 4;
      if (byte >= 0xE1 && byte < 0xF0) return 3;
      if (byte == 0xF0) return 5;
      if (byte >= 0xF1 && byte < 0xF4) return 6;
      if (byte == 0xF4) return 7;
      return -1;
    case 1: return tail ? 0 : -1;
    case 2: return byte >= 0xA0 && byte < 0xC0 ? 1 : -1;
    case 3: return tail ? 1 : -1;
    case 4: return byte >= 0x80 && byte < 0xA0 ? 1 : -1;
    case 5: return byte >= 0x90 && byte < 0xC0 ? 3 : -1;
    case 6: return tail ? 3 : -1;
    case 7: return byte >= 0x80 && byte < 0x90 ? 3 : -1;
    default: return -1;
  }
}

// The states the automaton can be in between characters of text read from
// `start`, in the order found, and the dead state.
std::vector<uint32_t> boundary_states(const ByteDfa& dfa, uint32_t start, uint32_t dead) {
  constexpr int kPositions = 8;
  std::vector<uint8_t> seen(static_cast<size_t>(dfa.state_count()) * kPositions, 0);
  std::vector<std::pair<uint32_t, int>> work{{start, 0}};
  std::vector<uint32_t> out;
  seen[static_cast<size_t>(start) * kPositions] = 1;
  while (!work.empty()) {
    const auto [s, position] = work.back();
    work.pop_back();
    if (position == 0) out.push_back(s);
    for (int b = 0; b < 256; ++b) {
      const int after = next_position(position, static_cast<uint8_t>(b));
      if (after < 0) continue;
      const uint32_t t = dfa.next(s, static_cast<uint8_t>(b));
      uint8_t& mark = seen[static_cast<size_t>(t) * kPositions + after];
      if (!mark) {
        mark = 1;
        work.emplace_back(t, after);
      }
    }
  }
  if (std::find(out.begin(), out.end(), dead) == out.end()) out.push_back(dead);
  return out;
}

// Effects of byte strings on the boundary states, interned, with a memo of
// one-byte steps.
class Effects {
 public:
  Effects(const ByteDfa& dfa, const std::vector<uint32_t>& domain, uint32_t dead, size_t budget)
      : dfa_(dfa), n_(static_cast<uint32_t>(domain.size())), budget_(budget) {
    intern(domain);
    dead_ = intern(std::vector<uint32_t>(n_, dead));
  }

  static constexpr uint32_t kIdentity = 0;
  static constexpr uint32_t kTooLarge = UINT32_MAX;

  uint32_t dead() const { return dead_; }
  uint32_t count() const { return static_cast<uint32_t>(values_.size() / n_); }
  // Where each boundary state goes, by its place in the domain.
  const uint32_t* value(uint32_t f) const { return values_.data() + static_cast<size_t>(f) * n_; }

  // The effect of `f` followed by `byte`, or kTooLarge past the budget.
  uint32_t step(uint32_t f, uint8_t byte) {
    if (f == kTooLarge) return kTooLarge;
    const size_t key = static_cast<size_t>(f) * dfa_.class_count() + dfa_.byte_classes()[byte];
    if (steps_[key] != kNone) return steps_[key];
    std::vector<uint32_t> after(n_);
    const uint32_t* before = value(f);
    for (uint32_t s = 0; s < n_; ++s) after[s] = dfa_.next(before[s], byte);
    const uint32_t g = intern(after);
    steps_[key] = g;  // intern() may have grown steps_, key is still in range
    return g;
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  uint32_t intern(const std::vector<uint32_t>& effect) {
    std::string key(reinterpret_cast<const char*>(effect.data()), effect.size() * sizeof(uint32_t));
    auto found = ids_.find(key);
    if (found != ids_.end()) return found->second;
    if ((values_.size() + n_) * sizeof(uint32_t) * 3 > budget_) return kTooLarge;
    const uint32_t id = count();
    values_.insert(values_.end(), effect.begin(), effect.end());
    steps_.resize(values_.size() / n_ * dfa_.class_count(), kNone);
    ids_.emplace(std::move(key), id);
    return id;
  }

  const ByteDfa& dfa_;
  const uint32_t n_;
  const size_t budget_;
  uint32_t dead_ = 0;
  std::vector<uint32_t> values_;  // n_ states per effect
  std::vector<uint32_t> steps_;   // effect * byte class count + class
  std::unordered_map<std::string, uint32_t> ids_;
};

}  // namespace

std::unique_ptr<const CodePointDfa> CodePointDfa::build(const ByteDfa& dfa, uint32_t start, uint32_t dead,
                                                         size_t budget) {
  if (dead == UINT32_MAX) return nullptr;
  // Only states between characters get rows; a character's effect maps
  // them to each other.
  const std::vector<uint32_t> domain = boundary_states(dfa, start, dead);
  const uint32_t n = static_cast<uint32_t>(domain.size());
  std::vector<uint32_t> place(dfa.state_count(), kNone);
  for (uint32_t i = 0; i < n; ++i) place[domain[i]] = i;
  Effects effects(dfa, domain, dead, budget);

  auto out = std::unique_ptr<CodePointDfa>(new CodePointDfa);
  std::vector<uint32_t> class_of_effect;  // by effect, kNone until used
  std::vector<uint32_t> effect_of_class;
  bool too_large = false;
  auto class_of = [&](uint32_t effect) -> uint16_t {
    if (effect == Effects::kTooLarge) {
      too_large = true;
      return 0;
    }
    if (class_of_effect.size() <= effect) class_of_effect.resize(effect + 1, kNone);
    if (class_of_effect[effect] == kNone) {
      if (effect_of_class.size() > UINT16_MAX) {
        too_large = true;
        return 0;
      }
      class_of_effect[effect] = static_cast<uint32_t>(effect_of_class.size());
      effect_of_class.push_back(effect);
    }
    return static_cast<uint16_t>(class_of_effect[effect]);
  };

  // U+0000-U+00FF: ASCII bytes, then two-byte characters led by 0xC2, 0xC3.
  out->blocks_.resize(256);
  for (uint32_t c = 0; c < 0x80; ++c) out->blocks_[c] = class_of(effects.step(Effects::kIdentity, c));
  for (uint32_t c = 0x80; c < 0x100; ++c) {
    out->blocks_[c] = class_of(effects.step(effects.step(Effects::kIdentity, 0xC0 | (c >> 6)), 0x80 | (c & 0x3F)));
  }
  out->index_.assign(kBlocks + 1, 0);
  // Four prefix effects -> offset; neighbouring blocks are often equal.
  std::unordered_map<uint64_t, std::vector<std::pair<std::array<uint32_t, 4>, uint32_t>>> known;
  std::array<uint32_t, 4> last_prefixes{kNone, kNone, kNone, kNone};
  uint32_t last_offset = 0;
  auto block_of = [&](const std::array<uint32_t, 4>& prefixes) -> uint32_t {
    if (prefixes == last_prefixes) return last_offset;
    uint64_t hash = 0;
    for (uint32_t prefix : prefixes) hash = (hash ^ prefix) * 0x100000001B3u;
    auto& bucket = known[hash];
    for (const auto& [key, offset] : bucket) {
      if (key == prefixes) {
        last_prefixes = prefixes;
        return last_offset = offset;
      }
    }
    const uint32_t offset = static_cast<uint32_t>(out->blocks_.size());
    for (uint32_t prefix : prefixes) {
      for (uint32_t last = 0x80; last < 0xC0; ++last) out->blocks_.push_back(class_of(effects.step(prefix, last)));
    }
    bucket.emplace_back(prefixes, offset);
    last_prefixes = prefixes;
    return last_offset = offset;
  };
  for (uint32_t block = 1; block <= kBlocks && !too_large; ++block) {
    std::array<uint32_t, 4> prefixes;
    for (uint32_t q = 0; q < 4; ++q) {
      const uint32_t high = block * 4 + q;  // the code point without its last six bits
      uint32_t prefix;
      if (block == kBlocks || (block >= 0xD8 && block < 0xE0)) {
        prefix = effects.dead();  // past U+10FFFF, or a surrogate
      } else if (block < 8) {
        prefix = effects.step(Effects::kIdentity, 0xC0 | high);
      } else if (block < 0x100) {
        prefix = effects.step(effects.step(Effects::kIdentity, 0xE0 | (high >> 6)), 0x80 | (high & 0x3F));
      } else {
        prefix = effects.step(effects.step(effects.step(Effects::kIdentity, 0xF0 | (high >> 12)),
                                           0x80 | ((high >> 6) & 0x3F)),
                              0x80 | (high & 0x3F));
      }
      prefixes[q] = prefix;
    }
    if (std::find(prefixes.begin(), prefixes.end(), Effects::kTooLarge) != prefixes.end()) {
      too_large = true;
      break;
    }
    out->index_[block] = block_of(prefixes);
  }
  const uint32_t k = static_cast<uint32_t>(effect_of_class.size());
  const bool plane = k <= 256;
  const size_t bytes = out->blocks_.size() * sizeof(uint16_t) + out->index_.size() * sizeof(uint32_t) +
                       static_cast<size_t>(n) * k * sizeof(uint32_t) + (plane ? 0x10000 : 0);
  if (too_large || bytes > budget) return nullptr;
  // When the table stays small, each row also has entries for every pair
  // of classes (first * class count + second), ahead of its single ones.
  const size_t pair_bytes = static_cast<size_t>(n) * k * k * sizeof(uint32_t);
  out->pairs_ = plane && pair_bytes <= kCodePointPairBytes && bytes + pair_bytes <= budget;
  if (plane) {
    out->plane_.resize(0x10000);
    for (uint32_t c = 0; c < 0x10000; ++c) {
      out->plane_[c] = static_cast<uint8_t>(out->blocks_[out->index_[c >> 8] + (c & 0xFF)]);
    }
  }

  out->class_count_ = k;
  // States are numbered by their place in the domain from here on.
  std::vector<uint32_t> moves(static_cast<size_t>(n) * k);
  for (uint32_t c = 0; c < k; ++c) {
    const uint32_t* effect = effects.value(effect_of_class[c]);
    for (uint32_t s = 0; s < n; ++s) moves[static_cast<size_t>(s) * k + c] = place[effect[s]];
  }
  out->single_offset_ = out->pairs_ ? k * k : 0;
  const uint32_t stride = out->single_offset_ + k;
  out->stride_ = stride;
  const uint32_t dead_place = place[dead];
  out->start_ = place[start] * stride;
  out->dead_ = dead_place * stride;
  out->next_.resize(static_cast<size_t>(n) * stride);
  for (uint32_t s = 0; s < n; ++s) {
    uint32_t* row = out->next_.data() + static_cast<size_t>(s) * stride;
    const uint32_t* to = moves.data() + static_cast<size_t>(s) * k;
    for (uint32_t c = 0; c < k; ++c) row[out->single_offset_ + c] = to[c] * stride;
    if (!out->pairs_) continue;
    for (uint32_t c1 = 0; c1 < k; ++c1) {
      for (uint32_t c2 = 0; c2 < k; ++c2) row[c1 * k + c2] = moves[static_cast<size_t>(to[c1]) * k + c2] * stride;
    }
  }
  out->accept_.resize(n);
  for (uint32_t s = 0; s < n; ++s) out->accept_[s] = dfa.accept()[domain[s]];
  // Synchronising classes: every live state moves to one state on them, or
  // to the dead state.
  out->sync_.assign(k, kNone);
  for (uint32_t c = 0; c < k; ++c) {
    uint32_t to = kNone;
    bool one = true;
    for (uint32_t s = 0; s < n && one; ++s) {
      const uint32_t t = moves[static_cast<size_t>(s) * k + c];
      if (s == dead_place || t == dead_place) continue;
      one = to == kNone || to == t;
      to = t;
    }
    if (one && to != kNone) out->sync_[c] = to * stride;
  }
  // Guesses start from states that some character keeps where they are.
  for (uint32_t s = 0; s < n && out->guesses_.size() < 4; ++s) {
    if (s == dead_place) continue;
    for (uint32_t c = 0; c < k; ++c) {
      if (moves[static_cast<size_t>(s) * k + c] == s) {
        out->guesses_.push_back(s * stride);
        break;
      }
    }
  }
  return out;
}

size_t CodePointDfa::memory_bytes() const {
  return sizeof(CodePointDfa) + index_.size() * sizeof(uint32_t) + blocks_.size() * sizeof(uint16_t) + plane_.size() +
         next_.size() * sizeof(uint32_t) + accept_.size() + sync_.size() * sizeof(uint32_t) +
         guesses_.size() * sizeof(uint32_t);
}

}  // namespace kestrune::regex
