// Case mappings and class sets over the generated Unicode tables. The
// per-code-point views (`simple_lower`, `simple_upper`) search the run
// tables; the set-wide operations walk the list of code points a mapping
// changes (about 1,500), built once on first use.
#include "regex/unicode.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "regex/unicode_tables.h"
#include "regex/utf8.h"

namespace kestrune::regex {
namespace {

using tables::CaseRun;

// upper_bound finds the first run starting above c, and stepping back gives the only run that
// could hold it; for a run lo 100, hi 110, stride 2, delta 1, c 104 maps to 105, while 105 maps to
// itself because (105 - 100) % 2 is 1.
uint32_t map_by_runs(const CaseRun* runs, size_t n, uint32_t c) {
  const CaseRun* end = runs + n;
  const CaseRun* it =
      std::upper_bound(runs, end, c, [](uint32_t v, const CaseRun& r) { return v < r.lo; });
  // c lies below every run, so it is unchanged.
  if (it == runs) return c;
  --it;
  if (c > it->hi || (c - it->lo) % it->stride != 0) return c;
  // The sum is taken in int64 so that a negative delta subtracts instead of wrapping.
  return static_cast<uint32_t>(static_cast<int64_t>(c) + it->delta);
}

// Every (code point, mapped code point) pair a run table changes.
std::vector<std::pair<uint32_t, uint32_t>> expand_runs(const CaseRun* runs, size_t n) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (size_t i = 0; i < n; ++i) {
    for (uint32_t c = runs[i].lo; c <= runs[i].hi; c += runs[i].stride) {
      out.emplace_back(c, static_cast<uint32_t>(static_cast<int64_t>(c) + runs[i].delta));
    }
  }
  return out;
}

// The function-local static is built on the first call; C++ makes that initialization happen once
// even under concurrent calls.
const std::vector<std::pair<uint32_t, uint32_t>>& lower_pairs() {
  static const auto pairs = expand_runs(tables::kLower, tables::kLowerSize);
  return pairs;
}

const std::vector<std::pair<uint32_t, uint32_t>>& upper_pairs() {
  static const auto pairs = expand_runs(tables::kUpper, tables::kUpperSize);
  return pairs;
}

CodeSet from_table(const tables::CodeRange* ranges, size_t n) {
  CodeSet s;
  for (size_t i = 0; i < n; ++i) s.add(ranges[i].lo, ranges[i].hi);
  return s;
}

// { c : m(c) in s } for a mapping given by its changed pairs.
CodeSet preimage(const std::vector<std::pair<uint32_t, uint32_t>>& pairs, const CodeSet& s) {
  std::vector<CodeSet::Range> removed;
  std::vector<CodeSet::Range> added;
  // Pairs a mapping leaves unchanged need no work, since then m(c) = c and c keeps its membership
  // in s; only changed pairs can move c out of or into the preimage.
  for (const auto& [c, m] : pairs) {
    bool c_in = s.contains(c);
    bool m_in = s.contains(m);
    if (c_in && !m_in) removed.push_back({c, c});
    if (!c_in && m_in) added.push_back({c, c});
  }
  CodeSet out = s;
  // The removals are applied first and the additions after, through one complemented set and one
  // union.
  if (!removed.empty()) out = out.intersected(CodeSet::from_unsorted(std::move(removed)).negated());
  out.add_set(CodeSet::from_unsorted(std::move(added)));
  return out;
}

}  // namespace

uint32_t simple_lower(uint32_t c) { return map_by_runs(tables::kLower, tables::kLowerSize, c); }

uint32_t simple_upper(uint32_t c) { return map_by_runs(tables::kUpper, tables::kUpperSize, c); }

bool is_cased(uint32_t c) {
  static const CodeSet cased = from_table(tables::kCased, tables::kCasedSize);
  return cased.contains(c);
}

const CodeSet& digit_set() {
  static const CodeSet s = from_table(tables::kDigit, tables::kDigitSize);
  return s;
}

const CodeSet& word_set() {
  static const CodeSet s = from_table(tables::kWord, tables::kWordSize);
  return s;
}

const CodeSet& space_set() {
  static const CodeSet s = from_table(tables::kSpace, tables::kSpaceSize);
  return s;
}

// Each decoded code point is checked against the start set when it is first and against the
// continue set otherwise; an empty name or invalid UTF-8 gives false.
bool is_identifier(std::string_view name) {
  static const CodeSet start = from_table(tables::kIdentifierStart, tables::kIdentifierStartSize);
  static const CodeSet cont =
      from_table(tables::kIdentifierContinue, tables::kIdentifierContinueSize);
  if (name.empty()) return false;
  for (size_t pos = 0; pos < name.size();) {
    uint32_t c;
    size_t len = decode_utf8(name, pos, &c);
    if (len == 0 || !(pos == 0 ? start : cont).contains(c)) return false;
    pos += len;
  }
  return true;
}

// A member c that the mapping changes is replaced by its image m, while an unchanged member is its
// own image and stays.
CodeSet lower_image(const CodeSet& s) {
  std::vector<CodeSet::Range> removed;
  std::vector<CodeSet::Range> added;
  for (const auto& [c, m] : lower_pairs()) {
    if (s.contains(c)) {
      removed.push_back({c, c});
      added.push_back({m, m});
    }
  }
  // No member is changed, so the image is s itself.
  if (removed.empty()) return s;
  CodeSet out = s.intersected(CodeSet::from_unsorted(std::move(removed)).negated());
  // A changed code point that is itself the lowercase of another member stays.
  out.add_set(CodeSet::from_unsorted(std::move(added)));
  return out;
}

CodeSet lower_preimage(const CodeSet& s) { return preimage(lower_pairs(), s); }

CodeSet upper_preimage(const CodeSet& s) { return preimage(upper_pairs(), s); }

// Partners are collected and merged in one add_set; a partner added here is not looked up again
// within the same call.
void add_extra_cases(CodeSet& lowered) {
  std::vector<CodeSet::Range> extra;
  for (size_t i = 0; i < tables::kExtraCasesSize; ++i) {
    if (lowered.contains(tables::kExtraCases[i].from)) {
      extra.push_back({tables::kExtraCases[i].to, tables::kExtraCases[i].to});
    }
  }
  lowered.add_set(CodeSet::from_unsorted(std::move(extra)));
}

}  // namespace kestrune::regex
