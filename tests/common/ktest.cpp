/*
 * Registers a global test environment that registers all classes and turns fatal errors into
 * KFatal exceptions before any test runs. It also provides helpers that compare a class's property
 * declarations with an expected list, read a project block into an owned tree, and rewrite every
 * property id in a block's property-reference stream.
 */
#include "ktest.h"

#include <cstring>

#include "app/kapp.h"

using namespace kx;

namespace {

// Throwing here unwinds out of the failing call, so EXPECT_FATAL can catch the message instead of
// the process ending.
[[noreturn]] void ThrowFatal(const std::string& text) { throw KFatal(text); }

struct KorrixTestEnvironment : ::testing::Environment {
  void SetUp() override {
    RegisterAllClasses();
    SetFatalErrorHandler(ThrowFatal);
  }
};

// Initialising this namespace-scope constant registers the environment during static
// initialisation, before the tests run; the test framework owns the pointer.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new KorrixTestEnvironment);

}  // namespace

void ExpectDeclarations(int classId, const char* className, std::initializer_list<ExpectedProp> expected) {
  const TKComponentInfo* info = GetClassInfo(classId);
  ASSERT_NE(info, nullptr) << "class id " << classId << " not registered";
  EXPECT_STREQ(info->ClassRef->Name, className);
  TKComponent* c = CreateComponent(classId, nullptr);
  TKPropertyList* props = GetProperties(c);
  // A count mismatch stops the comparison, because the loop indexes declarations by their expected
  // position.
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
    // Defaults are compared word by word over all four words, so a difference in any word is
    // reported with its index.
    for (int w = 0; w < 4; w++) EXPECT_EQ(p->DefaultValue.Words[w], e.Default.Words[w]) << "default word " << w;
    i++;
  }
  delete c;
}

std::unique_ptr<TKComponent> ReadBlock(const std::string& block) {
  return std::unique_ptr<TKComponent>(
      ReadProject(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size())));
}

// A reference is stored as its object id (4 bytes), the property id (one
// byte below 255) and the word index (1 byte); the kind streams lie in kind
// order between the tree and the size table.
std::string WithUnknownPropertyIds(std::string block) {
  constexpr int32_t kEntry = 6, kSizeTable = 64;
  int32_t sizes[PropertyKindCount];
  std::memcpy(sizes, block.data() + block.size() - kSizeTable, sizeof sizes);
  size_t at = block.size() - kSizeTable;
  // Walking back from the start of the size table over the streams of pkPropertyRef and every
  // later kind lands on the first reference entry; with a 100-byte prefix, a 12-byte reference
  // stream and one later 8-byte stream, at becomes 80.
  for (int k = pkPropertyRef; k < PropertyKindCount; k++) at -= sizes[k];
  EXPECT_EQ(sizes[pkPropertyRef] % kEntry, 0) << "a property id takes more than one byte";
  for (int32_t n = 0; n < sizes[pkPropertyRef] / kEntry; n++, at += kEntry) {
    EXPECT_LT(static_cast<uint8_t>(block[at + 4]), 255) << "a property id takes more than one byte";
    // Byte 4 of each 6-byte entry is the property id.
    block[at + 4] = static_cast<char>(250);
  }
  return block;
}
