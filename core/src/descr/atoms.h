// Atom operations of the component algebra: `atom_meet`, `atom_complement`,
// `atom_verdict`, `atom_surely_empty`.
//
// Atoms are combined only within one component, so both operands have the
// component's variant; a mismatch fails.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "descr/verdict.h"
#include "descr/descriptor.h"

namespace kestrune::descr {

std::optional<Atom> atom_meet(const Atom& a, const Atom& b);

// The complement within component `c`'s kind, as a union of atoms (empty:
// the atom held every value of the kind).
std::optional<std::vector<Atom>> atom_complement(const Atom& a, size_t c);

// Proved: empty; Refuted: inhabited.
decide::Verdict atom_verdict(const Atom& a);

// True when the atom is empty and saying so costs nothing (no nested
// descriptor is decided).
bool atom_surely_empty(const Atom& a);

}  // namespace kestrune::descr
