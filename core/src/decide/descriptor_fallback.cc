// Descriptors are not built yet: nothing is decided here.
#include "decide/descriptor_fallback.h"

namespace kestrune::decide {

Verdict descriptor_emptiness(const ir::Node&, DecisionContext&) { return Verdict::Undecided; }

Verdict descriptor_inclusion(const ir::Node&, const ir::Node&, DecisionContext&) {
  return Verdict::Undecided;
}

}  // namespace kestrune::decide
