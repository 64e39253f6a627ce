// Container forms: their names, arities, class hierarchy, and the views a
// Container node is made with.
#include "ir/container.h"

#include <vector>

#include "ir/intern.h"
#include "ir/record_make.h"

namespace kestrune::ir {

namespace {

using F = ContainerForm;

struct FormInfo {
  std::string_view name;
  std::string_view module;
  uint8_t arity;
  // The builtins every instance of which is an instance of the form, one
  // bit per `Builtin`.
  uint8_t admitted;
  // The builtins checked by a view once the value is known to be an
  // instance (a dict subclass under OrderedDict[K, V]).
  uint8_t viewed;
  // The forms an instance of this one always is an instance of, one bit
  // per form (itself included).
  uint32_t within;
};

constexpr uint8_t bit(Builtin b) { return static_cast<uint8_t>(1u << static_cast<unsigned>(b)); }
constexpr uint32_t bit(F f) { return 1u << static_cast<unsigned>(f); }

constexpr uint8_t kListTuple = bit(Builtin::List) | bit(Builtin::Tuple);
constexpr uint8_t kSets = bit(Builtin::Set) | bit(Builtin::Frozenset);
constexpr uint8_t kAll = kListTuple | kSets | bit(Builtin::Dict);

constexpr uint32_t kIter = bit(F::Iterable);
constexpr uint32_t kColl = kIter | bit(F::Collection);
constexpr uint32_t kSeq = kColl | bit(F::Sequence);
constexpr uint32_t kMutSeq = kSeq | bit(F::MutableSequence);
constexpr uint32_t kMap = kColl | bit(F::Mapping);
constexpr uint32_t kMutMap = kMap | bit(F::MutableMapping);

constexpr FormInfo kInfo[kContainerForms] = {
    {"Iterable", "collections.abc", 1, kAll, kAll, kIter},
    {"Iterator", "collections.abc", 1, 0, 0, kIter | bit(F::Iterator)},
    {"Collection", "collections.abc", 1, kAll, kAll, kColl},
    {"Sequence", "collections.abc", 1, kListTuple, kListTuple, kSeq},
    {"MutableSequence", "collections.abc", 1, bit(Builtin::List), bit(Builtin::List), kMutSeq},
    {"AbstractSet", "collections.abc", 1, kSets, kSets, kColl | bit(F::AbstractSet)},
    {"MutableSet", "collections.abc", 1, bit(Builtin::Set), bit(Builtin::Set),
     kColl | bit(F::AbstractSet) | bit(F::MutableSet)},
    {"Mapping", "collections.abc", 2, bit(Builtin::Dict), bit(Builtin::Dict), kMap},
    {"MutableMapping", "collections.abc", 2, bit(Builtin::Dict), bit(Builtin::Dict), kMutMap},
    {"deque", "collections", 1, 0, 0, kMutSeq | bit(F::Deque)},
    {"OrderedDict", "collections", 2, 0, bit(Builtin::Dict), kMutMap | bit(F::OrderedDict)},
    {"defaultdict", "collections", 2, 0, bit(Builtin::Dict), kMutMap | bit(F::DefaultDict)},
    {"Counter", "collections", 1, 0, bit(Builtin::Dict), kMutMap | bit(F::Counter)},
    {"ChainMap", "collections", 2, 0, 0, kMutMap | bit(F::ChainMap)},
    {"type", "builtins", 1, 0, 0, bit(F::Type)},
    {"Pattern", "re", 1, 0, 0, bit(F::Pattern)},
    {"Match", "re", 1, 0, 0, bit(F::Match)},
};

const FormInfo& info(F form) { return kInfo[static_cast<uint8_t>(form)]; }

// The view of one builtin: its items under the builtin's own schema.
Node view_of(Builtin builtin, F form, std::span<const Node> items) {
  switch (builtin) {
    case Builtin::List:
    case Builtin::Tuple:
      return Node::sequence(builtin == Builtin::Tuple, {}, intern_node(items[0]));
    case Builtin::Set:
    case Builtin::Frozenset:
      return Node::set(builtin == Builtin::Frozenset, intern_node(items[0]));
    case Builtin::Dict:
      break;
  }
  // A dict is a collection of its keys; a Counter counts them in ints.
  Node value = container_is_mapping(form)    ? items[1]
               : form == ContainerForm::Counter ? Node::scalar(NodeKind::Int)
                                                : Node::anything();
  std::vector<Field> fields;
  std::vector<CatchAllClause> clauses{{items[0], std::move(value)}};
  return make_record(fields, clauses);
}

}  // namespace

std::string_view container_name(ContainerForm form) { return info(form).name; }
std::string_view container_module(ContainerForm form) { return info(form).module; }
size_t container_arity(ContainerForm form) { return info(form).arity; }
bool container_is_mapping(ContainerForm form) {
  return (info(form).within & bit(F::Mapping)) != 0 && form != F::Counter;
}
bool container_items_checked(ContainerForm form) { return form != F::Iterator; }
bool container_form_within(ContainerForm sub, ContainerForm super) {
  return (info(sub).within & bit(super)) != 0;
}
bool form_admits_builtin(ContainerForm form, Builtin builtin) {
  return (info(form).admitted & bit(builtin)) != 0;
}

std::optional<Builtin> builtin_of(const Node& n) {
  switch (n.kind()) {
    case NodeKind::Sequence: return n.is_tuple() ? Builtin::Tuple : Builtin::List;
    case NodeKind::Set: return n.is_frozen() ? Builtin::Frozenset : Builtin::Set;
    case NodeKind::Record: return Builtin::Dict;
    default: return std::nullopt;
  }
}

const Node* container_view(const Node& container, Builtin builtin) {
  for (const Node& view : container.views()) {
    if (builtin_of(view) == builtin) return &view;
  }
  return nullptr;
}

Node make_container(ContainerForm form, std::span<const Node> items) {
  NodeBuffer item_buffer;
  item_buffer->assign(items.begin(), items.end());
  NodeBuffer views;
  const uint8_t viewed = info(form).viewed;
  for (uint8_t b = 0; b <= static_cast<uint8_t>(Builtin::Dict); ++b) {
    if ((viewed & (1u << b)) != 0) views->push_back(view_of(static_cast<Builtin>(b), form, items));
  }
  return Node::container(static_cast<uint8_t>(form), intern_nodes(*item_buffer),
                         intern_nodes(*views));
}

}  // namespace kestrune::ir
