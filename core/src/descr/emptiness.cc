// Emptiness of lines, components and descriptors (see emptiness.h).
#include "descr/emptiness.h"

#include "descr/atoms.h"
#include "descr/class_part.h"
#include "descr/component_algebra.h"

namespace kestrune::descr {

using decide::Verdict;

Verdict line_verdict(const Line& line, size_t c) {
  // An empty class part settles the line before its atom is looked at. An empty atom settles it
  // next. Otherwise an undecided class part keeps the line undecided, and a refuted one defers to
  // the atom.
  Verdict classes = class_part_verdict(line.classes, c);
  if (classes == Verdict::Proved) return Verdict::Proved;
  Verdict atom = atom_verdict(line.atom);
  if (atom == Verdict::Proved) return Verdict::Proved;
  if (classes == Verdict::Undecided) return Verdict::Undecided;
  return atom;
}

Verdict component_verdict(const Component& component, size_t c) {
  // Every value of the kind belongs, so the component is inhabited without resolving any lines. A
  // failure of positive_lines (budget or line cap) gives Undecided.
  if (component.negated && component.lines.empty()) return Verdict::Refuted;
  std::optional<std::vector<Line>> lines = positive_lines(component, c);
  if (!lines) return Verdict::Undecided;
  Verdict out = Verdict::Proved;
  for (const Line& line : *lines) {
    Verdict v = line_verdict(line, c);
    // The first inhabited line refutes emptiness at once; Undecided is returned only when no line
    // is refuted.
    if (v == Verdict::Refuted) return v;
    if (v == Verdict::Undecided) out = v;
  }
  return out;
}

Verdict components_verdict(const Descriptor& d, uint32_t mask) {
  Verdict out = Verdict::Proved;
  for (size_t c = 0; c < kComponents; ++c) {
    if ((mask & (1u << c)) == 0) continue;
    Verdict v = component_verdict(d.components[c], c);
    if (v == Verdict::Refuted) return v;
    if (v == Verdict::Undecided) out = v;
  }
  return out;
}

// The low twelve bits are set, selecting every component.
Verdict descriptor_verdict(const Descriptor& d) { return components_verdict(d, (1u << kComponents) - 1); }

}  // namespace kestrune::descr
