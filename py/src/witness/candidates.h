// Candidate values for a counterexample: values built from a schema's
// terms that are likely members of one schema and not of another.
//
// Nothing here is trusted: a candidate is only a guess (a term's plainest
// member, a field left out, a length past the other schema's bound, a point
// or a string of one set outside the other's), and the caller keeps a
// candidate only after the membership tests of both schemas agree. The
// search is bounded by a step count and a cap on the candidates, and it
// never raises: a value that cannot be built is skipped. An exception from
// user code (an enumeration's metaclass, a membership test of a part) is
// dropped, a fatal one kept in the query's sink (oracle/fatal_sink.h); one
// from building a value (memory) is left set for the caller to drop.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "binding/ref.h"
#include "ir/node.h"
#include "ir/oracle.h"
#include "ir/schema.h"

namespace kestrune::py {

struct WitnessSearch {
  static constexpr uint32_t kSteps = 2000;
  static constexpr size_t kCandidates = 64;
  static constexpr uint32_t kDepth = 24;

  const ir::Schema& schema;  // its pool and definitions serve both terms
  ir::Oracle& oracle;
  uint32_t steps = kSteps;
  // The pairs of definitions (kNoDefinition for a side that is not a
  // reference) being unfolded: a pair met again inside itself is not
  // searched again, since a value found there is found sooner outside.
  static constexpr uint64_t kNoDefinition = UINT64_MAX;
  std::vector<std::pair<uint64_t, uint64_t>> unfolding;
};

// A value likely to be a member of `node`; empty when none is known.
Ref some_member(const ir::Node& node, WitnessSearch& search, uint32_t depth = 0);

// Values likely to be members of `s` outside `t`, most specific first.
std::vector<Ref> candidates_outside(const ir::Node& s, const ir::Node& t, WitnessSearch& search,
                                    uint32_t depth = 0);

}  // namespace kestrune::py
