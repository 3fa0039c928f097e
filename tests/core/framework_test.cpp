#include "ktest.h"

TEST(Framework, LogicalGroupDeclarations) {
  ExpectDeclarations(0, "TLogicalGroup", {{"ObjectId", pkInteger, {}, "C"}, {"Children", pkComponentList}});
}
