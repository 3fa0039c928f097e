// Stopping code that does not end: the interrupt flag stops a run at its
// next backward jump or call, on both paths, and is reported once.
#include <algorithm>

#include "code_builder.h"

using namespace kx;

namespace {

class Interrupt : public ScriptPaths {
 protected:
  void SetUp() override {
    ScriptPaths::SetUp();
    AllowHandover();
    ClearInterrupt();
  }
  void TearDown() override {
    ClearInterrupt();
    ScriptHooks = NoScriptHost;
    ScriptPaths::TearDown();
  }
  std::string RunCapturing(TKComponentList* code) {
    testing::internal::CaptureStderr();
    Run(code);
    return testing::internal::GetCapturedStderr();
  }
};
KX_BOTH_PATHS(Interrupt);

int hostAsked = 0;

// while (1) {}: a jump to itself.
CodeBuilder& Forever(CodeBuilder& code) { return code.Jump(0, -1); }

// The host asked while the loop spins says "interrupt" on its third answer.
TEST_P(Interrupt, TheHostStopsALoopThatNeverEnds) {
  hostAsked = 0;
  ScriptHooks.InterruptWanted = [] { return ++hostAsked == 3; };
  CodeBuilder code = NewCode();
  Forever(code);
  const std::string report = RunCapturing(code.List());
  EXPECT_EQ(hostAsked, 3);
  EXPECT_TRUE(InterruptRequested());
  EXPECT_NE(report.find("code stopped: interrupted at opcode 0 (TExpJump)"), std::string::npos) << report;
}

// The host is asked after the same number of backward jumps and calls on
// both paths (forward jumps and returns do not count), so a loop that it
// stops ends on the same turn: each turn below counts itself, calls a
// function, takes a forward jump and jumps back, two counted events; the
// host is asked on the 4097th, the call of turn 2049.
TEST_P(Interrupt, BothPathsAskTheHostAtTheSameMoment) {
  hostAsked = 0;
  ScriptHooks.InterruptWanted = [] { return ++hostAsked == 1; };
  TDefineVariable* turns = NewVariable();
  TKLibrary* library = NewLibrary();
  CodeBuilder(library->Source).Return(false, false);
  CodeBuilder code = NewCode();
  code.Ptr(Ref(turns, "Value")).Value4(Ref(turns, "Value")).F(1).OpF(0).Assign4()  // 0
      .UserCall(library, 0).Jump(0, 1).F(9).Jump(0, -9).Return(false, false);   // 5
  const std::string report = RunCapturing(code.List());
  EXPECT_EQ(hostAsked, 1);
  EXPECT_EQ(turns->Value, 2049.0f);
  EXPECT_NE(report.find("interrupted at opcode 5 (TExpUserFuncCall)"), std::string::npos) << report;
}

// Once requested, every later run stops at once, and only the first is
// reported; straight code and forward jumps still run to their end.
TEST_P(Interrupt, ARequestStopsLoopsAndCallsAndIsReportedOnce) {
  RequestInterrupt();
  CodeBuilder loop = NewCode(), other = NewCode(), call = NewCode(), straight = NewCode();
  Forever(loop);
  other.F(1).Jump(0, -2);
  TKLibrary* library = NewLibrary();
  CodeBuilder(library->Source).Return(false, false);
  call.UserCall(library, 0).Return(false, false);
  straight.Frame(1).F(4).Store(0).Jump(0, 0).Return(true, true);
  std::string reports = RunCapturing(loop.List()) + RunCapturing(other.List()) + RunCapturing(call.List());
  EXPECT_EQ(std::count(reports.begin(), reports.end(), '\n'), 1) << reports;
  ExpressionResult.F = 0;
  EXPECT_EQ(RunCapturing(straight.List()), "");
  EXPECT_EQ(ExpressionResult.F, 4.0f);
}

TEST_P(Interrupt, ClearedCodeRunsAgain) {
  RequestInterrupt();
  CodeBuilder code = NewCode();
  // for (i = 3; i > 0; i--) ... leaving i: a loop that ends by itself.
  code.Frame(1).I(3).Store(0).Load(0).I(0).Jump(3, 5, 1).Load(0).I(1).OpI(1).Store(0).Jump(0, -8).Return(true, true);
  RunCapturing(code.List());
  ClearInterrupt();
  ExpressionResult.I = -1;
  EXPECT_EQ(RunCapturing(code.List()), "");
  EXPECT_EQ(ExpressionResult.I, 0);
}

// A producer that runs faulty code per pixel reports one stop, whichever
// lists stop; outside it each list reports its own.
TEST_P(Interrupt, OneStopReportPerScope) {
  CodeBuilder first = NewCode(), second = NewCode();
  first.OpF(0);
  second.F(1).Convert(7);
  std::string inside;
  {
    KSingleStopReport once;
    for (int i = 0; i < 3; i++) inside += RunCapturing(first.List()) + RunCapturing(second.List());
  }
  EXPECT_EQ(std::count(inside.begin(), inside.end(), '\n'), 1) << inside;
  CodeBuilder third = NewCode(), fourth = NewCode();
  third.OpF(0);
  fourth.OpF(0);
  const std::string outside = RunCapturing(third.List()) + RunCapturing(fourth.List());
  EXPECT_EQ(std::count(outside.begin(), outside.end(), '\n'), 2) << outside;
}

}  // namespace
