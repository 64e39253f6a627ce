// Type aliases: `read_type_alias`.
//
// Each thread keeps a stack of the aliases being read, innermost last. An
// alias met again while its own value is being read is a self-reference
// (directly or through other aliases) and reads as a placeholder; when the
// outermost read of that alias ends, the placeholder is tied into a back
// edge to one new definition. An alias never re-entered creates no
// definition, and a group of mutually recursive aliases becomes the one
// definition of the alias that was re-entered.

#include <optional>
#include <variant>
#include <vector>

#include "binding/ref.h"
#include "build_error.h"
#include "ir/finalise.h"
#include "ir/recursion.h"
#include "read/alias.h"
#include "read/read_spec.h"
#include "read/shared_parts.h"

namespace kestrune::py {
namespace {

struct AliasFrame {
  PyObject* alias;  // borrowed: the reader's caller holds it for the read
  uint64_t placeholder_id;
  bool used;
};

thread_local std::vector<AliasFrame> t_alias_stack;

// Pushes a frame for its scope; the frame is found again by position, since
// nested reads may grow the stack.
class AliasFrameScope {
 public:
  AliasFrameScope(PyObject* alias, uint64_t id) : position_(t_alias_stack.size()) {
    t_alias_stack.push_back(AliasFrame{alias, id, false});
  }
  ~AliasFrameScope() { t_alias_stack.resize(position_); }
  AliasFrameScope(const AliasFrameScope&) = delete;
  AliasFrameScope& operator=(const AliasFrameScope&) = delete;

  bool used() const { return t_alias_stack[position_].used; }

 private:
  size_t position_;
};

}  // namespace

std::optional<ir::Node> read_type_alias(PyObject* alias, ir::SchemaBuilder& builder) {
  for (AliasFrame& frame : t_alias_stack) {
    if (frame.alias == alias) {
      frame.used = true;
      note_placeholder_issued();
      return ir::Node::placeholder(frame.placeholder_id);
    }
  }
  const uint64_t id = ir::next_placeholder_id();
  std::optional<ir::Node> node;
  bool used = false;
  {
    AliasFrameScope scope(alias, id);
    Ref value = Ref::steal(PyObject_GetAttrString(alias, "__value__"));
    if (!value) return std::nullopt;
    node = read_spec(value.get(), builder);
    if (!node) return std::nullopt;
    used = scope.used();
  }
  if (!used) return node;
  std::variant<ir::Node, ir::BuildError> closed =
      ir::close_fixpoint(builder, std::move(*node), id, ir::kAliasNotContractive);
  if (auto* error = std::get_if<ir::BuildError>(&closed)) {
    raise_build_error(*error);
    return std::nullopt;
  }
  note_placeholder_closed(builder, id, std::get<ir::Node>(closed).definition());
  return std::move(std::get<ir::Node>(closed));
}

}  // namespace kestrune::py
