// Process-wide helpers of the oracle, imported lazily.
#include "oracle/host_helpers.h"

#include "binding/once.h"
#include "oracle/fatal_sink.h"
#include "binding/ref.h"

namespace kestrune::py {

namespace {

OnceCell<RoundingHelpers> rounding_cell;
OnceCell<EnumHelpers> enum_cell;

// The outputs are written only after both attributes are found, so a failure leaves the helpers
// untouched. The released references are never dropped and last for the process.
bool import_pair(const char* module_name, const char* first_name, const char* second_name,
                 PyObject** first, PyObject** second) {
  Ref module = Ref::steal(PyImport_ImportModule(module_name));
  if (!module) return false;
  Ref a = Ref::steal(PyObject_GetAttrString(module.get(), first_name));
  if (!a) return false;
  Ref b = Ref::steal(PyObject_GetAttrString(module.get(), second_name));
  if (!b) return false;
  *first = a.release();
  *second = b.release();
  return true;
}

}  // namespace

const RoundingHelpers* rounding_helpers() {
  const RoundingHelpers* helpers = rounding_cell.get_or_init([](RoundingHelpers& h) {
    return import_pair("math", "floor", "ceil", &h.floor, &h.ceil);
  });
  // A null result means the import failed; its exception is dropped, so a fatal one lands in the
  // innermost sink.
  if (helpers == nullptr) drop_host_error();
  return helpers;
}

const EnumHelpers* enum_helpers() {
  const EnumHelpers* helpers = enum_cell.get_or_init([](EnumHelpers& h) {
    return import_pair("enum", "EnumMeta", "Flag", &h.enum_meta, &h.flag);
  });
  if (helpers == nullptr) drop_host_error();
  return helpers;
}

}  // namespace kestrune::py
