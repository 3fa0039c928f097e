// Hand-assembled code lists for the interpreter tests, and a fixture that
// runs every test on both the plain and the decoded path.
#pragma once

#include <string>

#include "ktest.h"
#include "script/kscript.h"
#include "script/script_local.h"

using namespace kx;

// Appends opcodes to a code list, one call per instruction.
class CodeBuilder {
 public:
  // The builder does not own the list; the TKExpression holding it is owned by the fixture that
  // called NewCode.
  explicit CodeBuilder(TKComponentList* list) : list_(list) {}

  TKComponentList* List() const { return list_; }
  int32_t Size() const { return list_->Count; }

  // Each emitter appends one opcode and returns the builder, so a chain of calls reads in
  // execution order.
  CodeBuilder& F(float c) { return Add<TExpConstantFloat>([&](auto* o) { o->Constant = c; }); }
  CodeBuilder& I(int32_t c) { return Add<TExpConstantInt>([&](auto* o) { o->Constant = c; }); }
  CodeBuilder& OpF(uint8_t kind) { return Add<TExpOpBinaryFloat>([&](auto* o) { o->Kind = kind; }); }
  CodeBuilder& OpI(uint8_t kind) { return Add<TExpOpBinaryInt>([&](auto* o) { o->Kind = kind; }); }
  CodeBuilder& Value4(KPropertyRef r) { return Add<TExpPropValue4>([&](auto* o) { o->Source = r; }); }
  CodeBuilder& Value1(KPropertyRef r) { return Add<TExpPropValue1>([&](auto* o) { o->Source = r; }); }
  CodeBuilder& Ptr(KPropertyRef r) { return Add<TExpPropPtr>([&](auto* o) { o->Target = r; }); }
  CodeBuilder& Assign4() { return Add<TExpAssign4>([](auto*) {}); }
  CodeBuilder& Assign1() { return Add<TExpAssign1>([](auto*) {}); }
  // Destination and OperandType are stored exactly as given; nothing here checks or adjusts them.
  CodeBuilder& Jump(uint8_t kind, int32_t destination, uint8_t operandType = 0) {
    return Add<TExpJump>([&](auto* o) {
      o->Kind = kind;
      o->Destination = destination;
      o->OperandType = operandType;
    });
  }
  CodeBuilder& Call(uint8_t function) { return Add<TExpFuncCall>([&](auto* o) { o->Kind = function; }); }
  CodeBuilder& ArrayRead(TDefineArray* a) { return Add<TExpArrayRead>([&](auto* o) { o->TheArray = a; }); }
  CodeBuilder& ArrayWrite(TDefineArray* a) { return Add<TExpArrayWrite>([&](auto* o) { o->TheArray = a; }); }
  CodeBuilder& Frame(int32_t size) { return Add<TExpStackFrame>([&](auto* o) { o->Size = size; }); }
  CodeBuilder& Load(int32_t index) { return Local(0, index); }
  CodeBuilder& Store(int32_t index) { return Local(1, index); }
  CodeBuilder& Local(uint8_t kind, int32_t index) {
    return Add<TExpAccessLocal>([&](auto* o) {
      o->Kind = kind;
      o->Index = index;
    });
  }
  // Each flag is stored as 255 for true and 0 for false.
  CodeBuilder& Return(bool hasFrame, bool hasValue, int32_t argCount = 0) {
    return Add<TExpReturn>([&](auto* o) {
      o->HasFrame = hasFrame ? 255 : 0;
      o->HasReturnValue = hasValue ? 255 : 0;
      o->ArgCount = argCount;
    });
  }
  CodeBuilder& Misc(uint8_t kind) { return Add<TExpMisc>([&](auto* o) { o->Kind = kind; }); }
  CodeBuilder& UserCall(TKLibrary* library, int32_t index) {
    return Add<TExpUserFuncCall>([&](auto* o) {
      o->Library = library;
      o->FunctionIndex = index;
    });
  }
  CodeBuilder& Convert(uint8_t kind) { return Add<TExpConvert>([&](auto* o) { o->Kind = kind; }); }

  // A value-yielding top level: one local, `body` leaves the value, which
  // goes to local 0 and is returned.
  template <class Body> CodeBuilder& Yield(Body body) {
    // Frame(1) reserves local 0 before the body runs; Store(0) then takes the body's value, and
    // the return with frame and value hands it out as ExpressionResult.
    Frame(1);
    body(*this);
    Store(0);
    return Return(true, true);
  }

 private:
  // The opcode is created into list_ first and filled in by set afterwards, so list order is call
  // order.
  template <class T, class Set> CodeBuilder& Add(Set set) {
    set(CreateComponent<T>(list_));
    return *this;
  }
  TKComponentList* list_;
};

// A word of a component's property.
inline KPropertyRef Ref(TKComponent* c, const char* property, int32_t index = 0) {
  // The property is found by name in the class's table; index picks the word within it.
  return KPropertyRef{c, GetProperties(c)->FindByName(property), index};
}

// Every test runs twice: opcode by opcode, and through the decoded form.
class ScriptPaths : public ::testing::TestWithParam<bool> {
 public:
  // A fresh code list owned by the fixture.
  CodeBuilder NewCode() { return CodeBuilder(Own(CreateComponent<TKExpression>())->Expression); }
  TKLibrary* NewLibrary() { return Own(CreateComponent<TKLibrary>()); }
  TDefineVariable* NewVariable(float value = 0) {
    auto* v = Own(CreateComponent<TDefineVariable>());
    v->Value = value;
    return v;
  }
  TDefineArray* NewArray(uint8_t dimensions, int32_t e1, int32_t e2 = 0, int32_t e3 = 0) {
    auto* a = Own(CreateComponent<TDefineArray>());
    a->Dimensions = dimensions;
    a->Extent1 = e1;
    a->Extent2 = e2;
    a->Extent3 = e3;
    return a;
  }
  // Everything passed here is deleted in TearDown, in the order it was added.
  template <class T> T* Own(T* c) {
    owned_.push_back(c);
    return c;
  }

 protected:
  // The result cell is cleared so a run that stores nothing reads as 0, and the handover count is
  // recorded for the check in TearDown.
  void SetUp() override {
    ResetScriptState();
    ExpressionResult.Bits = 0;
    handoversAtStart_ = Interp.Handovers;
  }
  void TearDown() override {
    for (TKComponent* c : owned_) delete c;
    // On the decoded path, well-formed code must not be handed over; tests running malformed code
    // opt out through AllowHandover.
    if (Decoded() && !allowHandover_) {
      EXPECT_EQ(Interp.Handovers, handoversAtStart_) << "well-formed code left the decoded path";
    }
  }
  // For tests that run malformed code, which the decoded path hands over.
  void AllowHandover() { allowHandover_ = true; }

  // The parameter is true for the decoded path and false for the plain one.
  bool Decoded() const { return GetParam(); }
  void Run(const CodeBuilder& code) { Run(code.List()); }
  void Run(TKComponentList* list) { Decoded() ? RunCode(list) : RunCodePlain(list); }
  float RunFloat(const CodeBuilder& code) {
    Run(code);
    return ExpressionResult.F;
  }
  int32_t RunInt(const CodeBuilder& code) {
    Run(code);
    return ExpressionResult.I;
  }

 private:
  std::vector<TKComponent*> owned_;
  uint64_t handoversAtStart_ = 0;
  bool allowHandover_ = false;
};

inline std::string PathName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Decoded" : "Plain"; }

// Bool supplies false and true, and PathName names them Plain and Decoded, so each TEST_P of a
// suite runs once per path.
#define KX_BOTH_PATHS(Suite) INSTANTIATE_TEST_SUITE_P(Paths, Suite, ::testing::Bool(), PathName)
