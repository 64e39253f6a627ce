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
//
// A web of classes that name one another would otherwise be read as one
// path through all of them, a class nested in the one that met it, so the
// nesting of the read grew with the number of classes. Where that path has
// already closed a cycle (some class read open in the builder was met again)
// and holds kDirectClassNesting classes, a new class met is drawn as a
// placeholder instead and put on the builder's worklist; the outermost class
// read reads the bodies on the worklist one after another, each at the depth
// of that outermost read, and ties them, with itself when it was met again,
// in one group fixpoint, a definition each. A chain of distinct classes with
// no cycle is read nested as before and stays bounded by the nesting limit.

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

// A class drawn as a placeholder whose body is read from the worklist.
struct DeferredClass {
  ClassKey key;
  uint64_t placeholder_id;
  RecordClass kind;
  BoundClass bound;
};

// Classes read nested, one inside the other, before a class met inside a
// cycle goes to the worklist.
constexpr size_t kDirectClassNesting = 8;

thread_local std::vector<ClassFrame> t_class_frames;
thread_local std::vector<ClosedClass> t_closed_classes;
thread_local std::vector<DeferredClass> t_deferred_classes;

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

// Whether a class met now goes to the worklist: the builder's open class
// reads are kDirectClassNesting deep and one of them was met again.
bool defers_class(const ir::SchemaBuilder& builder) {
  size_t open = 0;
  bool cycle = false;
  for (const ClassFrame& frame : t_class_frames) {
    if (frame.key.builder != &builder) continue;
    ++open;
    cycle = cycle || frame.used;
  }
  return cycle && open >= kDirectClassNesting;
}

size_t deferred_count(const ir::SchemaBuilder& builder) {
  size_t count = 0;
  for (const DeferredClass& deferred : t_deferred_classes) {
    if (deferred.key.builder == &builder) ++count;
  }
  return count;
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
    std::erase_if(t_deferred_classes,
                  [builder](const DeferredClass& c) { return c.key.builder == builder; });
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

// Reads the bodies of the builder's deferred classes, those the reads add
// included, in the order drawn. Appends each body and its placeholder id.
bool read_deferred_bodies(ir::SchemaBuilder& builder, std::vector<Node>& bodies,
                          std::vector<uint64_t>& ids) {
  for (size_t next = 0;; ++next) {
    size_t seen = 0, at = 0;
    for (; at < t_deferred_classes.size(); ++at) {
      if (t_deferred_classes[at].key.builder != &builder) continue;
      if (seen++ == next) break;
    }
    if (at == t_deferred_classes.size()) return true;
    // Copies: reading the body may grow the worklist.
    DeferredClass& entry = t_deferred_classes[at];
    ClassKey key{entry.key.cls, entry.key.arguments, &builder};
    const uint64_t id = entry.placeholder_id;
    const RecordClass kind = entry.kind;
    const BoundClass bound = entry.bound;
    ClassFrameScope scope(key, id);
    std::optional<Node> body = read_fields(key.cls.get(), kind, bound, builder);
    if (!body) return false;
    bodies.push_back(std::move(*body));
    ids.push_back(id);
  }
}

// Ties the deferred classes' bodies, read around `ids`, in one group
// fixpoint, with the outermost class's `node` (read around `own_id`) when it
// was met again, and returns the outermost class's node: its back edge, or
// `node` with the group's placeholders tied.
std::optional<Node> close_group(ir::SchemaBuilder& builder, Node node, bool met_again,
                                uint64_t own_id, std::vector<Node> bodies,
                                std::vector<uint64_t> ids) {
  if (met_again) {
    bodies.insert(bodies.begin(), std::move(node));
    ids.insert(ids.begin(), own_id);
  }
  auto closed = ir::close_fixpoints(builder, std::move(bodies), ids, ir::kRecursiveNotContractive);
  if (auto* error = std::get_if<ir::BuildError>(&closed)) {
    raise_build_error(*error);
    return std::nullopt;
  }
  const std::vector<Node>& edges = std::get<std::vector<Node>>(closed);
  for (size_t k = 0; k < ids.size(); ++k) {
    note_placeholder_closed(builder, ids[k], edges[k].definition());
  }
  if (met_again) return edges[0];
  for (size_t k = 0; k < ids.size(); ++k) {
    std::optional<Node> tied = ir::substitute_placeholder(node, ids[k], edges[k].definition());
    if (tied) node = std::move(*tied);
  }
  return node;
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
  for (const DeferredClass& deferred : t_deferred_classes) {
    int same = same_class(deferred.key, cls, key_arguments, builder);
    if (same < 0) return std::nullopt;
    if (same == 1) {
      note_placeholder_issued();
      return Node::placeholder(deferred.placeholder_id);
    }
  }

  const uint64_t id = ir::next_placeholder_id();
  if (defers_class(builder)) {
    // Each deferred class becomes a definition: past the bound, refused as drawn.
    const uint64_t count = builder.definitions().size() + deferred_count(builder) + 1;
    if (count > ir::kMaxDefinitions) {
      raise_build_error(ir::too_many_definitions(count));
      return std::nullopt;
    }
    ClassKey key{Ref::borrow(cls), bound.arguments, &builder};
    t_deferred_classes.push_back(DeferredClass{std::move(key), id, kind, std::move(bound)});
    note_placeholder_issued();
    return Node::placeholder(id);
  }
  const bool outermost = !builder_has_open_read(builder);
  std::optional<Node> node;
  bool used = false;
  std::vector<Node> group_bodies;
  std::vector<uint64_t> group_ids;
  {
    ClassFrameScope scope(ClassKey{Ref::borrow(cls), bound.arguments, &builder}, id);
    node = read_fields(cls, kind, bound, builder);
    if (!node) return std::nullopt;
    if (outermost && !read_deferred_bodies(builder, group_bodies, group_ids)) return std::nullopt;
    used = scope.used();
  }
  if (!group_ids.empty()) {
    return close_group(builder, std::move(*node), used, id, std::move(group_bodies),
                       std::move(group_ids));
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
