// Containers named by their class: `Sequence[T]`, `Mapping[K, V]`,
// `deque[T]`, `type[C]`, `re.Pattern[str]` and their kin.
//
// A Container node holds its form (which class), its items (the element
// schema, or the key and value schemas) and its views: the schemas a builtin
// container of the form is checked by, derived from the items when the node
// is made. `Sequence[int]` has the views `list[int]` and `tuple[int, ...]`,
// so a list under it is walked exactly as under `list[int]`. Equality,
// order and hashing look at the form and the items only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ir/node.h"

namespace kestrune::ir {

enum class ContainerForm : uint8_t {
  // collections.abc (and their typing aliases)
  Iterable = 0,
  Iterator = 1,
  Collection = 2,
  Sequence = 3,
  MutableSequence = 4,
  AbstractSet = 5,
  MutableSet = 6,
  Mapping = 7,
  MutableMapping = 8,
  // collections
  Deque = 9,
  OrderedDict = 10,
  DefaultDict = 11,
  Counter = 12,
  ChainMap = 13,
  // classes and the re module's types
  Type = 14,     // item: Instance(C), a class that is C or derives from it
  Pattern = 15,  // item: Str or Bytes, the type of the pattern text
  Match = 16,    // item: Str or Bytes, the type of the matched text
};
inline constexpr uint8_t kContainerForms = 17;

// The name the form is written with (`Sequence`, `deque`, `type`, ...).
std::string_view container_name(ContainerForm form);
// The module the form's class is imported from in a rendered annotation.
std::string_view container_module(ContainerForm form);
// How many items the form takes: 2 for the mappings, else 1.
size_t container_arity(ContainerForm form);
// Whether the form's instances are mappings (their items a key and a value).
bool container_is_mapping(ContainerForm form);
// Whether iterating a member of the form never consumes it, so its items
// may be checked: every form but Iterator (Iterable checks only the members
// that are collections, which its walk tells apart).
bool container_items_checked(ContainerForm form);
// Whether every instance of `sub` is an instance of `super` (the classes'
// own hierarchy, as far as the standard library fixes it).
bool container_form_within(ContainerForm sub, ContainerForm super);

// The builtin containers, in the view order.
enum class Builtin : uint8_t { List, Tuple, Set, Frozenset, Dict };
// Whether every instance of the builtin is an instance of the form.
bool form_admits_builtin(ContainerForm form, Builtin builtin);

// The builtin whose instances a list, tuple, set, frozenset or record node
// holds, if the node is one of those.
std::optional<Builtin> builtin_of(const Node& node);
// The view of `builtin` in a Container node, or null when it has none.
const Node* container_view(const Node& container, Builtin builtin);

// A Container node with its views; `items` has the form's arity.
Node make_container(ContainerForm form, std::span<const Node> items);
// The form of a Container node.
inline ContainerForm form_of(const Node& node) {
  return static_cast<ContainerForm>(node.container_form());
}

}  // namespace kestrune::ir
