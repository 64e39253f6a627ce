// One-step unfolding of recursive references with a polarity:
// `resolve_reference`.
//
// While translating, a `BackEdge(d)` met on a path that has not unfolded
// yet reads as the body of definition d (and the path's allowance is spent);
// a further back edge, one to a missing definition, and every `Placeholder`
// read as `Anything` in positive polarity (the descriptor over-approximates)
// and as `Nothing` in negative polarity (it under-approximates). Without
// definitions nothing is unfolded and references make the translation fail.
#pragma once

#include <vector>

#include "descr/translate.h"
#include "ir/node.h"
#include "ir/schema.h"

namespace kestrune::descr {

struct UnfoldPath {
  bool spent = false;
};

// The node to translate in place of `node` (itself when it is no reference),
// or null when the translation must fail. `path` is updated for the walk
// below; `approximate` is set when a reference was replaced by a bound.
const ir::Node* resolve_reference(const ir::Node& node,
                                  const std::vector<ir::Definition>& definitions,
                                  Polarity polarity, UnfoldPath& path, bool& approximate);

}  // namespace kestrune::descr
