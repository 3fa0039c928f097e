/*
 * Checks TLogicalGroup's declared properties: ObjectId and Children.
 */
#include "ktest.h"

using namespace kx;

TEST(Framework, LogicalGroupDeclarations) {
  ExpectDeclarations(0, "TLogicalGroup", {{"ObjectId", pkInteger, {}, "C"}, {"Children", pkComponentList}});
}
