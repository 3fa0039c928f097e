#include "ktest.h"

#include <cstring>

#include "app/kapp.h"

namespace {

[[noreturn]] void ThrowFatal(const std::string& text) { throw KFatal(text); }

struct KorrixTestEnvironment : ::testing::Environment {
  void SetUp() override {
    RegisterAllClasses();
    SetFatalErrorHandler(ThrowFatal);
  }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new KorrixTestEnvironment);

}  // namespace

void ExpectDeclarations(int classId, const char* className, std::initializer_list<ExpectedProp> expected) {
  const TKComponentInfo* info = GetClassInfo(classId);
  ASSERT_NE(info, nullptr) << "class id " << classId << " not registered";
  EXPECT_STREQ(info->ClassRef->Name, className);
  TKComponent* c = CreateComponent(classId, nullptr);
  TKPropertyList* props = GetProperties(c);
  ASSERT_EQ(props->Count, static_cast<int32_t>(expected.size())) << className;
  int i = 0;
  for (const ExpectedProp& e : expected) {
    TKProperty* p = props->Get(i);
    SCOPED_TRACE(std::string(className) + "." + e.Name);
    EXPECT_STREQ(p->Name, e.Name);
    EXPECT_EQ(p->Id, i);
    EXPECT_EQ(p->Kind, e.Kind) << PropertyKindName(p->Kind) << " vs " << PropertyKindName(e.Kind);
    EXPECT_EQ(p->NotStored, std::strchr(e.Flags, 'N') != nullptr);
    EXPECT_EQ(p->NoClone, std::strchr(e.Flags, 'C') != nullptr);
    for (int w = 0; w < 4; w++) EXPECT_EQ(p->DefaultValue.Words[w], e.Default.Words[w]) << "default word " << w;
    i++;
  }
  delete c;
}
