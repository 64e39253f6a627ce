// Boolean membership for the oracle.
#include "oracle/member.h"

#include "check/walk.h"
#include "oracle/fatal_sink.h"

namespace kestrune::py {

// A stopped walk did not finish, so its boolean proves neither membership nor its absence; the
// answer is then Unknown, and any pending exception has already been dropped above.
ir::Tri oracle_is_member(const ir::Schema& schema, const ir::Node& node, PyObject* value) {
  WalkState state;
  state.schema = &schema;
  state.precompute = nullptr;
  state.root = value;
  Context context = boolean_context(&state);
  bool member = check(node, value, context);
  bool stopped = state.stop;
  state.restore_fatal();
  drop_host_error();
  if (stopped) return ir::Tri::Unknown;
  return member ? ir::Tri::Yes : ir::Tri::No;
}

}  // namespace kestrune::py
