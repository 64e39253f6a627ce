// Container nodes: their views, equality by form and items, rewrites that
// rebuild the views, and the class hierarchy of the forms.
#include "ir/compare.h"
#include "ir/container.h"
#include "ir/open_close.h"
#include "ir_support.h"

namespace kestrune::ir {
namespace {

using namespace kestrune::ir::testing;

// Builds a container node of the given form from its item schemas.
Node container(ContainerForm form, std::vector<Node> items) { return make_container(form, items); }

TEST(IrContainer, ViewsAreTheBuiltinSchemasOfTheItems) {
  Node seq = container(ContainerForm::Sequence, {int_()});
  // A Sequence has exactly two views, list and tuple, and no dict view.
  ASSERT_EQ(seq.views().size(), 2u);
  EXPECT_TRUE(nodes_equal(*container_view(seq, Builtin::List), list_of(int_())));
  EXPECT_EQ(container_view(seq, Builtin::Dict), nullptr);
  const Node& tuple = *container_view(seq, Builtin::Tuple);
  // The tuple view is homogeneous: no prefix, with the item as its tail.
  EXPECT_TRUE(tuple.is_tuple() && tuple.prefix().empty());
  EXPECT_TRUE(nodes_equal(tuple.tail().get(), int_()));

  Node map = container(ContainerForm::Mapping, {str_(), int_()});
  ASSERT_EQ(map.views().size(), 1u);
  // Mapping items are ordered key first, then value.
  EXPECT_TRUE(nodes_equal(*container_view(map, Builtin::Dict), mapping(str_(), int_())));
  // A collection iterates a dict's keys; a Counter counts in ints.
  Node keys = container(ContainerForm::Collection, {str_()});
  EXPECT_TRUE(nodes_equal(*container_view(keys, Builtin::Dict), mapping(str_(), any_())));
  Node counter = container(ContainerForm::Counter, {str_()});
  EXPECT_TRUE(nodes_equal(*container_view(counter, Builtin::Dict), mapping(str_(), int_())));
  // A Deque has no built-in view at all.
  EXPECT_TRUE(container(ContainerForm::Deque, {int_()}).views().empty());
}

TEST(IrContainer, EqualByFormAndItems) {
  Node a = container(ContainerForm::Sequence, {int_()});
  EXPECT_TRUE(nodes_equal(a, container(ContainerForm::Sequence, {int_()})));
  EXPECT_FALSE(nodes_equal(a, container(ContainerForm::Sequence, {str_()})));
  EXPECT_FALSE(nodes_equal(a, container(ContainerForm::Collection, {int_()})));
  // A container never equals the list schema it views as.
  EXPECT_FALSE(nodes_equal(a, list_of(int_())));
  EXPECT_EQ(node_order(a, container(ContainerForm::Sequence, {int_()})), Order::Equal);
  EXPECT_NE(node_order(a, container(ContainerForm::Sequence, {str_()})), Order::Equal);
}

TEST(IrContainer, RewritesRebuildTheViews) {
  Node closed = record_of({field("a", int_())});
  Node map = container(ContainerForm::Mapping, {str_(), closed});
  // Opening rewrites the record nested as the mapping's value, which is items()[1].
  std::optional<Node> opened = open_close(map, RecordMode::Open);
  ASSERT_TRUE(opened.has_value());
  ASSERT_TRUE(opened->is(NodeKind::Container));
  const Node& item = opened->items()[1];
  // The record really was rewritten; the check below would otherwise prove nothing.
  EXPECT_FALSE(nodes_equal(item, closed));
  // The view holds the rewritten item, not the old one.
  EXPECT_TRUE(nodes_equal(*container_view(*opened, Builtin::Dict), mapping(str_(), item)));
}

TEST(IrContainer, FormHierarchy) {
  using F = ContainerForm;
  // container_form_within(a, b) holds when a is a narrower form than b; the reversed pairs below
  // show it is not symmetric.
  EXPECT_TRUE(container_form_within(F::MutableSequence, F::Sequence));
  EXPECT_TRUE(container_form_within(F::Deque, F::Collection));
  EXPECT_TRUE(container_form_within(F::Counter, F::Mapping));
  EXPECT_TRUE(container_form_within(F::Iterator, F::Iterable));
  EXPECT_FALSE(container_form_within(F::Sequence, F::MutableSequence));
  EXPECT_FALSE(container_form_within(F::Iterable, F::Collection));
  EXPECT_FALSE(container_form_within(F::Type, F::Iterable));
  EXPECT_TRUE(form_admits_builtin(F::Sequence, Builtin::Tuple));
  // MutableSequence excludes tuple, since tuples are immutable.
  EXPECT_FALSE(form_admits_builtin(F::MutableSequence, Builtin::Tuple));
  EXPECT_FALSE(form_admits_builtin(F::OrderedDict, Builtin::Dict));
  // A frozenset is iterable, so Iterable admits it.
  EXPECT_TRUE(form_admits_builtin(F::Iterable, Builtin::Frozenset));
}

}  // namespace
}  // namespace kestrune::ir
