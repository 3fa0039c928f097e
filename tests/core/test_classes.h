// Component classes that exist only in the core tests: one field of every
// property kind, a reference restricted to a class, and content with a
// producer that pushes what it is told to.
#pragma once

#include "ktest.h"

using namespace kx;

struct TTestAll : TCommand {
  KX_CLASS(TTestAll)
  float F;
  float Scalar;
  KRect Rect;
  Color4 Color;
  const char* Text;
  TKComponent* Ref;
  int32_t Int;
  KPropertyRef PRef;
  Vector3 Vec;
  TKComponentList* List;
  uint8_t Byte;
  TKComponent* Inline;
  uint8_t Flag;
  TKComponentList* Code;
  KBinary Blob;
  float RunTime;   // not stored
  int32_t Private; // not cloned
  int executed = 0;
  void (*onExecute)(TTestAll* self) = nullptr;
  void Execute() override {
    executed++;
    if (onExecute) onExecute(this);
  }
};

struct TTestRefOnly : TKComponent {
  KX_CLASS(TTestRefOnly)
  TTestAll* Target;
};

struct TTestContent : TContent {
  KX_CLASS(TTestContent)
  int32_t Payload;
  void AdoptContent(TContent* other) override;
};

struct TTestPush : TContentProducer {
  KX_CLASS(TTestPush)
  int32_t Payload;
  void Produce(TContent* content, TKArrayList* stack) override;
};

// Ids borrowed for the test classes; the fixture puts the real classes back.
constexpr int kTestAllId = 86, kTestRefId = 87, kTestContentId = 88, kTestPushId = 89;

// A tree that uses every property kind, with a forward reference (the
// first child refers to the second) and a property reference into code.
TTestAll* MakeEveryKindTree();

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};
