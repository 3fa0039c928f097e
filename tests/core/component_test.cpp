/*
 * Tests of the component core, built on the shared test classes: each test makes components with
 * CreateComponent, acts on them and deletes the roots it made. They cover the defaults applied at
 * construction, setting and reading properties by their kind, reading and writing numbers through
 * a property reference, change marks climbing through owner lists, cloning a subtree, regeneration
 * from pushed producers, and the run and update passes of a logical group. Several tests clear
 * Changed before they act, so that only the step under test can raise it again.
 */
#include <cstdlib>
#include <cstring>

#include "test_classes.h"

using namespace kx;

namespace {

// Records a failure that names the missing property, then still returns the null, so the assertion
// that uses it shows which step went wrong.
TKProperty* Prop(TKComponent* c, const char* name) {
  TKProperty* p = GetProperties(c)->FindByName(name);
  EXPECT_NE(p, nullptr) << name;
  return p;
}

}  // namespace

TEST_F(CoreTest, ConstructionAppliesDefaultsAndMakesLists) {
  TTestAll* c = CreateComponent<TTestAll>();
  EXPECT_EQ(c->F, 1.5f);
  EXPECT_EQ(c->Flag, 255);  // a true default is 255, not 1
  EXPECT_EQ(c->Color.a, 1.0f);
  EXPECT_NE(c->List, nullptr);
  EXPECT_EQ(c->List->Owner, c);
  EXPECT_NE(c->Code, nullptr);
  // Unlike List, Code is made without an owner; the change-mark test below shows that changes
  // inside Code do not reach the component.
  EXPECT_EQ(c->Code->Owner, nullptr);
  EXPECT_TRUE(c->Changed);  // applying a default raises it
  // 99 is not a declared id of TTestAll, so the lookup finds nothing.
  EXPECT_EQ(GetProperties(c)->FindById(99), nullptr);
  delete c;
  // The contrast case: a class with nothing to default leaves Changed false after construction.
  TTestRefOnly* plain = CreateComponent<TTestRefOnly>();
  EXPECT_FALSE(plain->Changed);
  delete plain;
}

TEST_F(CoreTest, SetPropertyByKind) {
  TTestAll* c = CreateComponent<TTestAll>();
  TKComponentList* list = c->List;
  // Cleared first so that the only mark seen is the one raised by setting the list property.
  c->Changed = 0;
  PropertyValue v{};
  // A zero value for a list property does not replace the list: the same pointer stays, yet the
  // component is still marked changed.
  SetProperty(c, Prop(c, "List"), v);  // a list keeps its identity
  EXPECT_EQ(c->List, list);
  EXPECT_TRUE(c->Changed);

  // Setting the same inline component twice must not free it; F still reading 1.5 afterwards
  // depends on the object having survived the second set.
  TTestAll* held = CreateComponent<TTestAll>();
  v.Component = held;
  SetProperty(c, Prop(c, "Inline"), v);
  SetProperty(c, Prop(c, "Inline"), v);  // the same component is not destroyed
  EXPECT_EQ(c->Inline, held);
  EXPECT_EQ(held->F, 1.5f);

  // Only the low byte of word 0 is stored: 0x1234 becomes 0x34, and reading it back gives 0x34
  // with the upper bits zero.
  v.Words[0] = 0x1234;
  SetProperty(c, Prop(c, "Byte"), v);
  EXPECT_EQ(c->Byte, 0x34);
  PropertyValue back{};
  GetProperty(c, Prop(c, "Byte"), back);
  EXPECT_EQ(back.Words[0], 0x34u);

  // A property reference value carries its word index in Ints[2]: index 3 of Color is its fourth
  // word, alpha. For Vec, index 2 is z and index -1 falls back to the first word, x.
  v = {};
  v.Component = c;
  v.Property = Prop(c, "Color");
  v.Ints[2] = 3;
  SetProperty(c, Prop(c, "PRef"), v);
  EXPECT_EQ(ValueAddress(c->PRef.Component, c->PRef.Property, c->PRef.Index), reinterpret_cast<uint8_t*>(&c->Color.a));
  EXPECT_EQ(ValueAddress(c, Prop(c, "Vec"), 2), reinterpret_cast<uint8_t*>(&c->Vec.z));
  EXPECT_EQ(ValueAddress(c, Prop(c, "Vec"), -1), reinterpret_cast<uint8_t*>(&c->Vec.x));
  delete c;  // also destroys the inline component
}

// What reads a referenced word as a number goes by the property's kind:
// an integer of 7 reads 7, not the float of its bits.
TEST_F(CoreTest, ReferencedNumbersAreReadAndWrittenByTheirKind) {
  TTestAll* c = CreateComponent<TTestAll>();
  c->F = 2.5f;
  c->Int = 7;
  c->Byte = 200;
  c->Flag = 1;
  c->Vec = {1, 2, 3};
  // The rows run in order against the same component, so each write changes what a later row
  // reads. Int reads 7, and -3.75 written into it becomes -3. The Int row with index -1 then reads
  // that -3 and addresses word 0. Byte and Flag store -3 as the byte 253. Vec word 2 holds a
  // float. Vec word 3, Int word 1 and Text name no number, so they read 0 both before and after
  // the write.
  struct Case {
    const char* Property;
    int32_t Index;
    float Read;      // 0 for a reference to no number
    float Written;   // what reading gives after writing -3.75
  } cases[] = {
      {"F", 0, 2.5f, -3.75f},   {"Int", 0, 7, -3},        {"Int", -1, -3, -3},
      {"Byte", 0, 200, 253},    {"Flag", 0, 1, 253},      {"Vec", 2, 3, -3.75f},
      {"Vec", 3, 0, 0},         {"Int", 1, 0, 0},         {"Text", 0, 0, 0},
  };
  for (const Case& k : cases) {
    const KPropertyRef ref{c, Prop(c, k.Property), k.Index};
    EXPECT_EQ(ReadNumber(ref), k.Read) << k.Property << " " << k.Index;
    WriteNumber(NumberWord(ref), -3.75f);
    EXPECT_EQ(ReadNumber(ref), k.Written) << k.Property << " " << k.Index;
  }
  EXPECT_EQ(c->Int, -3);
  // A reference with no property, or with no component, reads 0.
  EXPECT_EQ(ReadNumber(KPropertyRef{c, nullptr, 0}), 0.0f);
  EXPECT_EQ(ReadNumber(KPropertyRef{nullptr, Prop(c, "F"), 0}), 0.0f);
  delete c;
}

TEST_F(CoreTest, ChangesClimbThroughOwnedListsButStopAtCode) {
  TTestAll* root = CreateComponent<TTestAll>();
  TTestAll* child = CreateComponent<TTestAll>(root->List);
  TTestAll* grandchild = CreateComponent<TTestAll>(child->List);
  TTestAll* code = CreateComponent<TTestAll>(root->Code);
  // Marks on both components and on both lists are cleared, so that each expectation below
  // reflects one event.
  root->Changed = child->Changed = 0;
  root->List->Changed = child->List->Changed = false;
  PropertyValue v{};
  // A property set on a component inside root->Code marks that Code list but leaves root
  // unchanged.
  SetProperty(code, Prop(code, "Int"), v);
  EXPECT_TRUE(root->Code->Changed);
  EXPECT_FALSE(root->Changed);
  // A mark on the grandchild climbs through child->List, child and root->List up to root.
  grandchild->MarkChanged();
  EXPECT_TRUE(child->List->Changed);
  EXPECT_TRUE(child->Changed);
  EXPECT_TRUE(root->List->Changed);
  EXPECT_TRUE(root->Changed);
  delete child;  // leaves its owner list first
  EXPECT_EQ(root->List->Count, 0);
  delete root;
}

TEST_F(CoreTest, CloneRedirectsInnerReferencesAndKeepsOuterOnes) {
  TTestAll* outside = CreateComponent<TTestAll>();
  TTestAll* tmpl = CreateComponent<TTestAll>();
  TTestAll* variable = CreateComponent<TTestAll>(tmpl->List);
  TTestAll* code = CreateComponent<TTestAll>(tmpl->Code);
  // code's references point both inside the template (variable) and outside it (outside), so that
  // the clone shows both treatments.
  code->PRef = {variable, Prop(variable, "F"), 0};
  code->Ref = outside;
  variable->Ref = tmpl;
  tmpl->Text = NewString("shared");
  tmpl->Private = 42;
  tmpl->Blob.Size = 3;
  tmpl->Blob.Data = static_cast<uint8_t*>(std::malloc(3));
  std::memcpy(tmpl->Blob.Data, "abc", 3);

  // References to components inside the cloned tree are redirected to their copies: PRef goes to
  // copyVariable and variable->Ref to copy. References outside the tree stay, as outside does. The
  // copy has no owner list and is marked changed.
  TTestAll* copy = static_cast<TTestAll*>(tmpl->Clone());
  ASSERT_EQ(copy->List->Count, 1);
  TTestAll* copyVariable = copy->List->At<TTestAll>(0);
  TTestAll* copyCode = copy->Code->At<TTestAll>(0);
  EXPECT_EQ(copyCode->PRef.Component, copyVariable);
  EXPECT_EQ(copyCode->PRef.Property, code->PRef.Property);
  EXPECT_EQ(copyCode->Ref, outside);
  EXPECT_EQ(copyVariable->Ref, copy);
  EXPECT_EQ(copy->Text, tmpl->Text);  // strings are shared
  EXPECT_EQ(copy->Private, 0);        // not cloned
  EXPECT_EQ(copy->OwnerList, nullptr);
  EXPECT_TRUE(copy->Changed);
  // Object ids stay zero on the originals and the copies alike.
  for (TTestAll* c : {tmpl, variable, code, copy, copyVariable, copyCode}) EXPECT_EQ(c->ObjectId, 0);
  // The blob is copied into a new buffer: deleting tmpl first and then comparing copy's bytes
  // shows that copy owns its own data.
  ASSERT_NE(copy->Blob.Data, tmpl->Blob.Data);
  delete tmpl;
  EXPECT_EQ(std::memcmp(copy->Blob.Data, "abc", 3), 0);
  delete copy;
  delete outside;
}

TEST_F(CoreTest, RegenerateAdoptsTheTopAndDestroysTheRest) {
  TTestContent* content = CreateComponent<TTestContent>();
  content->Payload = 5;
  content->Regenerate();  // no producers: data kept, flags cleared
  EXPECT_EQ(content->Payload, 5);
  EXPECT_FALSE(content->Changed);
  // Two producers push payloads 1 and 2. Regenerate keeps the one on top, the last pushed, and the
  // global CurrentContent and ProducerStack are null again afterwards.
  CreateComponent<TTestPush>(content->Producers)->Payload = 1;
  CreateComponent<TTestPush>(content->Producers)->Payload = 2;
  content->Regenerate();
  EXPECT_EQ(content->Payload, 2);
  EXPECT_FALSE(content->Changed);
  EXPECT_FALSE(content->Producers->Changed);
  EXPECT_EQ(CoreState.CurrentContent, nullptr);
  EXPECT_EQ(CoreState.ProducerStack, nullptr);
  delete content;  // the other pushed object was destroyed (checked by the leak sanitizer)
}

TEST_F(CoreTest, LogicalGroupExecutesWhenRunAndUpdatesWhenUpdated) {
  TLogicalGroup* group = CreateComponent<TLogicalGroup>();
  TTestAll* inner = CreateComponent<TTestAll>(group->Children);
  // An ownerless list holding the group runs both passes: the group's children execute only on
  // ExecuteAll, not on UpdateAll.
  TKComponentList outer(nullptr);
  outer.AddComponent(group);
  outer.UpdateAll();
  EXPECT_EQ(inner->executed, 0);
  outer.ExecuteAll();
  EXPECT_EQ(inner->executed, 1);
}
