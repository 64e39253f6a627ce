// Tuple forms: `read_tuple_form`.
//
// `tuple[...]` arguments flatten into a fixed prefix and an optional
// repeating tail: `...` turns the element before it into the tail, and a
// starred `*tuple[...]` (or `Unpack[tuple[...]]`) contributes its own
// elements, or its tail when it is the `tuple[T, ...]` form. Nothing may
// follow the tail. Every element is then read left to right.

#include <string>
#include <vector>

#include "binding/attributes.h"
#include "binding/ref.h"
#include "read/generics.h"
#include "read/tuples.h"
#include "read/read_spec.h"
#include "read/vocabulary.h"
#include "errors.h"
#include "ir/intern.h"

namespace kestrune::py {

using ir::Node;

namespace {

// Passed to check_one_argument as the hint shown when an `Unpack[...]` form carries anything other
// than exactly one argument.
constexpr const char* kUnpackHint = "write the one tuple type it unpacks";

// The element specs of a tuple form, borrowed from argument tuples kept alive
// in `holders`.
struct TupleShape {
  // The fixed prefix in written order; each pointer is borrowed from a tuple in `holders`.
  std::vector<PyObject*> elements;
  // The element repeated after the prefix, null when there is none; once set, `flatten` refuses
  // any later argument.
  PyObject* tail = nullptr;
  // Keeps alive every argument tuple whose items the two fields above borrow: the outer arguments
  // and each unpacked tuple.
  std::vector<Ref> holders;
};

// Returns false so that callers can write `return refuse(...)` and stop with the error already
// set.
bool refuse(const char* message) {
  PyErr_SetString(PyExc_NotImplementedError, message);
  return false;
}

// `typing.get_args(form)`, which must be a tuple.
Ref arguments_of(PyObject* form, const TypingVocabulary& vocabulary) {
  Ref args = Ref::steal(PyObject_CallOneArg(vocabulary.get_args, form));
  // A null result passes through with the call's exception; a result that is not a tuple becomes a
  // TypeError.
  if (args && !PyTuple_Check(args.get())) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'PyTuple'",
                 Py_TYPE(args.get())->tp_name);
    return Ref();
  }
  return args;
}

// Unpacks a starred tuple form into the shape.
bool unpack_into(PyObject* form, TupleShape& shape, const TypingVocabulary& vocabulary) {
  Ref origin = Ref::steal(PyObject_CallOneArg(vocabulary.get_origin, form));
  if (!origin) return false;
  // The origin is compared by identity with `tuple`, so a starred form of any other origin is
  // refused here.
  if (origin.get() != reinterpret_cast<PyObject*>(&PyTuple_Type)) {
    std::string message = "only a tuple can be unpacked into a tuple schema; " +
                          constant_display(form) + " binds no element types at runtime";
    PyErr_SetString(PyExc_NotImplementedError, message.c_str());
    return false;
  }
  Ref args = arguments_of(form, vocabulary);
  if (!args) return false;
  const Py_ssize_t n = PyTuple_GET_SIZE(args.get());
  // `tuple[int, ...]` gives (int, Ellipsis) and sets the tail to int with no prefix; `tuple[int,
  // str]` appends both to the prefix.
  if (n == 2 && PyTuple_GET_ITEM(args.get(), 1) == vocabulary.ellipsis) {
    shape.tail = PyTuple_GET_ITEM(args.get(), 0);
  } else {
    for (Py_ssize_t i = 0; i < n; ++i) shape.elements.push_back(PyTuple_GET_ITEM(args.get(), i));
  }
  shape.holders.push_back(std::move(args));
  return true;
}

// Whether `argument.__unpacked__` is truthy (a starred `*tuple[...]`).
int is_starred(PyObject* argument) {
  Ref flag;
  const int found = optional_attribute(argument, "__unpacked__", &flag);
  // A missing attribute gives 0 and an error -1; a found flag is reduced to 1 or 0 by its truth,
  // or -1 if that fails.
  return found == 1 ? PyObject_IsTrue(flag.get()) : found;
}

bool flatten(PyObject* args, TupleShape& shape, const TypingVocabulary& vocabulary) {
  const Py_ssize_t n = PyTuple_GET_SIZE(args);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* argument = PyTuple_GET_ITEM(args, i);
    // Checked before each argument, so `tuple[int, ..., str]` sets the tail at `...` and is
    // refused at `str`.
    if (shape.tail != nullptr) {
      return refuse(
          "a tuple schema carries a fixed prefix and then a repeating tail, so nothing may follow "
          "the tail: write the repeating part last");
    }
    int starred = is_starred(argument);
    if (starred < 0) return false;
    if (starred == 1) {
      if (!unpack_into(argument, shape, vocabulary)) return false;
      continue;
    }
    if (vocabulary.unpack.present()) {
      Ref origin = Ref::steal(PyObject_CallOneArg(vocabulary.get_origin, argument));
      if (!origin) return false;
      if (vocabulary.unpack.is(origin.get())) {
        Ref unpacked = arguments_of(argument, vocabulary);
        if (!unpacked) return false;
        // With exactly one argument confirmed, item 0 below is known to exist.
        if (!check_one_argument(argument, unpacked.get(), kUnpackHint)) return false;
        if (!unpack_into(PyTuple_GET_ITEM(unpacked.get(), 0), shape, vocabulary)) return false;
        shape.holders.push_back(std::move(unpacked));
        continue;
      }
    }
    if (argument == vocabulary.ellipsis) {
      if (shape.elements.empty()) {
        return refuse("`...` repeats the element before it, so a tuple schema cannot begin with one");
      }
      // `tuple[int, str, ...]` leaves the prefix [int] and the tail str.
      shape.tail = shape.elements.back();
      shape.elements.pop_back();
      continue;
    }
    shape.elements.push_back(argument);
  }
  return true;
}

}  // namespace

std::optional<Node> read_tuple_form(PyObject* args, ir::SchemaBuilder& builder) {
  const Py_ssize_t n = PyTuple_GET_SIZE(args);
  // No arguments, or a lone empty tuple argument, both read as the empty tuple form without
  // loading the vocabulary.
  if (n == 0 || (n == 1 && PyTuple_Check(PyTuple_GET_ITEM(args, 0)) &&
                 PyTuple_GET_SIZE(PyTuple_GET_ITEM(args, 0)) == 0)) {
    return Node::sequence(true, {}, {});
  }
  const TypingVocabulary* vocabulary = typing_vocabulary();
  if (vocabulary == nullptr) return std::nullopt;
  TupleShape shape;
  // The outer arguments are held like the unpacked tuples, since `shape.elements` borrows from
  // them too.
  shape.holders.push_back(Ref::borrow(args));
  if (!flatten(args, shape, *vocabulary)) return std::nullopt;

  std::vector<Node> prefix;
  prefix.reserve(shape.elements.size());
  // Elements are read left to right, and the first one that fails ends the read with its error.
  for (PyObject* element : shape.elements) {
    std::optional<Node> node = read_argument(element, builder);
    if (!node) return std::nullopt;
    prefix.push_back(std::move(*node));
  }
  ir::NodeRef tail;
  if (shape.tail != nullptr) {
    std::optional<Node> node = read_argument(shape.tail, builder);
    if (!node) return std::nullopt;
    // The tail is read after the whole prefix; without one, `tail` stays empty.
    tail = ir::intern_node(std::move(*node));
  }
  return Node::sequence(true, ir::intern_nodes(prefix), std::move(tail));
}

}  // namespace kestrune::py
