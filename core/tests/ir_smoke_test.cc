/*
 * Checks that the node header compiles and links by asking for the kind text of the nothing node.
 */
#include <gtest/gtest.h>
#include "ir/node.h"
TEST(IrSmoke, Builds) { EXPECT_EQ(kestrune::ir::kind_text(kestrune::ir::Node::nothing()), "nothing"); }
