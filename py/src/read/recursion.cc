// The fixpoint behind recursive(...): `recursive_fixpoint`.
//
// The placeholder's id is active on this thread exactly while the user's
// builder runs, so validators the builder makes from the placeholder
// finalise, and the same construction after the call (or on another thread)
// is refused as an unresolved placeholder.

#include "read/recursion.h"

#include <optional>
#include <variant>
#include <vector>

#include "binding/args.h"
#include "binding/boundary.h"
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

// The placeholders a recursive group's builder drew: their ids, active on
// this thread until the builder returns. Owned by the capsule behind the
// drawing function, which the builder may keep past the call.
struct GroupDraws {
  std::vector<uint64_t> ids;
  unsigned long thread = PyThread_get_thread_ident();  // whose active stack holds them
  bool open = true;
};

constexpr const char* kGroupCapsule = "kestrune.recursive_group";

GroupDraws* draws_of(PyObject* capsule) {
  return static_cast<GroupDraws*>(PyCapsule_GetPointer(capsule, kGroupCapsule));
}

PyObject* draw_placeholder(PyObject* capsule, PyObject*) {
  GroupDraws* draws = draws_of(capsule);
  if (draws == nullptr) return nullptr;
  if (!draws->open || draws->thread != PyThread_get_thread_ident()) {
    PyErr_SetString(PyExc_ValueError,
                    "a recursive group's placeholders are drawn while its builder runs, on its "
                    "thread");
    return nullptr;
  }
  // A group past the bound on definitions is refused before its bodies are read.
  if (draws->ids.size() >= ir::kMaxDefinitions) {
    raise_build_error(ir::too_many_definitions(draws->ids.size() + 1));
    return nullptr;
  }
  const uint64_t id = ir::next_placeholder_id();
  ir::Schema schema;
  schema.root = ir::Node::placeholder(id);
  PyObject* placeholder = new_validator(std::move(schema));
  if (placeholder == nullptr) return nullptr;
  ir::push_active_placeholder(id);
  draws->ids.push_back(id);
  return placeholder;
}

PyMethodDef draw_placeholder_def = {"placeholder", at_boundary<draw_placeholder>,
                                    METH_NOARGS,
                                    "placeholder()\n--\n\nA placeholder for one more schema "
                                    "of the group."};

// Closes the drawing for its scope's end: the ids leave the active stack.
class OpenDraws {
 public:
  explicit OpenDraws(GroupDraws* draws) : draws_(draws) {}
  ~OpenDraws() {
    draws_->open = false;
    for (auto it = draws_->ids.rbegin(); it != draws_->ids.rend(); ++it) {
      ir::pop_active_placeholder(*it);
    }
  }
  OpenDraws(const OpenDraws&) = delete;
  OpenDraws& operator=(const OpenDraws&) = delete;

 private:
  GroupDraws* draws_;
};

PyObject* recursive_group(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const char* const names[] = {"builder"};
  static const ArgSpec spec{"_recursive_group()", names, 1, 1, 1};
  PyObject* parsed[1];
  if (!parse_args(spec, args, nargs, kwnames, parsed)) return nullptr;

  auto* owned = new GroupDraws();
  Ref capsule = Ref::steal(PyCapsule_New(owned, kGroupCapsule, [](PyObject* c) {
    delete static_cast<GroupDraws*>(PyCapsule_GetPointer(c, kGroupCapsule));
  }));
  if (!capsule) {
    delete owned;
    return nullptr;
  }
  GroupDraws* draws = draws_of(capsule.get());
  Ref bodies;
  {
    OpenDraws open(draws);
    Ref draw = Ref::steal(PyCFunction_New(&draw_placeholder_def, capsule.get()));
    if (!draw) return nullptr;
    bodies = Ref::steal(PyObject_CallOneArg(parsed[0], draw.get()));
  }
  if (!bodies) return nullptr;
  Ref items = Ref::steal(PySequence_Tuple(bodies.get()));
  if (!items) return nullptr;
  const size_t count = draws->ids.size();
  if (static_cast<size_t>(PyTuple_GET_SIZE(items.get())) != count) {
    PyErr_Format(PyExc_ValueError,
                 "a recursive group's builder returns one body per placeholder it drew: it drew "
                 "%zu and returned %zd",
                 count, PyTuple_GET_SIZE(items.get()));
    return nullptr;
  }

  ir::SchemaBuilder schema_builder;
  std::vector<ir::Node> roots;
  for (size_t k = 0; k < count; ++k) {
    std::optional<ir::Node> root = read_spec(PyTuple_GET_ITEM(items.get(), k), schema_builder);
    if (!root) return nullptr;
    roots.push_back(std::move(*root));
  }
  auto closed = ir::close_fixpoints(schema_builder, std::move(roots), draws->ids,
                                    ir::kRecursiveNotContractive);
  if (auto* error = std::get_if<ir::BuildError>(&closed)) {
    raise_build_error(*error);
    return nullptr;
  }
  auto schemas =
      ir::finalise_each(std::move(schema_builder), std::get<std::vector<ir::Node>>(closed));
  if (auto* error = std::get_if<ir::BuildError>(&schemas)) {
    raise_build_error(*error);
    return nullptr;
  }
  Ref result = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(count)));
  if (!result) return nullptr;
  auto& finished = std::get<std::vector<ir::Schema>>(schemas);
  for (size_t k = 0; k < count; ++k) {
    PyObject* validator = new_validator(std::move(finished[k]));
    if (validator == nullptr) return nullptr;
    PyTuple_SET_ITEM(result.get(), static_cast<Py_ssize_t>(k), validator);
  }
  return result.release();
}

PyMethodDef recursive_group_def = {
    "_recursive_group", as_method(at_boundary<recursive_group>), METH_FASTCALL | METH_KEYWORDS,
    "_recursive_group(builder, /)\n--\n\n"
    "Schemas that name one another, tied at once. builder(placeholder) draws a placeholder "
    "validator per schema of the group by calling placeholder(), and returns the body of each, "
    "in the order drawn; the result is a tuple of their validators, sharing one definition per "
    "body."};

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

PyMethodDef* recursive_group_definition() { return &recursive_group_def; }

}  // namespace kestrune::py
