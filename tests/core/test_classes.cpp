/*
 * Defines four component classes that exist only in the core tests and registers them over
 * borrowed class ids. Each has a property table giving every field's kind, default and flags.
 * CoreTest::SetUp registers them before each test, and TearDown calls RegisterAllClasses to put
 * the program's own classes back. MakeEveryKindTree builds a sample tree that fills every property
 * kind for tests that write and read projects.
 */
#include "test_classes.h"

#include <cstdlib>
#include <cstring>

#include "app/kapp.h"

using namespace kx;

// Entries name each field with its property kind; F, Color and Flag get defaults, RunTime is
// NotStored and Private is NoClone.
static constexpr KPropDecl kTestAllProps[] = {
    KX_PROP(TTestAll, F, pkFloat).Default(DefFloat(1.5f)),
    KX_PROP(TTestAll, Scalar, pkScalar),
    KX_PROP(TTestAll, Rect, pkRect),
    KX_PROP(TTestAll, Color, pkColor).Default(DefColor(1, 1, 1, 1)),
    KX_PROP(TTestAll, Text, pkString),
    KX_PROP(TTestAll, Ref, pkComponentRef),
    KX_PROP(TTestAll, Int, pkInteger),
    KX_PROP(TTestAll, PRef, pkPropertyRef),
    KX_PROP(TTestAll, Vec, pkVector3),
    KX_PROP(TTestAll, List, pkComponentList),
    KX_PROP(TTestAll, Byte, pkByte),
    KX_PROP(TTestAll, Inline, pkInlineComponent),
    KX_PROP(TTestAll, Flag, pkBoolean).Default(DefBool(true)),
    KX_PROP(TTestAll, Code, pkExpression),
    KX_PROP(TTestAll, Blob, pkBinary),
    KX_PROP(TTestAll, RunTime, pkFloat).NotStored(),
    KX_PROP(TTestAll, Private, pkInteger).NoClone(),
};
KX_DEFINE_CLASS_ID(TTestAll, TCommand, kTestAllId, kTestAllProps);

static constexpr KPropDecl kTestRefProps[] = {
    KX_PROP(TTestRefOnly, Target, pkComponentRef).RefClass("TTestAll"),
};
KX_DEFINE_CLASS_ID(TTestRefOnly, TKComponent, kTestRefId, kTestRefProps);

static constexpr KPropDecl kTestContentProps[] = {KX_PROP(TTestContent, Payload, pkInteger)};
KX_DEFINE_CLASS_ID(TTestContent, TContent, kTestContentId, kTestContentProps);

static constexpr KPropDecl kTestPushProps[] = {KX_PROP(TTestPush, Payload, pkInteger)};
KX_DEFINE_CLASS_ID(TTestPush, TContentProducer, kTestPushId, kTestPushProps);

// Copies Payload from other and then deletes it, so the caller gives up other. Because the cast is
// not checked, other must be a TTestContent.
void TTestContent::AdoptContent(TContent* other) {
  Payload = static_cast<TTestContent*>(other)->Payload;
  delete other;
}

// Ignores the incoming content and adds to stack a new TTestContent that carries this producer's
// Payload.
void TTestPush::Produce(TContent*, TKArrayList* stack) {
  TTestContent* made = CreateComponent<TTestContent>();
  made->Payload = Payload;
  stack->Add(made);
}

void CoreTest::SetUp() {
  // Registering puts each test class at its borrowed id, in place of the class registered there
  // before.
  for (const KClassDecl* d : {&TTestAll::Decl, &TTestRefOnly::Decl, &TTestContent::Decl, &TTestPush::Decl})
    RegisterClass(d);
}

void CoreTest::TearDown() { RegisterAllClasses(); }

// Returns FindByName's result, which code here uses without a null check.
static TKProperty* PropNamed(TKComponent* c, const char* name) { return GetProperties(c)->FindByName(name); }

// A tree that uses every property kind, with a forward reference (the
// first child refers to the second) and a property reference into code.
TTestAll* MakeEveryKindTree() {
  TTestAll* root = CreateComponent<TTestAll>();
  // The values differ from the declared defaults (F 1.5, Flag true), and some sit at edges: a
  // negative zero, a float of 1e30, and a byte above 127.
  root->F = -2.25f;
  root->Scalar = 1.0f;
  root->Rect = {1, 2, 3, 4};
  root->Color = {0, 128 / 255.0f, 1, 0.2f};
  root->Text = NewString("hello");
  root->Int = -7;
  root->Vec = {0.5f, -0.0f, 1e30f};
  root->Byte = 200;
  root->Flag = 0;
  root->Blob = {4, static_cast<uint8_t*>(std::malloc(4))};
  // The blob holds a zero byte and a 0xff byte.
  std::memcpy(root->Blob.Data, "\x01\x02\x00\xff", 4);
  // Creation order fixes list order: first comes before second, which is why first->Ref is a
  // forward reference.
  TTestAll* first = CreateComponent<TTestAll>(root->List);
  TTestAll* second = CreateComponent<TTestAll>(root->List);
  first->Ref = second;
  TTestAll* code = CreateComponent<TTestAll>(root->Code);
  // Refers to the Vec property of second from a component inside root's Code list.
  code->PRef = {second, PropNamed(second, "Vec"), 2};
  TTestAll* inlined = CreateComponent<TTestAll>();
  inlined->Int = 99;
  root->Inline = inlined;
  // second points back at root, so the tree holds a cycle of references.
  second->Ref = root;
  return root;
}

