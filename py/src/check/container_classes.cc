// Loading the classes of the container forms: `container_classes`.
#include "check/container_classes.h"

#include "binding/once.h"
#include "binding/ref.h"

namespace kestrune::py {

namespace {

// Filled once by `load`; a failed load leaves it empty, so the next call imports again.
OnceCell<ContainerClasses> cell;

struct Source {
  ir::ContainerForm form;
  const char* module;
  const char* name;
};

// One entry per container form, stored at the form's index by `load`; the static_assert below
// checks only the count, not that each form appears once.
constexpr Source kSources[] = {
    {ir::ContainerForm::Iterable, "collections.abc", "Iterable"},
    {ir::ContainerForm::Iterator, "collections.abc", "Iterator"},
    {ir::ContainerForm::Collection, "collections.abc", "Collection"},
    {ir::ContainerForm::Sequence, "collections.abc", "Sequence"},
    {ir::ContainerForm::MutableSequence, "collections.abc", "MutableSequence"},
    {ir::ContainerForm::AbstractSet, "collections.abc", "Set"},
    {ir::ContainerForm::MutableSet, "collections.abc", "MutableSet"},
    {ir::ContainerForm::Mapping, "collections.abc", "Mapping"},
    {ir::ContainerForm::MutableMapping, "collections.abc", "MutableMapping"},
    {ir::ContainerForm::Deque, "collections", "deque"},
    {ir::ContainerForm::OrderedDict, "collections", "OrderedDict"},
    {ir::ContainerForm::DefaultDict, "collections", "defaultdict"},
    {ir::ContainerForm::Counter, "collections", "Counter"},
    {ir::ContainerForm::ChainMap, "collections", "ChainMap"},
    {ir::ContainerForm::Type, "builtins", "type"},
    {ir::ContainerForm::Pattern, "re", "Pattern"},
    {ir::ContainerForm::Match, "re", "Match"},
};
static_assert(sizeof(kSources) / sizeof(kSources[0]) == ir::kContainerForms);

bool load(ContainerClasses& out) {
  // Classes are gathered in a local copy first, so a failure part-way leaves `out` untouched and
  // drops the references already taken.
  ContainerClasses fresh;
  auto fail = [&fresh] {
    for (PyObject* o : fresh.of_form) Py_XDECREF(o);
    return false;
  };
  for (const Source& source : kSources) {
    Ref module = Ref::steal(PyImport_ImportModule(source.module));
    if (!module) return fail();
    // The lookup returns a new reference, kept for the life of the process once the load succeeds.
    PyObject* cls = PyObject_GetAttrString(module.get(), source.name);
    if (cls == nullptr) return fail();
    fresh.of_form[static_cast<uint8_t>(source.form)] = cls;
  }
  // `iterator` and `collection` borrow from `of_form` and hold no reference of their own.
  fresh.iterator = fresh.of(ir::ContainerForm::Iterator);
  fresh.collection = fresh.of(ir::ContainerForm::Collection);
  out = fresh;
  return true;
}

}  // namespace

// Null with the import or lookup exception pending when loading fails.
const ContainerClasses* container_classes() { return cell.get_or_init(load); }

}  // namespace kestrune::py
