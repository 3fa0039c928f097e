// The interpreter state, the run of a code list, calls and returns, and the
// report of a stopped run.
#include <bitset>
#include <cstdio>
#include <new>
#include <string>

#include "script/script_local.h"

namespace kx {

KInterpreter Interp{};
KCell ExpressionResult{};

// Only the first fault of a run is kept; later ones leave it unchanged. It returns false so a
// caller can write `return Fault(...)`.
bool Fault(const char* problem) {
  if (!Interp.Fault) Interp.Fault = problem;
  return false;
}

uint8_t* PropertyWord(const KPropertyRef& ref, uint32_t& width, const char*& problem) {
  if (!ref.Component || !ref.Property) {
    problem = "null property reference";
    return nullptr;
  }
  const TKProperty* p = ref.Property;
  TKPropertyList* props = GetProperties(ref.Component);
  // The Id must index this component's own list and point back at the same property, so a
  // reference taken from another component's property is refused.
  if (p->Id < 0 || p->Id >= props->Count || props->Get(p->Id) != p) {
    problem = "property reference to a property its component does not have";
    return nullptr;
  }
  if (!PropertyKindHoldsNumbers(p->Kind)) {
    problem = "property reference to a property that holds no number";
    return nullptr;
  }
  int kindWidth = PropertyKindWidth(p->Kind);
  // Index counts 4-byte words: a kind 12 bytes wide accepts indices 1 and 2 but not 3.
  if (ref.Index > 0 && ref.Index >= kindWidth / 4) {
    problem = "property reference to a word the property does not have";
    return nullptr;
  }
  // Kinds narrower than a word keep their own width, for example 1; wider kinds give 4, with Index
  // choosing the word.
  width = kindWidth < 4 ? kindWidth : 4;
  return ValueAddress(ref.Component, p, ref.Index);
}

// Rebuilds the free list from every slot that no cell of Interp.Cells names, so an address still
// held on the stack keeps its slot.
void SweepAddressSlots() {
  std::bitset<kAddressSlots> named;
  for (const KCell& c : Interp.Cells)
    if (IsAddressCell(c)) named.set(AddressSlotIndex(c));
  Interp.FreeSlotCount = 0;
  for (uint32_t slot = 0; slot < kAddressSlots; slot++)
    if (!named[slot]) Interp.FreeSlots[Interp.FreeSlotCount++] = static_cast<uint16_t>(slot);
  Interp.AddressesIssued = 0;
}

// ---------------------------------------------------------------------------
// Calls

bool CallFunction(TKLibrary* library, int32_t functionIndex) {
  if (!library || !library->Source) return Fault("null library reference");
  if (functionIndex < 0 || functionIndex >= library->Source->Count) return Fault("call outside its code list");
  if (StopRequested()) return Fault(kInterrupted);
  if (!HasRoom(1)) return false;
  if (Interp.CallDepth + 1 >= ExpressionStackSize) return Fault("calls nested too deeply");
  // The return cell is tagged with the new call depth, and the caller's position is saved under
  // that depth.
  Push(ReturnCell(Interp.CallDepth + 1));
  Interp.Calls[++Interp.CallDepth] = Interp.Code;
  // The position is one before the function because the runners step past each executed opcode
  // (RunPlain's increment, RunDecoded's Position + 1).
  Interp.Code = {library->Source, functionIndex - 1, nullptr};
  return true;
}

// ---------------------------------------------------------------------------
// Runs

void BeginRun(TKComponentList* code) {
  Interp.RunSerial++;
  Interp.AddressesIssued = 0;
  Interp.StackDepth = 0;
  Interp.FrameIndex = 0;
  Interp.CallDepth = 0;
  Interp.Fault = nullptr;
  Interp.ReadAboveTop = false;
  // Depth 0 marks the bottom return, which RunDecoded's fcReturn recognises as the plain end of a
  // top-level run.
  Push(ReturnCell(0));
  Interp.Code = {code, 0, nullptr};
}

void ResetScriptState() {
  uint64_t serial = Interp.RunSerial;
  new (&Interp) KInterpreter{};  // in place: the state is too large for a temporary
  // The serial still moves forward, so handles from earlier runs do not match later ones.
  Interp.RunSerial = serial + 1;
  ClearInterrupt();
}

void RunPlain() {
  KCodePos& at = Interp.Code;
  while (!Interp.Fault && at.List) {
    if (at.Position >= at.List->Count) {
      at.Position = at.List->Count - 1;
      Fault(kRunsPastEnd);
      return;
    }
    TExpBase* op = ComponentAs<TExpBase>(static_cast<TKComponent*>(at.List->Items[at.Position]));
    if (!op) {
      Fault("item that is not an opcode");
      return;
    }
    op->Execute();
    // The check comes before the increment, so a fault leaves Position on the opcode that raised
    // it for ReportStop.
    if (Interp.Fault || !at.List) return;
    at.Position++;
  }
}

namespace {

void ReportStop() {
  if (!StopReportWanted()) return;
  const KCodePos& at = Interp.Code;
  TKComponent* item = static_cast<TKComponent*>(at.List->Items[at.Position]);
  std::string text = std::string("code stopped: ") + Interp.Fault + " at opcode " + std::to_string(at.Position) +
                     " (" + (item ? item->ClassName() : "null") + ") of a list of " +
                     std::to_string(at.List->Count);
  if (item && item->Place) text += ", " + item->Place->Where;
  // The program's Reported flag limits the report to once per list; lists without a program fall
  // back to WarnOnce.
  KProgram* program = ProgramFor(at.List);
  if (!program) {
    WarnOnce(text);
    return;
  }
  if (program->Reported) return;
  program->Reported = true;
  std::fprintf(stderr, "korrix: %s\n", text.c_str());
  KeepRunMessage(text);
}

}  // namespace

void EndRun() {
  if (Interp.Fault)
    ReportStop();
  else if (Interp.StackDepth == 1)
    ExpressionResult = Pop();
}

void RunCode(TKComponentList* code) {
  // An empty list returns before BeginRun, so the interpreter state and ExpressionResult stay as
  // they were.
  if (!code || code->Count == 0) return;
  KProgram* program = ProgramFor(code);
  BeginRun(code);
  if (program)
    RunDecoded(program, 0);
  else
    RunPlain();
  EndRun();
}

void RunCodePlain(TKComponentList* code) {
  if (!code || code->Count == 0) return;
  BeginRun(code);
  RunPlain();
  EndRun();
}

void TKExpression::Execute() { RunCode(Expression); }

}  // namespace kx
