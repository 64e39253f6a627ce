// Record-like classes as recursive definitions: `read_record_class`.
//
// Each thread keeps a stack of the record-like classes being read, innermost
// last, each with the builder it reads into. A class met again in the same
// builder while its own fields are being read (directly or through other
// classes) reads as a placeholder; when the read of that class ends, the
// placeholder is tied into a back edge to one new definition, the way a type
// alias is. A class never re-entered creates no definition and reads as a
// plain node. A specialised generic class is told apart by its arguments, so
// `Tree[int]` met again inside `Tree[int]` is a self-reference while
// `Tree[str]` inside it is a class of its own.
//
// While a builder has a class read open, the definitions closed in it are
// remembered by class, so a group of classes that all name each other is
// read once per class rather than once per path through the group. The
// memory goes when the builder's last class read ends: a builder cannot go
// away while one of its reads is open, so no entry outlives its builder.

#include <optional>
#include <variant>
#include <vector>

#include "binding/ref.h"
#include "build_error.h"
#include "ir/finalise.h"
#include "ir/recursion.h"
#include "read/class_fixpoint.h"
#include "read/classes.h"
#include "read/generics.h"
#include "read/records.h"
#include "read/shared_parts.h"

namespace kestrune::py {

using ir::Node;

namespace {

// What a class read is keyed by: the class, its arguments (null for a class
// that takes none), and the builder it reads into.
struct ClassKey {
  Ref cls;
  Ref arguments;
  const ir::SchemaBuilder* builder;
};

struct ClassFrame {
  ClassKey key;
  uint64_t placeholder_id;
  bool used;
};

struct ClosedClass {
  ClassKey key;
  uint64_t definition;
};

thread_local std::vector<ClassFrame> t_class_frames;
thread_local std::vector<ClosedClass> t_closed_classes;

// 1 when `key` names the class `cls` with `arguments` read into `builder`,
// 0 when not, -1 with an exception set when comparing the arguments failed.
int same_class(const ClassKey& key, PyObject* cls, PyObject* arguments,
               const ir::SchemaBuilder& builder) {
  if (key.builder != &builder || key.cls.get() != cls) return 0;
  if (key.arguments.get() == nullptr || arguments == nullptr) {
    return key.arguments.get() == arguments ? 1 : 0;
  }
  return PyObject_RichCompareBool(key.arguments.get(), arguments, Py_EQ);
}

bool builder_has_open_read(const ir::SchemaBuilder& builder) {
  for (const ClassFrame& frame : t_class_frames) {
    if (frame.key.builder == &builder) return true;
  }
  return false;
}

// Pushes a frame for its scope; the frame is found again by position, since
// nested reads may grow the stack. Popping the builder's last frame forgets
// the classes closed in it.
class ClassFrameScope {
 public:
  ClassFrameScope(ClassKey key, uint64_t id) : position_(t_class_frames.size()) {
    t_class_frames.push_back(ClassFrame{std::move(key), id, false});
  }
  ~ClassFrameScope() {
    const ir::SchemaBuilder* builder = t_class_frames[position_].key.builder;
    t_class_frames.resize(position_);
    if (builder_has_open_read(*builder)) return;
    std::erase_if(t_closed_classes,
                  [builder](const ClosedClass& c) { return c.key.builder == builder; });
  }
  ClassFrameScope(const ClassFrameScope&) = delete;
  ClassFrameScope& operator=(const ClassFrameScope&) = delete;

  bool used() const { return t_class_frames[position_].used; }

 private:
  size_t position_;
};

std::optional<Node> read_fields(PyObject* cls, RecordClass kind, const BoundClass& bound,
                                ir::SchemaBuilder& builder) {
  return kind == RecordClass::TypedDict ? read_typed_dict(cls, builder, bound)
                                        : read_field_class(cls, builder, bound);
}

}  // namespace

std::optional<Node> read_record_class(PyObject* cls, PyObject* arguments, RecordClass kind,
                                      ir::SchemaBuilder& builder) {
  BoundClass bound;
  int matched = bind_type_parameters(cls, arguments, &bound);
  if (matched < 0) return std::nullopt;
  if (matched == 0) {
    refuse_unsupported_origin(cls);
    return std::nullopt;
  }
  PyObject* key_arguments = bound.arguments.get();

  for (ClassFrame& frame : t_class_frames) {
    int same = same_class(frame.key, cls, key_arguments, builder);
    if (same < 0) return std::nullopt;
    if (same == 1) {
      frame.used = true;
      note_placeholder_issued();
      return Node::placeholder(frame.placeholder_id);
    }
  }
  for (const ClosedClass& closed : t_closed_classes) {
    int same = same_class(closed.key, cls, key_arguments, builder);
    if (same < 0) return std::nullopt;
    if (same == 1) return Node::back_edge(closed.definition);
  }

  const uint64_t id = ir::next_placeholder_id();
  std::optional<Node> node;
  bool used = false;
  {
    ClassFrameScope scope(ClassKey{Ref::borrow(cls), bound.arguments, &builder}, id);
    node = read_fields(cls, kind, bound, builder);
    if (!node) return std::nullopt;
    used = scope.used();
  }
  if (!used) return node;
  std::variant<Node, ir::BuildError> closed =
      ir::close_fixpoint(builder, std::move(*node), id, ir::kRecursiveNotContractive);
  if (auto* error = std::get_if<ir::BuildError>(&closed)) {
    raise_build_error(*error);
    return std::nullopt;
  }
  Node edge = std::move(std::get<Node>(closed));
  note_placeholder_closed(builder, id, edge.definition());
  if (builder_has_open_read(builder)) {
    t_closed_classes.push_back(
        ClosedClass{ClassKey{Ref::borrow(cls), bound.arguments, &builder}, edge.definition()});
  }
  return edge;
}

}  // namespace kestrune::py
