// Writes small code lists by hand in postfix order, for components that
// run an expression per vertex, point or pixel.
//
//   Code(net->RenderVertexExpression)
//       .Address(net, "Vertex", 2).Value(net, "Vertex", 0).Value(net, "Vertex", 1).Op('*').Assign()
//       .End();
//
// Code that yields a value opens with Yield() and closes with Result().
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "core/kcore.h"
#include "script/kscript.h"

using namespace kx;

class Code {
 public:
  explicit Code(TKComponentList* list) : list_(list) {}

  // Pushes word `word` of a float property.
  Code& Value(TKComponent* c, const char* property, int32_t word = 0) {
    auto* op = CreateComponent<TExpPropValue4>(list_);
    op->Source = Ref(c, property, word);
    return *this;
  }
  // Pushes the address of word `word` of a property, for Assign.
  Code& Address(TKComponent* c, const char* property, int32_t word = 0) {
    auto* op = CreateComponent<TExpPropPtr>(list_);
    op->Target = Ref(c, property, word);
    return *this;
  }
  Code& Number(float value) {
    CreateComponent<TExpConstantFloat>(list_)->Constant = value;
    return *this;
  }
  // One of + - * / on the two floats on top.
  Code& Op(char symbol) {
    const char* symbols = "+-*/";
    auto* op = CreateComponent<TExpOpBinaryFloat>(list_);
    op->Kind = static_cast<uint8_t>(std::strchr(symbols, symbol) - symbols);
    return *this;
  }
  // Pops two floats a, b and skips the next `count` instructions when
  // a `test` b holds (test: "<", ">", "<=", ">=", "!=" or "==").
  Code& SkipIf(const char* test, int32_t count) {
    static const char* const tests[] = {"<", ">", "<=", ">=", "!=", "=="};
    auto* op = CreateComponent<TExpJump>(list_);
    for (int k = 0; k < 6; k++)
      if (std::strcmp(test, tests[k]) == 0) op->Kind = static_cast<uint8_t>(k + 1);
    op->Destination = count;
    return *this;
  }
  // Ends code that only assigns.
  Code& End() {
    CreateComponent<TExpReturn>(list_);
    return *this;
  }
  // Opens code that yields a value: a frame with one local.
  Code& Yield() {
    CreateComponent<TExpStackFrame>(list_)->Size = 1;
    return *this;
  }
  // Returns the value on top as the code's result.
  Code& Result() {
    auto* store = CreateComponent<TExpAccessLocal>(list_);
    store->Kind = 1;
    auto* ret = CreateComponent<TExpReturn>(list_);
    ret->HasFrame = 255;
    ret->HasReturnValue = 255;
    return *this;
  }
  // Stores the value on top at the address below it.
  Code& Assign() {
    CreateComponent<TExpAssign4>(list_);
    return *this;
  }

 private:
  static KPropertyRef Ref(TKComponent* c, const char* property, int32_t word) {
    TKProperty* p = GetProperties(c)->FindByName(property);
    EXPECT_NE(p, nullptr) << property;
    return KPropertyRef{c, p, word};
  }

  TKComponentList* list_;
};
