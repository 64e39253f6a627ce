// Union, intersection and complement of descriptors (see
// component_algebra.h).
#include "descr/component_algebra.h"

#include "descr/atoms.h"
#include "descr/class_part.h"
#include "descr/operation_budget.h"

namespace kestrune::descr {

namespace {

using Lines = std::vector<Line>;

// The complement of one line within its kind: its atom's complement (any
// class) or its class part's complement (any atom).
std::optional<Lines> complement_line(const Line& line, size_t c) {
  // Each atom of the complement is paired with the trivial class part: a value whose atom lies
  // outside the line's atom is outside the line whatever its classes. A failed atom complement
  // fails the whole line.
  std::optional<std::vector<Atom>> atoms = atom_complement(line.atom, c);
  if (!atoms) return std::nullopt;
  Lines out;
  for (Atom& atom : *atoms) out.push_back(Line{std::move(atom), trivial_class_part()});
  // A trivial class part admits every class, so its complement adds no line. Otherwise the values
  // of any atom that miss the class part are added too. For example, (int in [0, 5], requires C)
  // becomes (int outside [0, 5], any class) or (any int, not C).
  if (!is_trivial(line.classes)) {
    std::optional<ClassPart> classes = complement_class_part(line.classes);
    if (!classes) return std::nullopt;
    if (!classes->empty()) out.push_back(Line{full_atom(c), std::move(*classes)});
  }
  return out;
}

// Every pair of lines met, in order; evidently empty meets dropped.
std::optional<Lines> meet_all(const Lines& a, const Lines& b) {
  Lines out;
  for (const Line& x : a) {
    for (const Line& y : b) {
      bool empty = false;
      // A failed meet (such as mismatched atom variants) fails the whole product. Lines flagged
      // empty are skipped before the cap check, so they never count toward kMaxLines.
      std::optional<Line> met = meet_lines(x, y, &empty);
      if (!met) return std::nullopt;
      if (empty) continue;
      // The product can reach |a|·|b| lines. For example, 30 by 30 lines could give 900, so the
      // operation fails as soon as the 513th kept line would be added.
      if (out.size() >= kMaxLines) return std::nullopt;
      out.push_back(std::move(*met));
    }
  }
  return out;
}

// a minus the union of b.
std::optional<Lines> subtract(Lines a, const Lines& b, size_t c) {
  // a minus (b1 or b2) is (a minus b1) minus b2, and each step meets a with one line's complement.
  // Once a is empty it stays empty, so the loop stops early.
  for (const Line& line : b) {
    if (a.empty()) break;
    std::optional<Lines> rest = complement_line(line, c);
    if (!rest) return std::nullopt;
    std::optional<Lines> left = meet_all(a, *rest);
    if (!left) return std::nullopt;
    a = std::move(*left);
  }
  return a;
}

// Exceeding the cap fails the operation rather than truncating the list.
std::optional<Lines> concat(const Lines& a, const Lines& b) {
  if (a.size() + b.size() > kMaxLines) return std::nullopt;
  Lines out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

std::optional<Component> unite_components(const Component& a, const Component& b, size_t c) {
  std::optional<Lines> lines;
  // A or B concatenates the lines. not-A or not-B is not-(A and B), so the lines are met and the
  // result stays negated. not-A or B is not-(A minus B).
  if (!a.negated && !b.negated) {
    lines = concat(a.lines, b.lines);
  } else if (a.negated && b.negated) {
    lines = meet_all(a.lines, b.lines);
  } else if (a.negated) {
    lines = subtract(a.lines, b.lines, c);  // not-(A minus B)
  } else {
    // A or not-B is not-(B minus A).
    lines = subtract(b.lines, a.lines, c);
  }
  if (!lines) return std::nullopt;
  // The result is negated whenever either operand is.
  return Component{std::move(*lines), a.negated || b.negated};
}

std::optional<Component> intersect_components(const Component& a, const Component& b, size_t c) {
  std::optional<Lines> lines;
  if (!a.negated && !b.negated) {
    lines = meet_all(a.lines, b.lines);
  } else if (a.negated && b.negated) {
    lines = concat(a.lines, b.lines);
  } else if (a.negated) {
    lines = subtract(b.lines, a.lines, c);
  } else {
    lines = subtract(a.lines, b.lines, c);
  }
  if (!lines) return std::nullopt;
  // The result is negated only when both operands are.
  return Component{std::move(*lines), a.negated && b.negated};
}

}  // namespace

// Fails only through atom_meet. An evidently empty line is still returned, with the flag set;
// `empty` must point to a bool.
std::optional<Line> meet_lines(const Line& a, const Line& b, bool* empty) {
  std::optional<Atom> atom = atom_meet(a.atom, b.atom);
  if (!atom) return std::nullopt;
  ClassPart classes = meet_class_parts(a.classes, b.classes);
  *empty = classes.empty() || atom_surely_empty(*atom);
  return Line{std::move(*atom), std::move(classes)};
}

std::optional<Descriptor> unite(const Descriptor& a, const Descriptor& b) {
  // One unit is taken per whole-descriptor operation, before any component is touched.
  if (!OperationBudget::take()) return std::nullopt;
  Descriptor out;
  // A value belongs only to its own kind's component, so components combine independently; `c`
  // supplies the kind's full atom for complements.
  for (size_t c = 0; c < kComponents; ++c) {
    std::optional<Component> u = unite_components(a.components[c], b.components[c], c);
    if (!u) return std::nullopt;
    out.components[c] = std::move(*u);
  }
  return out;
}

std::optional<Descriptor> intersect(const Descriptor& a, const Descriptor& b) {
  if (!OperationBudget::take()) return std::nullopt;
  Descriptor out;
  for (size_t c = 0; c < kComponents; ++c) {
    std::optional<Component> m = intersect_components(a.components[c], b.components[c], c);
    if (!m) return std::nullopt;
    out.components[c] = std::move(*m);
  }
  return out;
}

Descriptor complement(const Descriptor& a) {
  Descriptor out = a;
  // Flipping every negation is exact and cannot fail, and the lines stay as they are. For example,
  // nothing (no lines, not negated) becomes anything (no lines, negated).
  for (Component& component : out.components) component.negated = !component.negated;
  return out;
}

std::optional<std::vector<Line>> positive_lines(const Component& component, size_t c) {
  if (!component.negated) return component.lines;
  // A negated component with no lines yields {full_line(c)}.
  return subtract(Lines{full_line(c)}, component.lines, c);
}

bool surely_nothing(const Descriptor& d) {
  for (const Component& component : d.components) {
    // A negated component may hold values even with no lines, and lines that are present are not
    // decided here, so false means not known empty.
    if (component.negated || !component.lines.empty()) return false;
  }
  return true;
}

}  // namespace kestrune::descr
