// CodeSet: a set of Unicode code points kept as sorted, disjoint, non-adjacent
// inclusive ranges. Entry points: `CodeSet::add`, `add_set`, `negated`,
// `intersected`, `contains`.
//
// The parser builds one CodeSet per literal, class, escape or `.`; the
// compiler turns it into UTF-8 byte paths.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace kestrune::regex {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;

class CodeSet {
 public:
  struct Range {
    uint32_t lo;
    uint32_t hi;
    bool operator==(const Range&) const = default;
  };

  CodeSet() = default;
  static CodeSet single(uint32_t c) { return range(c, c); }
  static CodeSet range(uint32_t lo, uint32_t hi);
  static CodeSet all() { return range(0, kMaxCodePoint); }

  void add(uint32_t lo, uint32_t hi);
  void add(uint32_t c) { add(c, c); }
  void add_set(const CodeSet& other);
  CodeSet negated() const;
  CodeSet intersected(const CodeSet& other) const;
  bool contains(uint32_t c) const;
  bool empty() const { return ranges_.empty(); }
  const std::vector<Range>& ranges() const { return ranges_; }
  bool operator==(const CodeSet&) const = default;

  // Builds a set from unsorted, possibly overlapping ranges in one pass.
  static CodeSet from_unsorted(std::vector<Range> ranges);

 private:
  std::vector<Range> ranges_;
};

}  // namespace kestrune::regex
