// Containers named by their class: `check_container`.
//
// A builtin container the form always admits (a list under `Sequence[T]`, a
// dict under `Mapping[K, V]`) is checked by the node's view for it, the very
// rule of `list[T]` or `dict[K, V]`, reading its storage. Any other value
// must be an instance of the form's class; a dict subclass form
// (`OrderedDict`, `defaultdict`, `Counter`) then reads it by its dict view,
// so no `__missing__` runs and no key is created. Other instances are read
// through their own protocol: `len()` once, then iteration, at most that
// many items (more, or a length that changed, is a change during the
// check), and a mapping's values by subscription (a `ChainMap` is read
// through its maps, a dict among them by its storage). An exception raised
// by the protocol makes the value a non-member. Iterating an iterator
// consumes it: an `Iterable[T]` that is no collection, or an iterator,
// passes with its items unchecked, and the other forms refuse iterators.
// A document's value is read as the object it loads as.

#include <optional>
#include <string>

#include "binding/ref.h"
#include "check/container_classes.h"
#include "check/host_cursor.h"
#include "check/json_stream_cursor.h"
#include "check/json_tree_cursor.h"
#include "check/walk.h"
#include "errors.h"
#include "ir/container.h"

namespace kestrune::py {

using ir::Builtin;
using ir::ContainerForm;
using ir::Node;
using ir::NodeKind;

namespace {

constexpr const char* kMutated = "a value that does not change while it is checked";

// The builtin container family of a host value, if any (subclasses
// included, as the builtin rules read them).
std::optional<Builtin> host_builtin(PyObject* value) {
  if (PyList_Check(value)) return Builtin::List;
  if (PyTuple_Check(value)) return Builtin::Tuple;
  if (PyDict_Check(value)) return Builtin::Dict;
  if (PyFrozenSet_Check(value)) return Builtin::Frozenset;
  if (PyAnySet_Check(value)) return Builtin::Set;
  return std::nullopt;
}

// The text a failure of the form's class test expects.
std::string expected_class(const Node& node, const Context& context) {
  const ContainerForm form = ir::form_of(node);
  std::string name(ir::container_name(form));
  if (form == ContainerForm::Type) {
    PyObject* cls = pool_entry(context, node.items()[0].pool_index());
    return name + "[" + (cls != nullptr ? class_display(cls) : std::string("<unknown>")) + "]";
  }
  if (form == ContainerForm::Pattern || form == ContainerForm::Match) {
    return name + "[" + std::string(ir::kind_text(node.items()[0])) + "]";
  }
  return name;
}

void record_not_instance(const Node& node, PyObject* value, Context& context,
                         const char* suffix = "") {
  if (context.recording() && !context.state->stop) {
    record(context, "instance_type", expected_class(node, context) + suffix, value);
  }
}

// A protocol method raised: a non-member, or the walk stops on a fatal
// exception.
bool protocol_failed(PyObject* value, Context& context) {
  WalkState& state = *context.state;
  if (pending_exception_is_fatal() || !context.recording()) {
    state.fold_exception();
    return false;
  }
  Ref raised = take_exception();
  std::string text = raised ? exception_text(raised.get()) : std::string("<unrepresentable>");
  record(context, "protocol_error",
         "a container whose own methods do not raise (raised " + text + ")", value);
  return false;
}

// 1 when `value` is an instance of `cls`, 0 when not, -1 when the test
// raised (folded).
int instance_of(PyObject* value, PyObject* cls, WalkState& state) {
  const int result = PyObject_IsInstance(value, cls);
  if (result < 0) state.fold_exception();
  return result;
}

// A checked item: its violations at `item` on the path when given.
bool check_item(const Node& schema, PyObject* item, const PathItem* step, Context& context) {
  if (step == nullptr || !context.recording()) return check<HostCursor>(schema, item, context);
  context.path->push_back(*step);
  const bool ok = check<HostCursor>(schema, item, context);
  context.path->pop_back();
  return ok;
}

// The value of `key` in a ChainMap: the first of its maps holding it, a
// dict read from its storage. Null when absent or raising (pending).
Ref chain_map_value(PyObject* chain, PyObject* key) {
  Ref maps = Ref::steal(PyObject_GetAttrString(chain, "maps"));
  if (!maps) return {};
  Ref list = Ref::steal(PySequence_Tuple(maps.get()));
  if (!list) return {};
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(list.get()); ++i) {
    PyObject* map = PyTuple_GET_ITEM(list.get(), i);
    if (PyDict_Check(map)) {
      PyObject* found = PyDict_GetItemWithError(map, key);
      if (found != nullptr) return Ref::borrow(found);
      if (PyErr_Occurred()) return {};
      continue;
    }
    const int holds = PySequence_Contains(map, key);
    if (holds < 0) return {};
    if (holds == 1) return Ref::steal(PyObject_GetItem(map, key));
  }
  PyErr_SetObject(PyExc_KeyError, key);
  return {};
}

// The items of an instance read through its protocol.
bool protocol_items(const Node& node, PyObject* value, Context& context) {
  WalkState& state = *context.state;
  const ContainerForm form = ir::form_of(node);
  const bool mapping = ir::container_is_mapping(form);
  const bool indexed = ir::container_form_within(form, ContainerForm::Sequence);
  const Node& element = node.items()[0];
  Ref hold = Ref::borrow(value);
  const Py_ssize_t length = PyObject_Size(value);
  if (length < 0) return protocol_failed(value, context);
  Ref iterator = Ref::steal(PyObject_GetIter(value));
  if (!iterator) return protocol_failed(value, context);
  bool member = true;
  Py_ssize_t count = 0;
  while (true) {
    Ref item = Ref::steal(PyIter_Next(iterator.get()));
    if (!item) {
      if (PyErr_Occurred()) return protocol_failed(value, context);
      break;
    }
    if (count++ == length) break;  // more items than its length: changed
    bool ok;
    if (mapping) {
      Ref found = form == ContainerForm::ChainMap ? chain_map_value(value, item.get())
                                                  : Ref::steal(PyObject_GetItem(value, item.get()));
      if (!found) return protocol_failed(value, context);
      ok = check<HostCursor>(element, item.get(), context);
      if (ok || (!state.stop && !context.fail_fast())) {
        const PathItem step = context.recording() ? key_item(item.get(), state) : PathItem{};
        ok = check_item(node.items()[1], found.get(), &step, context) && ok;
      }
    } else if (indexed) {
      const PathItem step = PathItem::of_unsigned(static_cast<uint64_t>(count - 1));
      ok = check_item(element, item.get(), &step, context);
    } else {
      ok = check_item(element, item.get(), nullptr, context);
    }
    if (!ok) {
      member = false;
      if (state.stop || !context.recording() || context.fail_fast()) return false;
    }
  }
  const Py_ssize_t after = count > length ? -1 : PyObject_Size(value);
  if (after < 0 && PyErr_Occurred()) return protocol_failed(value, context);
  if (count != length || after != length) {
    if (context.recording()) record(context, "mutated_during_validation", kMutated, value);
    return false;
  }
  return member;
}

// `type[C]`: a class that is C or derives from it.
bool check_type(const Node& node, PyObject* value, Context& context) {
  PyObject* cls = pool_entry(context, node.items()[0].pool_index());
  if (cls == nullptr) return false;
  int result = 0;
  if (PyType_Check(value)) {
    result = PyObject_IsSubclass(value, cls);
    if (result < 0) context.state->fold_exception();
  }
  if (result != 1) record_not_instance(node, value, context);
  return result == 1;
}

// `re.Pattern[str]`, `re.Match[bytes]`: the text's type.
bool check_text_kind(const Node& node, PyObject* value, PyObject* cls, Context& context) {
  const int is = instance_of(value, cls, *context.state);
  bool member = false;
  if (is == 1) {
    const bool pattern = ir::form_of(node) == ContainerForm::Pattern;
    Ref text = Ref::steal(PyObject_GetAttrString(value, pattern ? "pattern" : "string"));
    if (!text) {
      context.state->fold_exception();
    } else {
      member = node.items()[0].is(NodeKind::Str) ? PyUnicode_Check(text.get())
                                                  : PyBytes_Check(text.get());
    }
  }
  if (!member) record_not_instance(node, value, context);
  return member;
}

bool check_host(const Node& node, PyObject* value, Context& context) {
  const ContainerForm form = ir::form_of(node);
  const std::optional<Builtin> builtin = host_builtin(value);
  if (builtin && ir::form_admits_builtin(form, *builtin)) {
    return dispatch<HostCursor>(*ir::container_view(node, *builtin), value, context);
  }
  if (form == ContainerForm::Type) return check_type(node, value, context);
  const ContainerClasses* classes = container_classes();
  if (classes == nullptr) {
    context.state->fold_exception();
    return false;
  }
  WalkState& state = *context.state;
  if (form == ContainerForm::Pattern || form == ContainerForm::Match) {
    return check_text_kind(node, value, classes->of(form), context);
  }
  const int is = instance_of(value, classes->of(form), state);
  if (is != 1) {
    if (is == 0) record_not_instance(node, value, context);
    return false;
  }
  if (builtin) {
    if (const Node* view = ir::container_view(node, *builtin)) {
      return dispatch<HostCursor>(*view, value, context);
    }
  }
  // Iterating an iterator would consume it.
  const int iterator = instance_of(value, classes->iterator, state);
  if (iterator < 0) return false;
  if (form == ContainerForm::Iterator) return true;
  if (form == ContainerForm::Iterable) {
    if (iterator == 1) return true;
    const int collection = instance_of(value, classes->collection, state);
    if (collection != 1) return collection == 0;
  } else if (iterator == 1) {
    record_not_instance(node, value, context, " that iterating does not consume");
    return false;
  }
  return protocol_items(node, value, context);
}

}  // namespace

template <class C>
bool check_container(const Node& node, Arg<C> value, Context& context) {
  if constexpr (C::kHost) {
    return check_host(node, value, context);
  } else {
    auto&& cursor = C::of(*context.state);
    const ContainerForm form = ir::form_of(node);
    const json::Kind kind = cursor.kind(value);
    const Builtin builtin = kind == json::Kind::Array ? Builtin::List : Builtin::Dict;
    if ((kind == json::Kind::Array || kind == json::Kind::Object) &&
        ir::form_admits_builtin(form, builtin)) {
      return dispatch<C>(*ir::container_view(node, builtin), value, context);
    }
    if (kind == json::Kind::String) {
      // A str is a sequence of its characters.
      Ref host = cursor.to_host(value);
      if (!host) {
        context.state->fold_exception();
        return false;
      }
      return check_host(node, host.get(), context);
    }
    // A list or dict the form does not admit, or a scalar that is no
    // collection.
    if (context.recording()) {
      record_value<C>(context, "instance_type", expected_class(node, context), value);
    }
    return false;
  }
}

template bool check_container<HostCursor>(const Node&, PyObject*, Context&);
template bool check_container<TreeCursor>(const Node&, TreeCursor::Value, Context&);
template bool check_container<StreamCursor>(const Node&, StreamCursor::Value&, Context&);

}  // namespace kestrune::py
