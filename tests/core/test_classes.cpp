#include "test_classes.h"

#include "app/kapp.h"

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
KX_DEFINE_CLASS(TTestAll, TCommand, kTestAllId, kTestAllProps);

static constexpr KPropDecl kTestRefProps[] = {
    KX_PROP(TTestRefOnly, Target, pkComponentRef).RefClass("TTestAll"),
};
KX_DEFINE_CLASS(TTestRefOnly, TKComponent, kTestRefId, kTestRefProps);

static constexpr KPropDecl kTestContentProps[] = {KX_PROP(TTestContent, Payload, pkInteger)};
KX_DEFINE_CLASS(TTestContent, TContent, kTestContentId, kTestContentProps);

static constexpr KPropDecl kTestPushProps[] = {KX_PROP(TTestPush, Payload, pkInteger)};
KX_DEFINE_CLASS(TTestPush, TContentProducer, kTestPushId, kTestPushProps);

void TTestContent::AdoptContent(TContent* other) {
  Payload = static_cast<TTestContent*>(other)->Payload;
  delete other;
}

void TTestPush::Produce(TContent*, TKArrayList* stack) {
  TTestContent* made = CreateComponent<TTestContent>();
  made->Payload = Payload;
  stack->Add(made);
}

void CoreTest::SetUp() {
  for (const KClassDecl* d : {&TTestAll::Decl, &TTestRefOnly::Decl, &TTestContent::Decl, &TTestPush::Decl})
    RegisterClass(d);
}

void CoreTest::TearDown() { RegisterAllClasses(); }
