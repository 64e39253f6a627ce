// The private function `_kestrune._pattern_tree(pattern, flags=0)`: the
// syntax tree our regex engine reads from a pattern, as plain Python data,
// for writers in Python that must spell the same language in another dialect
// (the JSON Schema export writes `pattern` keywords from it).
//
// The pattern is prepared exactly as a `Regex` marker prepares it (the same
// flags are refused, the same texts fail), so the tree is the one the
// validator matches with. Each node is a tuple whose first item is the kind:
//
//   ("empty",)                       the empty string
//   ("set", ((lo, hi), ...))         one code point of the sorted ranges
//   ("concat", (node, ...))          ("alt", (node, ...))
//   ("repeat", min, max, node)       max is None when unbounded
//   ("assert", name)                 "at_start", "line_start", "end_text",
//                                    "end_or_final_newline", "line_end"
//
// Case-insensitive matching is already resolved into the sets, and `\d`,
// `\w`, `\s` and `.` are the engine's own code-point sets, so a reader of the
// tree never needs the engine's Unicode tables. The sets may hold surrogate
// code points, which no string a value can hold contains.
//
// The tree is built bottom-up in node order (every node comes after its
// children), so a deeply nested pattern needs no recursion here.

#include "pattern_tree.h"

#include <string>
#include <vector>

#include "binding/args.h"
#include "binding/boundary.h"
#include "binding/ref.h"
#include "read/patterns.h"
#include "regex/parser.h"

namespace kestrune::py {
namespace {

using regex::AssertKind;
using regex::Ast;
using regex::AstKind;
using regex::AstNode;

const char* assertion_name(AssertKind kind) {
  switch (kind) {
    case AssertKind::kAtStart:
      return "at_start";
    case AssertKind::kLineStart:
      return "line_start";
    case AssertKind::kEndText:
      return "end_text";
    case AssertKind::kEndOrFinalNewline:
      return "end_or_final_newline";
    case AssertKind::kLineEnd:
      return "line_end";
  }
  return "unknown";
}

PyObject* ranges_tuple(const regex::CodeSet& set) {
  const auto& ranges = set.ranges();
  Ref out = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(ranges.size())));
  if (!out) return nullptr;
  for (size_t i = 0; i < ranges.size(); ++i) {
    PyObject* pair = Py_BuildValue("(II)", ranges[i].lo, ranges[i].hi);
    if (pair == nullptr) return nullptr;
    PyTuple_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), pair);
  }
  return out.release();
}

// The tuple of the already-built trees of `node`'s children.
PyObject* children_tuple(const Ast& ast, const AstNode& node, const std::vector<Ref>& built) {
  Ref out = Ref::steal(PyTuple_New(node.count));
  if (!out) return nullptr;
  for (uint32_t i = 0; i < node.count; ++i) {
    PyObject* child = built[ast.children[node.first + i]].get();
    PyTuple_SET_ITEM(out.get(), i, Py_NewRef(child));
  }
  return out.release();
}

PyObject* node_tree(const Ast& ast, const AstNode& node, const std::vector<Ref>& built) {
  switch (node.kind) {
    case AstKind::kEmpty:
      return Py_BuildValue("(s)", "empty");
    case AstKind::kSet: {
      Ref ranges = Ref::steal(ranges_tuple(ast.sets[node.first]));
      return ranges ? Py_BuildValue("(sO)", "set", ranges.get()) : nullptr;
    }
    case AstKind::kConcat:
    case AstKind::kAlt: {
      Ref children = Ref::steal(children_tuple(ast, node, built));
      if (!children) return nullptr;
      return Py_BuildValue("(sO)", node.kind == AstKind::kConcat ? "concat" : "alt",
                           children.get());
    }
    case AstKind::kRepeat: {
      Ref high = node.max == regex::kUnbounded ? Ref::borrow(Py_None)
                                              : Ref::steal(PyLong_FromUnsignedLong(node.max));
      if (!high) return nullptr;
      return Py_BuildValue("(sIOO)", "repeat", node.min, high.get(), built[node.first].get());
    }
    case AstKind::kAssert:
      return Py_BuildValue("(ss)", "assert", assertion_name(node.assertion));
  }
  PyErr_SetString(PyExc_SystemError, "_pattern_tree(): unknown syntax node");
  return nullptr;
}

PyObject* pattern_tree_function(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  static const char* const names[] = {"pattern", "flags"};
  static const ArgSpec spec{"_pattern_tree()", names, 2, 1, 1};
  PyObject* parsed[2] = {nullptr, nullptr};
  if (!parse_args(spec, args, nargs, kwnames, parsed)) return nullptr;
  if (!PyUnicode_Check(parsed[0])) {
    PyErr_Format(PyExc_TypeError, "_pattern_tree() argument 'pattern' must be str, not %s",
                 Py_TYPE(parsed[0])->tp_name);
    return nullptr;
  }
  if (parsed[1] != nullptr && !PyLong_Check(parsed[1])) {
    PyErr_Format(PyExc_TypeError, "_pattern_tree() argument 'flags' must be int, not %s",
                 Py_TYPE(parsed[1])->tp_name);
    return nullptr;
  }
  std::optional<std::string> prepared = prepare_pattern(parsed[0], parsed[1]);
  if (!prepared) return nullptr;
  Ast ast;
  std::string error;
  if (!regex::parse_pattern(*prepared, 0, &ast, &error)) {
    // prepare_pattern compiled the same text, so the parser accepted it there.
    PyErr_Format(PyExc_SystemError, "_pattern_tree(): %s", error.c_str());
    return nullptr;
  }
  std::vector<Ref> built(ast.nodes.size());
  for (size_t i = 0; i < ast.nodes.size(); ++i) {
    built[i] = Ref::steal(node_tree(ast, ast.nodes[i], built));
    if (!built[i]) return nullptr;
  }
  return Py_NewRef(built[ast.root].get());
}

PyMethodDef pattern_tree_def = {
    "_pattern_tree", as_method(at_boundary<pattern_tree_function>), METH_FASTCALL | METH_KEYWORDS,
    "_pattern_tree(pattern, /, flags=0)\n--\n\nThe regex engine's syntax tree of a pattern as "
    "nested tuples (private)."};

}  // namespace

PyMethodDef* pattern_tree_definition() { return &pattern_tree_def; }

}  // namespace kestrune::py
