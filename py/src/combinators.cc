// The combinators: `union`, `intersection`, `complement`, `recursive`.
//
// Each reads its arguments into one builder, combines the roots with the
// normal-form constructors, finalises and wraps the result, which keeps the
// call as its origin (origin.h); `recursive` hands its builder to the
// fixpoint (read/recursion.h).

#include "combinators.h"

#include <optional>
#include <vector>

#include "binding/args.h"
#include "binding/boundary.h"
#include "binding/release.h"
#include "binding/ref.h"
#include "read/read_spec.h"
#include "read/recursion.h"
#include "ir/finalise.h"
#include "ir/lattice.h"
#include "origin.h"
#include "validator.h"

namespace kestrune::py {
namespace {

// Chooses whether fold combines the roots with a join (union) or a meet (intersection).
enum class Fold { Join, Meet };

// Shared body of union and intersection. Every operand is read into one builder so that all roots
// share its definitions. The roots are then combined in one step, and the result is wrapped with
// the call's operands as its origin.
PyObject* fold(PyObject* module, const char* display, Fold kind, PyObject* const* args,
               Py_ssize_t nargs, PyObject* kwnames) {
  drain_pending_releases();
  ArgSpec spec{display};
  spec.var_positional = true;
  // No parsed array is needed because the operands are read straight from args.
  if (!parse_args(spec, args, nargs, kwnames, nullptr)) return nullptr;
  ir::SchemaBuilder builder;
  std::vector<ir::Node> roots;
  roots.reserve(static_cast<size_t>(nargs));
  for (Py_ssize_t i = 0; i < nargs; ++i) {
    std::optional<ir::Node> root = read_spec(args[i], builder);
    // If any operand cannot be read, the whole call fails, and the roots read so far are dropped
    // along with the builder.
    if (!root) return nullptr;
    roots.push_back(std::move(*root));
  }
  // With no operands, the docstrings below give the results: the join of none is nothing and the
  // meet of none is anything.
  ir::Node root = kind == Fold::Join ? ir::join(std::move(roots), builder.definitions())
                                     : ir::meet(std::move(roots), builder.definitions());
  // The origin records the caller's original objects, not the read nodes. PyTuple_SET_ITEM steals
  // a reference, so each argument is given a new one first.
  Ref operands = Ref::steal(PyTuple_New(nargs));
  if (!operands) return nullptr;
  for (Py_ssize_t i = 0; i < nargs; ++i) PyTuple_SET_ITEM(operands.get(), i, Py_NewRef(args[i]));
  // The origin name is the bare function name, unlike the display string "union()" used for
  // argument errors.
  return with_origin_named(finish_validator(std::move(builder), std::move(root)), module,
                           kind == Fold::Join ? "union" : "intersection", operands.get());
}

PyObject* union_function(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return fold(module, "union()", Fold::Join, args, nargs, kwnames);
}

PyObject* intersection_function(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return fold(module, "intersection()", Fold::Meet, args, nargs, kwnames);
}

PyObject* complement_function(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  drain_pending_releases();
  static const char* const names[] = {"schema"};
  static const ArgSpec spec{"complement()", names, 1, 1, 1};
  PyObject* parsed[1];
  if (!parse_args(spec, args, nargs, kwnames, parsed)) return nullptr;
  ir::SchemaBuilder builder;
  std::optional<ir::Node> root = read_spec(parsed[0], builder);
  if (!root) return nullptr;
  // PyTuple_Pack takes its own reference to the schema argument, so the tuple can outlive this
  // call.
  Ref operands = Ref::steal(PyTuple_Pack(1, parsed[0]));
  if (!operands) return nullptr;
  // The single root is negated before finishing, so the builder's definitions are shared with the
  // complemented root.
  return with_origin_named(finish_validator(std::move(builder), ir::complement(std::move(*root))),
                           module, "complement", operands.get());
}

PyObject* recursive_function(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  drain_pending_releases();
  static const char* const names[] = {"builder"};
  static const ArgSpec spec{"recursive()", names, 1, 1, 1};
  PyObject* parsed[1];
  if (!parse_args(spec, args, nargs, kwnames, parsed)) return nullptr;
  // The origin tuple is built before the fixpoint runs. If this allocation fails, the user's
  // builder callable is never invoked.
  Ref operands = Ref::steal(PyTuple_Pack(1, parsed[0]));
  if (!operands) return nullptr;
  // Unlike the other combinators, no builder is made here: recursive_fixpoint receives the
  // callable itself and does all of the reading.
  return with_origin_named(recursive_fixpoint(parsed[0]), module, "recursive", operands.get());
}

// Each entry is wrapped by at_boundary and exposed with the fastcall-with-keywords signature that
// the functions above take. Each docstring begins with a signature line followed by "--" and a
// blank line, which CPython reads as the text signature. The null entry ends the table, after the
// four entries counted by kCombinatorCount.
PyMethodDef definitions[] = {
    {"union", as_method(at_boundary<union_function>), METH_FASTCALL | METH_KEYWORDS,
     "union(*schemas)\n--\n\n"
     "The union of the given schemas: a value in at least one of their sets.\n\n"
     "With no argument this is the empty union, nothing. Raises NotImplementedError for a form "
     "with no set (a set or tuple literal, or a typing construct that is not a type) and "
     "ValueError when the result crosses a size bound (depth, definitions or nodes)."},
    {"intersection", as_method(at_boundary<intersection_function>), METH_FASTCALL | METH_KEYWORDS,
     "intersection(*schemas)\n--\n\n"
     "The intersection of the given schemas: a value in every one of their sets.\n\n"
     "With no argument this is the empty intersection, anything. Raises NotImplementedError "
     "for a form with no set and ValueError when the result crosses a size bound."},
    {"complement", as_method(at_boundary<complement_function>), METH_FASTCALL | METH_KEYWORDS,
     "complement(schema, /)\n--\n\n"
     "Every value not in the schema's set.\n\n"
     "Membership is decided by the inner schema: a value whose comparison raises an ordinary "
     "exception while the inner schema is checked counts as a non-member of the inner, hence a "
     "member of the complement, so a filter complement(P) over values whose methods can raise "
     "should be intersected with a positive type. Raises NotImplementedError for a form with no "
     "set and ValueError when the result crosses a size bound."},
    {"recursive", as_method(at_boundary<recursive_function>), METH_FASTCALL | METH_KEYWORDS,
     "recursive(builder, /)\n--\n\n"
     "Build a recursive schema as a checked fixpoint.\n\n"
     "builder receives a placeholder validator standing for the schema being defined and "
     "returns its body; the self-reference becomes a back edge. A body whose recursive "
     "reference is not under a structural constructor is rejected. Raises TypeError if builder "
     "is not callable, NotImplementedError for a form with no set, and ValueError for a "
     "non-contractive body or a crossed size bound."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Returns the static, sentinel-terminated table itself, which lives for the whole program and is
// never freed.
PyMethodDef* combinator_definitions() { return definitions; }

}  // namespace kestrune::py
