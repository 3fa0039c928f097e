// The per-pixel script workload of the interpreter benchmarks: for each
// pixel of a 512 x 512 image, with x and y in 0..1,
//   r = x*y + 0.5*sin(x*10),  g = clamp(y*y - x, 0, 1),  b = frac(x*7 + y*3)
// as a hand-assembled code list. RunImage runs it a row at a time through
// RunCodeOver, the way the bitmap expression producer runs it.
#pragma once

#include <vector>

#include "app/kapp.h"
#include "script/script_local.h"

namespace kx::bench {

constexpr int kSide = 512;
constexpr int kPixels = kSide * kSide;
constexpr uint8_t kAdd = 0, kSub = 1, kMul = 2;
constexpr uint8_t kSin = 0, kFrac = 5, kClamp = 17;

struct ScriptImage {
  TKExpression* Holder;
  TDefineVariable *X, *Y, *R, *G, *B;

  ScriptImage() {
    RegisterAllClasses();
    Holder = CreateComponent<TKExpression>();
    TDefineVariable** vars[] = {&X, &Y, &R, &G, &B};
    for (TDefineVariable** v : vars) *v = CreateComponent<TDefineVariable>();
    Assemble();
  }
  ~ScriptImage() {
    for (TKComponent* c : {static_cast<TKComponent*>(Holder), static_cast<TKComponent*>(X), static_cast<TKComponent*>(Y),
                           static_cast<TKComponent*>(R), static_cast<TKComponent*>(G), static_cast<TKComponent*>(B)})
      delete c;
  }

  static KPropertyRef Word(TDefineVariable* v) { return {v, GetProperties(v)->FindByName("Value"), 0}; }
  template <class T> T* Op() { return CreateComponent<T>(Holder->Expression); }
  void Const(float c) { Op<TExpConstantFloat>()->Constant = c; }
  void Load(TDefineVariable* v) { Op<TExpPropValue4>()->Source = Word(v); }
  void Address(TDefineVariable* v) { Op<TExpPropPtr>()->Target = Word(v); }
  void Binary(uint8_t kind) { Op<TExpOpBinaryFloat>()->Kind = kind; }
  void Call(uint8_t function) { Op<TExpFuncCall>()->Kind = function; }

  // What a compiler emits for the three assignments, in order.
  void Assemble() {
    Address(R), Load(X), Load(Y), Binary(kMul), Const(0.5f), Load(X), Const(10), Binary(kMul), Call(kSin),
        Binary(kMul), Binary(kAdd), Op<TExpAssign4>();
    Address(G), Load(Y), Load(Y), Binary(kMul), Load(X), Binary(kSub), Const(0), Const(1), Call(kClamp),
        Op<TExpAssign4>();
    Address(B), Load(X), Const(7), Binary(kMul), Load(Y), Const(3), Binary(kMul), Binary(kAdd), Call(kFrac),
        Op<TExpAssign4>();
    Op<TExpReturn>();
  }

  // One pass over the image (3 floats a pixel); false when the code list
  // cannot run a row at a time.
  bool RunImage(std::vector<float>& image) {
    std::vector<float> columnX(kSide);
    for (int column = 0; column < kSide; column++) columnX[column] = static_cast<float>(column) / kSide;
    for (int row = 0; row < kSide; row++) {
      float* p = &image[3 * kSide * row];
      const KLane lanes[] = {{&X->Value, columnX.data(), 1, nullptr, 0},
                             {&R->Value, nullptr, 0, p, 3},
                             {&G->Value, nullptr, 0, p + 1, 3},
                             {&B->Value, nullptr, 0, p + 2, 3}};
      Y->Value = static_cast<float>(row) / kSide;
      if (!RunCodeOver(Holder->Expression, lanes, 4, kSide)) return false;
    }
    return true;
  }
};


}  // namespace kx::bench
