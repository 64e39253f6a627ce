// The fixpoint behind recursive(...): `recursive_fixpoint`.
//
// The placeholder's id is active on this thread exactly while the user's
// builder runs, so validators the builder makes from the placeholder
// finalise, and the same construction after the call (or on another thread)
// is refused as an unresolved placeholder.

#include "read/recursion.h"

#include <optional>
#include <variant>

#include "binding/ref.h"
#include "build_error.h"
#include "ir/finalise.h"
#include "ir/recursion.h"
#include "read/read_spec.h"
#include "validator.h"

namespace kestrune::py {
namespace {

// Keeps an id on the thread's active-placeholder stack for its scope.
class ActivePlaceholder {
 public:
  explicit ActivePlaceholder(uint64_t id) : id_(id) { ir::push_active_placeholder(id_); }
  ~ActivePlaceholder() { ir::pop_active_placeholder(id_); }
  ActivePlaceholder(const ActivePlaceholder&) = delete;
  ActivePlaceholder& operator=(const ActivePlaceholder&) = delete;

 private:
  uint64_t id_;
};

// Calls the builder with a fresh placeholder validator; the placeholder is
// released and the id popped before returning, whatever the call did.
Ref call_builder(PyObject* builder, uint64_t id) {
  ir::Schema schema;
  schema.root = ir::Node::placeholder(id);
  Ref placeholder = Ref::steal(new_validator(std::move(schema)));
  if (!placeholder) return {};
  ActivePlaceholder active(id);
  Ref body = Ref::steal(PyObject_CallOneArg(builder, placeholder.get()));
  placeholder.reset();
  return body;
}

}  // namespace

PyObject* recursive_fixpoint(PyObject* builder) {
  const uint64_t id = ir::next_placeholder_id();
  Ref body = call_builder(builder, id);
  if (!body) return nullptr;

  ir::SchemaBuilder schema_builder;
  std::optional<ir::Node> root = read_spec(body.get(), schema_builder);
  if (!root) return nullptr;
  std::variant<ir::Node, ir::BuildError> closed = ir::close_fixpoint(
      schema_builder, std::move(*root), id, ir::kRecursiveNotContractive);
  if (auto* error = std::get_if<ir::BuildError>(&closed)) {
    raise_build_error(*error);
    return nullptr;
  }
  return finish_validator(std::move(schema_builder), std::move(std::get<ir::Node>(closed)));
}

}  // namespace kestrune::py
