// Containers named by their class: `read_container_form`.
//
// `Sequence[T]`, `Mapping[K, V]` and the other `collections.abc` forms (by
// their typing aliases too), `deque[T]`, `OrderedDict[K, V]`,
// `defaultdict[K, V]`, `Counter[K]`, `ChainMap[K, V]`, `type[C]` (with
// `typing.Type`), and `re.Pattern`/`re.Match` of `str` or `bytes`. The form
// is told by the origin's class; items are read as arguments, a mapping's
// key under the key rule of `dict[K, V]`.

#include <string>
#include <vector>

#include "binding/ref.h"
#include "check/container_classes.h"
#include "errors.h"
#include "ir/container.h"
#include "ir/lattice.h"
#include "read/classes.h"
#include "read/containers.h"
#include "read/generics.h"
#include "read/read_spec.h"
#include "read/vocabulary.h"

namespace kestrune::py {

using ir::ContainerForm;
using ir::Node;

namespace {

// Each hint is appended after the refusal text that check_one_argument builds.
constexpr const char* kElementHint = "write the element type on its own, or their union A | B";
constexpr const char* kTypeHint =
    "write the one class it admits, or a union of classes, type[A | B]";
constexpr const char* kTextHint = "write str or bytes";

// Sets NotImplementedError and returns empty, so a caller can return its result directly.
std::optional<Node> refuse(const std::string& message) {
  PyErr_SetString(PyExc_NotImplementedError, message.c_str());
  return std::nullopt;
}

// `type[C]` of one argument: a class, None (its class), Any (every class),
// or a union of these.
std::optional<Node> read_type_argument(PyObject* arg, ir::SchemaBuilder& builder,
                                       const TypingVocabulary& vocabulary) {
  // Any becomes an instance test of type itself, which every class passes, instead of a Type
  // container.
  if (vocabulary.any.is(arg)) {
    return Node::instance(add_constant(builder, reinterpret_cast<PyObject*>(&PyType_Type)));
  }
  // None stands for its class, so type[None] admits only the class of None.
  if (arg == Py_None) arg = reinterpret_cast<PyObject*>(Py_TYPE(Py_None));
  if (PyType_Check(arg)) {
    const Node cls = Node::instance(add_constant(builder, arg));
    return ir::make_container(ContainerForm::Type, {&cls, 1});
  }
  // Anything else must be a union, told by its origin whether it is written Union[...] or A | B.
  // Each member is read by this same function, so members may be nested unions, None or Any, and
  // the results are joined.
  Ref origin = Ref::steal(PyObject_CallOneArg(vocabulary.get_origin, arg));
  if (!origin) return std::nullopt;
  if (vocabulary.union_form.is(origin.get()) || origin.get() == vocabulary.union_type) {
    Ref args = Ref::steal(PyObject_CallOneArg(vocabulary.get_args, arg));
    if (!args) return std::nullopt;
    if (!PyTuple_Check(args.get())) return refuse("the arguments of a union must be a tuple");
    std::vector<Node> operands;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args.get()); ++i) {
      std::optional<Node> operand = read_type_argument(PyTuple_GET_ITEM(args.get(), i), builder,
                                                       vocabulary);
      if (!operand) return std::nullopt;
      operands.push_back(std::move(*operand));
    }
    return ir::join(std::move(operands), builder.definitions());
  }
  // Any other argument, such as a subscripted generic, is refused.
  refuse_with_display(arg,
                      " is not a class: type[...] admits classes, so it takes a class, a union "
                      "of classes, or Any");
  return std::nullopt;
}

// `re.Pattern[str]`, `re.Match[bytes]`.
std::optional<Node> read_text_kind(PyObject* spec, ContainerForm form, PyObject* args) {
  // Only the str and bytes classes themselves are accepted, by identity; a subclass or a union is
  // refused.
  if (!check_one_argument(spec, args, kTextHint)) return std::nullopt;
  PyObject* arg = PyTuple_GET_ITEM(args, 0);
  Node text;
  if (arg == reinterpret_cast<PyObject*>(&PyUnicode_Type)) {
    text = Node::scalar(ir::NodeKind::Str);
  } else if (arg == reinterpret_cast<PyObject*>(&PyBytes_Type)) {
    text = Node::scalar(ir::NodeKind::Bytes);
  } else {
    refuse_with_display(spec, " takes the type of its text, str or bytes, and nothing else");
    return std::nullopt;
  }
  return ir::make_container(form, {&text, 1});
}

}  // namespace

std::optional<Node> read_container_form(PyObject* spec, ContainerForm form, PyObject* args,
                                        ir::SchemaBuilder& builder) {
  // type[...] and re.Pattern/re.Match follow their own argument rules; every other form reads its
  // arguments as schemas.
  if (form == ContainerForm::Type) {
    if (!check_one_argument(spec, args, kTypeHint)) return std::nullopt;
    const TypingVocabulary* vocabulary = typing_vocabulary();
    if (vocabulary == nullptr) return std::nullopt;
    return read_type_argument(PyTuple_GET_ITEM(args, 0), builder, *vocabulary);
  }
  if (form == ContainerForm::Pattern || form == ContainerForm::Match) {
    return read_text_kind(spec, form, args);
  }
  std::vector<Node> items;
  // Two-argument forms count their arguments here with their own message; the rest use the
  // one-argument rule with the element hint.
  if (ir::container_arity(form) == 2) {
    if (PyTuple_GET_SIZE(args) != 2) {
      return refuse(std::string(ir::container_name(form)) +
                    "[...] needs a key type and a value type");
    }
  } else if (!check_one_argument(spec, args, kElementHint)) {
    return std::nullopt;
  }
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); ++i) {
    PyObject* arg = PyTuple_GET_ITEM(args, i);
    std::optional<Node> item = read_argument(arg, builder);
    if (!item) return std::nullopt;
    // Keys are a mapping's (and a Counter's) first item.
    const bool keyed = ir::container_is_mapping(form) || form == ContainerForm::Counter;
    // Only the first item is checked, right after it is read, so a refused key stops before the
    // value is read. A Counter's one argument is its key.
    if (i == 0 && keyed && key_schema_is_refined(*item)) {
      refuse_refined_key(arg);
      return std::nullopt;
    }
    items.push_back(std::move(*item));
  }
  // items holds the arguments in order, with the key first for a mapping.
  return ir::make_container(form, items);
}

// Gives -2 when the class table is unavailable; otherwise form_of_class's answer passes through
// unchanged.
int container_form_of_origin(PyObject* origin) {
  const ContainerClasses* classes = container_classes();
  if (classes == nullptr) return -2;
  return classes->form_of_class(origin);
}

}  // namespace kestrune::py
