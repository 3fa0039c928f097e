// Support for benchmarks that write code lists by hand: property
// references and a builder that appends one opcode per call.
#pragma once

#include <cstdint>

#include "app/kapp.h"
#include "script/kscript.h"

using namespace kx;

inline KPropertyRef Ref(TKComponent* c, const char* name, int32_t word = 0) {
  return {c, GetProperties(c)->FindByName(name), word};
}

// Kinds of TExpOpBinaryFloat and TExpFuncCall the benchmarks use.
constexpr uint8_t kAdd = 0, kMul = 2, kSin = 0, kCos = 2;

// Appends opcodes to a code list: Ops(list).Address(x).Number(1).Assign().End().
class Ops {
 public:
  explicit Ops(TKComponentList* list) : list_(list) {}
  Ops& Value(const KPropertyRef& r) { return Add<TExpPropValue4>([&](auto* o) { o->Source = r; }); }
  Ops& Address(const KPropertyRef& r) { return Add<TExpPropPtr>([&](auto* o) { o->Target = r; }); }
  Ops& Number(float f) { return Add<TExpConstantFloat>([&](auto* o) { o->Constant = f; }); }
  Ops& Op(uint8_t kind) { return Add<TExpOpBinaryFloat>([&](auto* o) { o->Kind = kind; }); }
  Ops& Call(uint8_t kind) { return Add<TExpFuncCall>([&](auto* o) { o->Kind = kind; }); }
  Ops& Assign() { return Add<TExpAssign4>([](auto*) {}); }
  Ops& End() { return Add<TExpReturn>([](auto*) {}); }

 private:
  template <class T, class Set> Ops& Add(Set set) {
    set(CreateComponent<T>(list_));
    return *this;
  }
  TKComponentList* list_;
};
