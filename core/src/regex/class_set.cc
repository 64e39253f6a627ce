// Character classes with Python's IGNORECASE semantics: `class_set`,
// `literal_set`, `category_set` (see class_set.h).
#include "regex/class_set.h"

#include <algorithm>

#include "regex/unicode.h"

namespace kestrune::regex {

// The one-letter prefix keeps kinds apart: literal 97 gives "l97", range 97 to 122 gives
// "r97-122", so equal keys mean equal members.
std::string ClassMember::key() const {
  switch (kind) {
    case Kind::kLiteral: return "l" + std::to_string(lo);
    case Kind::kRange: return "r" + std::to_string(lo) + "-" + std::to_string(hi);
    case Kind::kCategory: return "c" + std::to_string(static_cast<int>(category));
  }
  return "";
}

const CodeSet& category_set(Category category) {
  // Each negation is built once, on the first call, and lives for the whole program, so callers
  // may keep the returned reference.
  static const CodeSet not_digit = digit_set().negated();
  static const CodeSet not_space = space_set().negated();
  static const CodeSet not_word = word_set().negated();
  switch (category) {
    case Category::kDigit: return digit_set();
    case Category::kNotDigit: return not_digit;
    case Category::kSpace: return space_set();
    case Category::kNotSpace: return not_space;
    case Category::kWord: return word_set();
    case Category::kNotWord: return not_word;
  }
  return digit_set();
}

CodeSet literal_set(uint32_t c, bool ignore_case) {
  // Without IGNORECASE, or for an uncased character, the set is the character alone; otherwise the
  // lowered character and its extra case partners are widened by lower_preimage.
  if (!ignore_case || !is_cased(c)) return CodeSet::single(c);
  CodeSet lowered = CodeSet::single(simple_lower(c));
  add_extra_cases(lowered);
  return lower_preimage(lowered);
}

CodeSet class_set(const std::vector<ClassMember>& members, bool ignore_case) {
  CodeSet raw;         // the members as written
  CodeSet bmp;         // literal and range members within the BMP, to lowercase
  CodeSet tail;        // members compared as they are with the subject's lowercase
  CodeSet wide_ranges; // ranges reaching outside the BMP
  bool has_cased = false;
  // Built once on first use, so checking whether a BMP range holds a cased character is one
  // intersection rather than a scan per call.
  static const CodeSet cased_bmp = [] {
    CodeSet s;
    for (uint32_t c = 0; c < 0x10000; ++c) {
      if (is_cased(c)) s.add(c);
    }
    return s;
  }();
  for (const ClassMember& m : members) {
    switch (m.kind) {
      case ClassMember::Kind::kLiteral:
        raw.add(m.lo);
        if (m.lo < 0x10000) {
          bmp.add(m.lo);
          has_cased = has_cased || is_cased(m.lo);
        } else {
          // A literal outside the BMP always counts as cased and goes to tail.
          has_cased = true;
          tail.add(m.lo);
        }
        break;
      case ClassMember::Kind::kRange:
        raw.add(m.lo, m.hi);
        // Only the BMP part is lowercased: a range from 0xFF00 to 0x10100 puts 0xFF00 to 0xFFFF in
        // bmp and the whole range in wide_ranges.
        if (m.lo < 0x10000) bmp.add(m.lo, std::min<uint32_t>(m.hi, 0xFFFF));
        if (m.hi >= 0x10000) {
          has_cased = true;
          wide_ranges.add(m.lo, m.hi);
        } else if (!has_cased) {
          has_cased = !cased_bmp.intersected(CodeSet::range(m.lo, m.hi)).empty();
        }
        break;
      case ClassMember::Kind::kCategory:
        raw.add_set(category_set(m.category));
        tail.add_set(category_set(m.category));
        break;
    }
  }
  // With no cased member, IGNORECASE changes nothing, so raw is returned.
  if (!ignore_case || !has_cased) return raw;
  CodeSet lowered = lower_image(bmp);
  add_extra_cases(lowered);
  lowered.add_set(tail);
  lowered.add_set(wide_ranges);
  lowered.add_set(upper_preimage(wide_ranges));
  return lower_preimage(lowered);
}

}  // namespace kestrune::regex
