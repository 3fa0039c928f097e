// RunCodeOver against running the same code element by element, on the
// plain path and the decoded path: randomly generated code over a few
// hundred elements gives the same outputs, bit for bit, the same result
// and the same stale locals for later runs.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "code_builder.h"

using namespace kx;

namespace {

constexpr uint8_t kSub = 1;
constexpr uint8_t kNotEqual = 5, kIntegers = 1;
constexpr int32_t kElements = 150;  // two whole blocks and part of a third
constexpr int32_t kLocals = 4;
// Built-ins by arity that have no effect beyond their result.
constexpr uint8_t kPure1[] = {0, 1, 2, 3, 5, 6, 8, 9, 12};  // sin sqrt cos abs frac exp ceil floor round
constexpr uint8_t kPure2[] = {14, 15, 18};                  // arcTan2 noise2 power
constexpr uint8_t kPure3[] = {16, 17};                      // noise3 clamp
constexpr uint8_t kRandomUnit = 4;

// The words the code works on: lane A is read and written, B only read,
// C only written (it carries from element to element), U is the same for
// every element; Table is an array the code reads.
struct Words {
  TDefineVariable *A, *B, *C, *U;
  TDefineArray* Table;
};

// Writes well-formed code of random shape: assignments of expression trees
// with branches, loops, built-ins and array reads, now and then something
// that makes some elements stop (an integer division by zero, an index
// outside the array) or that keeps the code from running in blocks at all
// (a store to B or U, a built-in with effects).
class CodeGenerator {
 public:
  CodeGenerator(CodeBuilder& code, const Words& w, uint32_t seed) : c_(code), w_(w), rng_(seed) {}

  void Program() {
    c_.Frame(kLocals);
    std::fill(std::begin(set_), std::end(set_), false);
    for (int n = Pick(1, 4); n > 0; n--) Statement(2);
    if (Chance(60)) {
      if (!set_[0]) Float(2), c_.Store(0);
      c_.Return(true, true);
    } else {
      c_.Return(true, false);
    }
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool Chance(int percent) { return Pick(1, 100) <= percent; }
  float AnyFloat() {
    const float special[] = {0.0f, -0.0f, 1.0f, 0.5f, 3.0f, -2.5f, 1e30f, std::numeric_limits<float>::infinity()};
    return Chance(70) ? std::uniform_real_distribution<float>(-4, 4)(rng_) : special[Pick(0, 7)];
  }
  KPropertyRef Value(TDefineVariable* v) { return Ref(v, "Value"); }

  // Emits `cond ? then : otherwise`, each part leaving one cell.
  template <class Cond, class Then, class Else>
  void Branch(Cond cond, Then then, Else otherwise, uint8_t kind, uint8_t type) {
    cond();
    TExpJump* skipThen = Jump(kind, type);
    const int32_t thenStart = c_.Size();
    otherwise();
    TExpJump* skipElse = Jump(0, 0);
    skipThen->Destination = c_.Size() - thenStart;
    const int32_t elseStart = c_.Size();
    then();
    skipElse->Destination = c_.Size() - elseStart;
  }
  TExpJump* Jump(uint8_t kind, uint8_t type) {
    c_.Jump(kind, 0, type);
    return static_cast<TExpJump*>(c_.List()->GetComponent(c_.Size() - 1));
  }

  void Float(int depth) {
    const int choice = depth <= 0 ? Pick(0, 3) : Pick(0, 11);
    switch (choice) {
      case 0: c_.F(AnyFloat()); break;
      case 1: c_.Value4(Value(w_.A)); break;
      case 2: c_.Value4(Value(Chance(50) ? w_.B : w_.U)); break;
      case 3: LoadLocal(); break;
      case 4:
      case 5: Float(depth - 1), Float(depth - 1), c_.OpF(static_cast<uint8_t>(Pick(0, 3))); break;
      case 6: Float(depth - 1), c_.Call(kPure1[Pick(0, std::size(kPure1) - 1)]); break;
      case 7: Float(depth - 1), Float(depth - 1), c_.Call(kPure2[Pick(0, std::size(kPure2) - 1)]); break;
      case 8:
        Float(depth - 1), Float(depth - 1), Float(depth - 1);
        c_.Call(kPure3[Pick(0, std::size(kPure3) - 1)]);
        break;
      case 9: Int(depth - 1), c_.Convert(1); break;
      case 10:
        Branch([&] { Float(depth - 1), Float(depth - 1); }, [&] { Float(depth - 1); }, [&] { Float(depth - 1); },
               static_cast<uint8_t>(Pick(1, 7)), 0);
        break;
      default:
        if (Chance(5)) {
          c_.Call(kRandomUnit);
        } else {
          Index(), c_.ArrayRead(w_.Table), c_.Convert(1);
        }
    }
  }

  void Int(int depth) {
    switch (depth <= 0 ? Pick(0, 1) : Pick(0, 3)) {
      case 0: {
        const int32_t edges[] = {-1, std::numeric_limits<int32_t>::min()};
        c_.I(Chance(70) ? Pick(-3, 9) : edges[Pick(0, 1)]);
        break;
      }
      case 1: Float(depth - 1), c_.Convert(0); break;
      case 2: Int(depth - 1), Int(depth - 1), c_.OpI(static_cast<uint8_t>(Pick(0, 3))); break;
      default:
        Branch([&] { Int(depth - 1), Int(depth - 1); }, [&] { Int(depth - 1); }, [&] { Int(depth - 1); },
               static_cast<uint8_t>(Pick(1, 6)), kIntegers);
    }
  }

  // An array index: in range from a lane's fraction, now and then outside.
  void Index() {
    if (Chance(10)) {
      c_.I(8);
      return;
    }
    c_.Value4(Value(w_.A)).Call(5).Call(3).F(8).OpF(2).Convert(0);  // int(abs(frac(A)) * 8)
  }

  // Mostly a local written before; now and then one whose value is stale.
  void LoadLocal() {
    int32_t k = Pick(0, kLocals - 2);
    if (!set_[k] && Chance(80)) {
      c_.F(AnyFloat());
      return;
    }
    c_.Load(k);
  }

  void Statement(int depth) {
    switch (Pick(0, 9)) {
      case 0:
      case 1:
      case 2: c_.Ptr(Value(Chance(60) ? w_.A : w_.C)), Float(depth), c_.Assign4(); break;
      case 3: {
        const int32_t k = Pick(0, kLocals - 2);
        Float(depth), c_.Store(k);
        set_[k] = true;
        break;
      }
      case 4: Float(depth), c_.Misc(0); break;
      case 5:
        // Loops do not nest: they share their counter.
        if (depth >= 2) {
          Loop(depth);
        } else {
          Float(depth), c_.Misc(0);
        }
        break;
      case 6: c_.Ptr(Value(w_.C)), Float(depth), c_.Misc(1).Misc(0).Assign4(); break;
      case 7:
        if (Chance(20)) {
          c_.Ptr(Value(Chance(50) ? w_.B : w_.U)), Float(depth), c_.Assign4();
          break;
        }
        [[fallthrough]];
      default: c_.Ptr(Value(w_.A)).Ptr(Value(w_.C)), Float(depth), c_.Assign4(), Float(depth), c_.Assign4();
    }
  }

  // for (i = 1..3) statement, the counter in the last local.
  void Loop(int depth) {
    const int32_t counter = kLocals - 1;
    c_.I(Pick(1, 3)).Store(counter);
    const int32_t top = c_.Size();
    if (depth > 0) Statement(depth - 1);
    c_.Load(counter).I(1).OpI(kSub).Misc(1).Store(counter).I(0);
    c_.Jump(kNotEqual, top - c_.Size() - 1, kIntegers);
  }

  CodeBuilder& c_;
  const Words& w_;
  std::mt19937 rng_;
  bool set_[kLocals] = {};
};

// One way of running the code over all elements, and what it leaves.
struct Outcome {
  std::vector<uint32_t> A, C;
  uint32_t Result;
  uint32_t Locals[kLocals];
  uint32_t Random;
};

enum class Way { Plain, Decoded, Blocks };

class Lanes : public ::testing::Test {
 protected:
  void SetUp() override {
    w_.A = Own(CreateComponent<TDefineVariable>());
    w_.B = Own(CreateComponent<TDefineVariable>());
    w_.C = Own(CreateComponent<TDefineVariable>());
    w_.U = Own(CreateComponent<TDefineVariable>());
    w_.Table = Own(CreateComponent<TDefineArray>());
    w_.Table->Extent1 = 8;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-3, 3);
    for (int32_t i = 0; i < kElements; i++) {
      // A interleaved with a second channel, to run with a stride.
      inA_.push_back(value(rng)), inA_.push_back(0);
      inB_.push_back(i < 3 ? 0.0f : value(rng));
    }
    KCell index{};
    const char* problem;
    for (int32_t k = 0; k < 8; k++) {
      index.I = k;
      *w_.Table->ElementCell(&index, problem) = static_cast<uint32_t>(k * 3 - 7);
    }
  }
  void TearDown() override {
    for (TKComponent* c : owned_) delete c;
  }
  template <class T> T* Own(T* c) {
    owned_.push_back(c);
    return c;
  }

  // Every way starts from the same words, stack, result and random state.
  void Reset() {
    w_.A->Value = w_.B->Value = 0;
    w_.C->Value = 0.25f;
    w_.U->Value = 1.5f;
    for (KCell& cell : Interp.Cells) cell.Bits = 0x3F000000u;  // 0.5 in every stale local
    ExpressionResult = FloatCell(-1.0f);
    RandomState = 12345;
  }

  Outcome Run(TKComponentList* code, Way way, bool& inBlocks) {
    Reset();
    Outcome out{};
    out.A.resize(2 * kElements);
    out.C.resize(kElements);
    std::vector<float> a(inA_), c(kElements);
    const KLane lanes[] = {{&w_.A->Value, inA_.data(), 2, a.data(), 2},
                           {&w_.B->Value, inB_.data(), 1, nullptr, 0},
                           {&w_.C->Value, nullptr, 0, c.data(), 1}};
    inBlocks = way == Way::Blocks && RunCodeOver(code, lanes, 3, kElements);
    if (!inBlocks) {
      for (int32_t i = 0; i < kElements; i++) {
        w_.A->Value = inA_[2 * i];
        w_.B->Value = inB_[i];
        way == Way::Plain ? RunCodePlain(code) : RunCode(code);
        a[2 * i] = w_.A->Value;
        c[i] = w_.C->Value;
      }
    }
    std::memcpy(out.A.data(), a.data(), a.size() * 4);
    std::memcpy(out.C.data(), c.data(), c.size() * 4);
    out.Result = static_cast<uint32_t>(ExpressionResult.Bits);
    // The frame of the top level starts at cell 2.
    for (int32_t k = 0; k < kLocals; k++) out.Locals[k] = static_cast<uint32_t>(Interp.Stack[2 + k].Bits);
    out.Random = RandomState;
    return out;
  }

  Words w_{};
  std::vector<float> inA_, inB_;
  std::vector<TKComponent*> owned_;
};

void ExpectSame(const Outcome& x, const Outcome& y, const char* what) {
  SCOPED_TRACE(what);
  for (size_t i = 0; i < x.A.size(); i++) ASSERT_EQ(x.A[i], y.A[i]) << "lane A, element " << i / 2;
  for (size_t i = 0; i < x.C.size(); i++) ASSERT_EQ(x.C[i], y.C[i]) << "lane C, element " << i;
  EXPECT_EQ(x.Result, y.Result) << "result";
  for (int32_t k = 0; k < kLocals; k++) EXPECT_EQ(x.Locals[k], y.Locals[k]) << "local " << k;
  EXPECT_EQ(x.Random, y.Random) << "random state";
}

TEST_F(Lanes, RandomCodeGivesTheSameAsElementByElement) {
  const uint64_t blocksAtStart = Interp.LaneBlocks, droppedAtStart = Interp.LaneBlocksDropped;
  int32_t inBlocksCount = 0;
  KSingleStopReport oneReport;  // the elements that stop are expected
  for (uint32_t seed = 1; seed <= 400; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto* holder = Own(CreateComponent<TKExpression>());
    CodeBuilder code(holder->Expression);
    CodeGenerator(code, w_, seed).Program();
    bool inBlocks;
    const Outcome plain = Run(code.List(), Way::Plain, inBlocks);
    const Outcome decoded = Run(code.List(), Way::Decoded, inBlocks);
    const Outcome blocks = Run(code.List(), Way::Blocks, inBlocks);
    inBlocksCount += inBlocks;
    ExpectSame(plain, decoded, "decoded against plain");
    ExpectSame(plain, blocks, "blocks against plain");
    if (HasFatalFailure()) return;
  }
  // The generator reaches every road: code run in blocks, blocks run again
  // element by element, and code refused.
  EXPECT_GT(inBlocksCount, 100);
  EXPECT_LT(inBlocksCount, 400);
  EXPECT_GT(Interp.LaneBlocks - blocksAtStart, 100u);
  EXPECT_GT(Interp.LaneBlocksDropped - droppedAtStart, 20u);
}

}  // namespace
