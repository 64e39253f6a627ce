// Boolean membership for the oracle.
#include "oracle/member.h"

#include "check/walk.h"

namespace kestrune::py {

ir::Tri oracle_is_member(const ir::Schema& schema, const ir::Node& node, PyObject* value) {
  WalkState state;
  state.schema = &schema;
  state.precompute = nullptr;
  state.root = value;
  Context context = boolean_context(&state);
  bool member = check(node, value, context);
  bool stopped = state.stop;
  PyErr_Clear();
  if (stopped) return ir::Tri::Unknown;
  return member ? ir::Tri::Yes : ir::Tri::No;
}

}  // namespace kestrune::py
