/*
 * Finds one concrete value in a scalar component of a descriptor. `scalar_member` turns the
 * component into positive lines (or its full atom when it is negated with no lines) and skips
 * every line that requires or excludes classes. It then returns the value of the first remaining
 * line whose atom yields one through `atom_member`. `decimal_text` prints an `Int128` in decimal
 * without ever negating the most negative value.
 */
#include "descr/scalar_member.h"

#include <algorithm>

#include "descr/component_algebra.h"
#include "regex/shortest_member.h"

namespace kestrune::descr {

namespace {

// Reads a value straight from one atom. An empty presence, bool mask, int set, float set or
// language yields nothing. `Unrestricted` yields the default-initialised `ScalarMember` for c, so
// the value is false, 0, 0.0 or an empty string.
std::optional<ScalarMember> atom_member(const Atom& atom, size_t c) {
  ScalarMember out;
  out.component = c;
  if (const auto* presence = std::get_if<Presence>(&atom)) {
    if (!presence->present) return std::nullopt;
    return out;
  }
  if (const auto* mask = std::get_if<BoolMask>(&atom)) {
    // Bit 1 admits false and bit 2 admits true, as the bool literal translation sets them.
    if ((mask->mask & 3) == 0) return std::nullopt;
    // False is preferred whenever it is admitted: mask 3 gives false, and mask 2 gives true.
    out.boolean = (mask->mask & 1) == 0;
    return out;
  }
  if (const auto* ints = std::get_if<IntSet>(&atom)) {
    std::optional<Int128> v = ints->some_member();
    if (!v) return std::nullopt;
    out.integer = *v;
    return out;
  }
  if (const auto* floats = std::get_if<FloatSet>(&atom)) {
    std::optional<double> v = floats->some_member();
    if (!v) return std::nullopt;
    out.floating = *v;
    return out;
  }
  if (const auto* language = std::get_if<Language>(&atom)) {
    // A language without an automaton has no member to offer.
    if (!language->dfa) return std::nullopt;
    std::optional<std::string> s = regex::shortest_member(*language->dfa);
    if (!s) return std::nullopt;
    out.bytes = std::move(*s);
    return out;
  }
  if (std::holds_alternative<Unrestricted>(atom)) {
    // Every value of the kind: the plainest one.
    return c <= component::kBytes ? std::optional<ScalarMember>(out) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ScalarMember> scalar_member(const Descriptor& d, size_t c) {
  if (c > component::kBytes) return std::nullopt;
  const Component& component = d.components[c];
  // A negated component with no lines is read as every value of the kind, so its full atom
  // answers.
  if (component.negated && component.lines.empty()) return atom_member(full_atom(c), c);
  // Fails when the negation cannot be resolved into positive lines, and then no member is
  // reported.
  std::optional<std::vector<Line>> lines = positive_lines(component, c);
  if (!lines) return std::nullopt;
  for (const Line& line : *lines) {
    // A line with class requirements could hold only subclass instances, which a plain built-in
    // value would not match.
    if (!is_trivial(line.classes)) continue;
    if (std::optional<ScalarMember> m = atom_member(line.atom, c)) return m;
  }
  return std::nullopt;
}

std::string decimal_text(Int128 v) {
  if (v == 0) return "0";
  bool negative = v < 0;
  std::string out;
  // Digit by digit from the magnitude's negation, which cannot overflow.
  Int128 rest = negative ? v : -v;
  while (rest != 0) {
    out.push_back(static_cast<char>('0' - static_cast<int>(rest % 10)));
    rest /= 10;
  }
  if (negative) out.push_back('-');
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace kestrune::descr
