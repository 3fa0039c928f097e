// The script compiler: syntax trees into opcode components.
//
// Code is first emitted as a vector of instructions with symbolic jump
// labels and callee functions, then turned into components once its frame
// size is known. Library functions get their positions when their library
// is laid out; calls to them are patched by Finish().
//
// Comparisons follow IEEE rules (every comparison with NaN is false except
// !=). The jump opcodes test "A < B" as "not (A >= B)" and so on, so "<"
// and "<=" are compiled with swapped operands, and "==" with two jumps.
// Operands that must be evaluated twice or out of order are kept in
// temporary locals unless they are cheap and free of effects.
#include <algorithm>
#include <cmath>

#include "korrixc/script_local.h"
#include "script/kscript.h"

using namespace kx;

namespace kxc {


// Looks the name up in kBuiltinSignatures in order. The index found is the built-in's code, which
// becomes the Kind of its call opcode; -1 means the name is no built-in.
int BuiltinCode(std::string_view name) {
  for (int i = 0; i < kBuiltinCount; i++)
    if (name == kBuiltinSignatures[i].Name) return i;
  return -1;
}

namespace {

// Maps a signature letter to a type: 'i' is Int and 'f' is Float. Any other letter is Void,
// including the 't' that EmitCall puts in for a trace label.
Type LetterType(char c) { return c == 'i' ? Type::Int : c == 'f' ? Type::Float : Type::Void; }

// One library function, known by name. AddLibrary creates it, CompileLibraries fills Start, and
// Finish copies Library and Start into every call that names it.
struct FunctionInfo {
  std::string Name;
  TKLibrary* Library;
  std::string LibraryName;
  Function* Syntax;
  const CodeUnit* Unit;
  // Stays -1 until CompileLibraries lays the function out, and also for a function whose
  // compilation found a mistake.
  int32_t Start = -1;  // position of the first opcode in the library's code
};

// An instruction before it becomes a component. Class picks the component class, and the other
// fields hold whatever operands SetOperands copies for that class. Label is a number into labels;
// Materialise turns it into a relative destination.
struct Insn {
  const KClassDecl* Class = nullptr;
  size_t Pos = 0;
  int32_t Int = 0;
  float Float = 0;
  uint8_t Kind = 0;
  uint8_t OperandType = 0;
  KPropertyRef Ref{};
  TKComponent* Array = nullptr;
  int Label = -1;
  FunctionInfo* Callee = nullptr;
  // Frame forces HasFrame on a return. AutoFrame leaves it to Materialise, which sets HasFrame
  // only when the frame instruction is kept.
  bool Frame = false, Value = false, AutoFrame = false;
  std::string TraceLabel;  // a trace call's label
};

// Index is a frame slot. Parameters get negative indices (see CompileFunction); locals and
// temporaries get slots from NewSlot.
struct Local {
  int32_t Index;
  Type T;
};

// Where a name leads: a local cell, a property word, or an array cell.
struct Place {
  enum Kind { LocalCell, Property, ArrayCell } Kind;
  Type T = Type::Float;
  int32_t Index = 0;
  KPropertyRef Ref{};
  // Byte selects the one-byte read and assign opcodes, used for byte and boolean properties.
  bool Byte = false;
  // Marks constants: Assign refuses such a place, but reading it is allowed.
  bool ReadOnly = false;
  TDefineArray* Array = nullptr;
};

// Plain code returns nothing. Value code leaves a float in local slot 0. Function code is a
// library function with its own parameters and return type.
enum class CodeKind { Plain, Value, Function };

// Materialise gives instructions at this position no source place and no listing note.
constexpr size_t kNoPosition = ~size_t{0};  // an opcode that stands for no source line
// Codes of the two trace built-ins. BuiltinFor turns a trace of an int value into traceInt.
const int kTraceFloat = BuiltinCode("trace");
const int kTraceInt = BuiltinCode("traceInt");
constexpr const char kTextIsLabel[] = "a text in quotes can only be the label of trace, as in trace(\"speed\", v)";

}  // namespace

// Holds the state shared by all code units: the caller's name table, sources, diagnostics and use
// list, the parsed libraries and their functions. It also holds the per-unit emission state that
// Begin resets before each unit.
struct ScriptCompiler::Impl {
  Impl(const NameTable& n, const SourceSet& f, Diagnostics& d, std::vector<Use>& u)
      : names(n), file(f), diagnostics(d), uses(u) {}

  const NameTable& names;
  const SourceSet& file;
  Diagnostics& diagnostics;
  std::vector<Use>& uses;
  // When set, FindFunction reports an unknown function as a consequence rather than as a mistake
  // of its own.
  bool libraryLost = false;  // a library did not parse: its functions are unknown

  struct LibraryUnit {
    const CodeUnit* Unit;
    std::vector<Function> Functions;
  };
  std::vector<LibraryUnit> libraries;
  std::vector<std::unique_ptr<FunctionInfo>> functions;
  // Every materialised user-function call paired with its callee. Finish writes the library and
  // start position into each once all functions have their Start.
  std::vector<std::pair<TExpUserFuncCall*, FunctionInfo*>> calls;
  struct Compiled {
    const CodeUnit* Unit;
    std::map<const TKComponent*, std::string> Notes;
  };
  // One entry per materialised unit or library, with source lines noted on its components; Listing
  // prints them in this order.
  std::vector<Compiled> compiled;
  // Source place and trace label of each component that came from a source position, returned by
  // Places().
  std::map<const TKComponent*, KSourcePlace> places;

  // State of the code being compiled.
  const CodeUnit* unit = nullptr;
  // Report sets it and Guard clears it before each body. Compile and CompileLibraries check it
  // before materialising, so code from a unit or function with a mistake never becomes components.
  bool failed = false;  // a mistake was found in it
  // The component whose code is compiled. The name "this" resolves to it, and each recorded use
  // names it.
  TKComponent* owner = nullptr;
  CodeKind kind = CodeKind::Plain;
  // The type that a return with a value converts to: Float for top-level value code, the declared
  // type in a function.
  Type returns = Type::Void;
  // Parameter count written into every return instruction; it is 0 outside library functions.
  int32_t argCount = 0;
  std::vector<Insn> insns;
  // Maps a label number to the index of the instruction that follows it; -1 until PlaceLabel runs.
  std::vector<int> labels;
  // Innermost scope last. Scope 0 holds a function's parameters or a unit's outermost locals.
  std::vector<std::map<std::string, Local>> scopes;
  // Slots are never given back when a scope closes, so each local and temporary of a unit keeps
  // its own slot, and maxSlots ends as the frame size.
  int32_t nextSlot = 0, maxSlots = 0;
  struct Loop {
    int Break, Continue;
  };
  // Break and Continue label numbers of each enclosing loop, innermost last.
  std::vector<Loop> loops;

  // Both throw a CodeError at a text position. Consequence marks the mistake as following from
  // another one, such as a name lost because its own definition failed.
  [[noreturn]] void Error(size_t pos, const std::string& message) const;
  [[noreturn]] void Consequence(size_t pos, const std::string& message) const;
  void Report(const CodeUnit& u, const CodeError& e);
  bool Guard(const CodeUnit& u, auto&& body);

  // Emission
  Insn& Add(const KClassDecl& cls, size_t pos) {
    // The reference returned is only good until the next Add, which may grow the vector, so
    // callers set its fields at once.
    insns.emplace_back();
    insns.back().Class = &cls;
    insns.back().Pos = pos;
    return insns.back();
  }
  // A label may be placed before or after the jumps that use it, so loops can jump back and
  // conditions can jump forward.
  int NewLabel() {
    labels.push_back(-1);
    return static_cast<int>(labels.size()) - 1;
  }
  // A label stands for the next instruction to be added.
  void PlaceLabel(int label) { labels[label] = static_cast<int>(insns.size()); }
  // Kind 0 jumps unconditionally. Other kinds compare the two values on the stack, as ints when
  // `ints` is set and as floats otherwise.
  void Jump(int kindCode, bool ints, int label, size_t pos) {
    Insn& j = Add(TExpJump::Decl, pos);
    j.Kind = static_cast<uint8_t>(kindCode);
    j.OperandType = ints ? 1 : 0;
    j.Label = label;
  }
  void PushInt(int32_t v, size_t pos) { Add(TExpConstantInt::Decl, pos).Int = v; }
  void PushFloat(float v, size_t pos) { Add(TExpConstantFloat::Decl, pos).Float = v; }
  void LoadLocal(int32_t index, size_t pos) { Add(TExpAccessLocal::Decl, pos).Int = index; }
  void StoreLocal(int32_t index, size_t pos) {
    Insn& i = Add(TExpAccessLocal::Decl, pos);
    i.Kind = 1;
    i.Int = index;
  }
  void Arith(Type t, int op, size_t pos) {
    Add(t == Type::Int ? TExpOpBinaryInt::Decl : TExpOpBinaryFloat::Decl, pos).Kind = static_cast<uint8_t>(op);
  }
  void Convert(Type from, Type to, size_t pos);
  // Example: three locals declared in a row get slots 0, 1 and 2, and maxSlots becomes 3. When
  // slot 0 is reserved for a return value, they get 1, 2 and 3, and maxSlots becomes 4.
  int32_t NewSlot() {
    maxSlots = std::max(maxSlots, nextSlot + 1);
    return nextSlot++;
  }

  // Names
  const Local* FindLocal(const std::string& name) const;
  const NamedNumber* NumberFor(const Expr& e) const;
  TKComponent* FindComponent(const Expr& e) const;
  Place Resolve(const Expr& e);
  Place PropertyPlace(const Expr& e, TKComponent* c, size_t index);
  FunctionInfo* FindFunction(const Expr& e) const;

  // Expressions
  Type TypeOf(const Expr& e);
  bool Pure(const Expr& e);
  bool Cheap(const Expr& e);
  Type Emit(const Expr& e);
  void EmitAs(const Expr& e, Type want);
  Type EmitCall(const Expr& e);
  int BuiltinFor(const Expr& e);
  void EmitRead(const Place& p, const Expr& e);
  std::function<void()> Reloadable(const Expr& x, Type t, bool spill);
  void EmitModulo(const std::function<void()>& a, const std::function<void()>& b, size_t pos);
  Type EmitRemainder(const Expr& e);
  Type EmitNegate(const Expr& e);
  Type EmitTernary(const Expr& e);
  void Branch(const Expr& e, bool when, int label);
  void BranchCompare(const Expr& e, bool when, int label);
  void BranchIntCompare(const Expr& e, bool when, int label);
  void BranchFloatOrder(const Expr& e, bool when, int label);
  void BranchFloatEquality(const Expr& e, bool when, int label);
  void CondValue(const Expr& e, Type want);

  // Statements
  void Statement(const Stmt& s);
  void Block(const std::vector<StmtP>& items, bool scoped);
  void Declare(const Stmt& s);
  void Assign(const Stmt& s);
  void CompoundValue(const Place& p, const Stmt& s, const std::vector<std::function<void()>>& indices);
  void Return(const Stmt& s);
  void Loop(const Stmt& s);
  void EmitReturn(bool value, size_t pos);

  // Units
  void Begin(const CodeUnit& u, CodeKind k);
  void CompileTopLevel(Script& script);
  void CompileFunction(FunctionInfo& f);
  void Materialise(TKComponentList* list, bool keepFrame, std::map<const TKComponent*, std::string>& notes);
  void SetOperands(TKComponent* c, const Insn& in, int32_t destination, bool keepFrame);
  std::string SourceLine(size_t pos) const;
};

void ScriptCompiler::Impl::Error(size_t pos, const std::string& message) const { throw CodeError{pos, message}; }
void ScriptCompiler::Impl::Consequence(size_t pos, const std::string& message) const { throw CodeError{pos, message, true}; }

// A code error becomes a source error with both places: in the file and in
// the code text.
void ScriptCompiler::Impl::Report(const CodeUnit& u, const CodeError& e) {
  // Block also calls this when it skips a bad statement, so failed can be set without Guard ever
  // seeing an exception.
  failed = true;
  SourceError error = CodeTextError(u.Text, e.Pos, e.Message);
  error.Consequence = e.Consequence;
  diagnostics.Error(error);
}

// Runs `body` for one code unit (or library function); true when it found
// no mistake.
bool ScriptCompiler::Impl::Guard(const CodeUnit& u, auto&& body) {
  // Resetting failed here makes a mistake that Block reported inside body also turn the result
  // false.
  failed = false;
  try {
    body();
  } catch (const CodeError& e) {
    Report(u, e);
  }
  return !failed;
}

// Kind 1 converts int to float and 0 converts float to int. Void on either side means a call
// without a value was used as a number.
void ScriptCompiler::Impl::Convert(Type from, Type to, size_t pos) {
  if (from == to) return;
  if (from == Type::Void || to == Type::Void) Error(pos, "this call has no value");
  Add(TExpConvert::Decl, pos).Kind = from == Type::Int ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Names

const Local* ScriptCompiler::Impl::FindLocal(const std::string& name) const {
  // Searching from the innermost scope lets an inner declaration hide an outer one of the same
  // name.
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
    auto found = it->find(name);
    if (found != it->end()) return &found->second;
  }
  return nullptr;
}

TKComponent* ScriptCompiler::Impl::FindComponent(const Expr& e) const {
  const std::string& first = e.Path[0];
  // "this" always means the owner of the code being compiled.
  if (first == "this") return owner;
  TKComponent* c = names.Find(first);
  // A name whose definition was lost to an earlier mistake gives a consequence, so the earlier
  // mistake stays the cause.
  if (!c && names.IsLost(first)) Consequence(e.Pos, "unknown name \"" + first + "\"");
  if (!c) Error(e.Pos, "unknown name \"" + first + "\"");
  return c;
}

// Reads Path[index] as a property of c, plus an optional next word naming one number of a
// multi-number property. Each property found is recorded in uses.
Place ScriptCompiler::Impl::PropertyPlace(const Expr& e, TKComponent* c, size_t index) {
  std::string cls = ElementName(c->ClassDecl());
  const std::string& name = e.Path[index];
  TKProperty* p = GetProperties(c)->FindByName(name.c_str());
  if (!p) Error(e.PathPos[index], cls + " has no property \"" + name + "\"");
  uses.push_back({owner, unit->Property, c, p, CodePlace(unit->Text, e.Pos)});
  Place place{Place::Property};
  place.Ref = {c, p, 0};
  // words is how many numbers the property holds: one for single-number kinds, and the kind's
  // width divided by four for vectors, colours and rectangles.
  int words = 1;
  switch (p->Kind) {
    case pkFloat: case pkScalar: place.T = Type::Float; break;
    case pkInteger: place.T = Type::Int; break;
    case pkByte: case pkBoolean: place.T = Type::Int, place.Byte = true; break;
    case pkVector3: case pkColor: case pkRect: place.T = Type::Float, words = PropertyKindWidth(p->Kind) / 4; break;
    default: Error(e.PathPos[index], cls + "." + name + " is a " + PropertyKindName(p->Kind) + " and cannot be used in code");
  }
  if (index + 1 < e.Path.size()) {
    const std::string& word = e.Path[index + 1];
    // The next word must name a part; for a one-number property any part word is refused through
    // the -1.
    place.Ref.Index = words > 1 ? WordIndexByName(p->Kind, word) : -1;
    if (place.Ref.Index < 0) Error(e.PathPos[index + 1], "\"" + word + "\" is not a part of " + cls + "." + name);
    if (index + 2 < e.Path.size()) Error(e.PathPos[index + 2], "\"" + e.Path[index + 2] + "\" is not a part of a number");
  } else if (words > 1) {
    std::string list;
    for (int i = 0; i < words; i++) list += std::string(i ? ", ." : ".") + WordName(p->Kind, i);
    Error(e.Pos, cls + "." + name + " has several numbers: name one of them (" + list + ")");
  }
  // Properties of a constant can be read but never assigned.
  if (ComponentAs<TDefineConstant>(c)) place.ReadOnly = true;
  return place;
}

// A name given in <Numbers>, read as its whole number; a local of the same
// name hides it.
const NamedNumber* ScriptCompiler::Impl::NumberFor(const Expr& e) const {
  // Only a bare one-word name is looked up, so names with parts, array accesses and calls never
  // match.
  if (e.Kind != Expr::Name || e.Path.size() != 1 || FindLocal(e.Path[0])) return nullptr;
  auto found = names.Numbers.find(e.Path[0]);
  return found == names.Numbers.end() ? nullptr : &found->second;
}

Place ScriptCompiler::Impl::Resolve(const Expr& e) {
  const std::string& first = e.Path[0];
  // Emit and TypeOf handle numbers before calling Resolve, so this only catches a number used as
  // an assignment target.
  if (NumberFor(e)) Error(e.Pos, "\"" + first + "\" names a number, which cannot be changed");
  // Locals are tried before components, so a local hides a component of the same name.
  if (const Local* local = FindLocal(first)) {
    if (e.Kind == Expr::Index) Error(e.Pos, "\"" + first + "\" is a local variable, not an array");
    if (e.Path.size() > 1) Error(e.PathPos[1], "\"" + first + "\" is a local variable and has no parts");
    return {Place::LocalCell, local->T, local->Index};
  }
  TKComponent* c = FindComponent(e);
  std::string what = "\"" + first + "\" (" + WithArticle(ElementName(c->ClassDecl())) + ")";
  if (e.Kind == Expr::Index) {
    auto* array = ComponentAs<TDefineArray>(c);
    if (!array || e.Path.size() > 1) Error(e.Pos, what + " is not an array");
    // ValueType 0 is float and 1 is int. Other types are refused, and so are more than two
    // dimensions.
    if (array->ValueType > 1) Error(e.Pos, "the array " + what + " has the ValueType " + std::to_string(array->ValueType) + " (0 float or 1 int)");
    if (array->Dimensions > 2) Error(e.Pos, "the array " + what + " has Dimensions " + std::to_string(array->Dimensions) + " (0, 1 or 2)");
    // An array takes one index more than its Dimensions: Dimensions 0 needs one index, and 2 needs
    // three.
    size_t wanted = array->Dimensions + 1u;
    if (e.Args.size() != wanted)
      Error(e.Pos, "the array \"" + first + "\" takes " + std::to_string(wanted) + " index" + (wanted > 1 ? "es" : "") + ", not " + std::to_string(e.Args.size()));
    Place place{Place::ArrayCell, array->ValueType == 1 ? Type::Int : Type::Float};
    place.Array = array;
    return place;
  }
  // A dotted name reads a property of the component named first.
  if (e.Path.size() > 1) return PropertyPlace(e, c, 1);
  // A variable named alone reads its Value property, or IntValue when its ValueType is 1.
  if (auto* variable = ComponentAs<TDefineVariable>(c)) {
    if (variable->ValueType > 1) Error(e.Pos, "the variable " + what + " has the ValueType " + std::to_string(variable->ValueType) + " (0 float or 1 int)");
    Place place{Place::Property, variable->ValueType == 1 ? Type::Int : Type::Float};
    place.Ref = {c, GetProperties(c)->FindByName(variable->ValueType == 1 ? "IntValue" : "Value"), 0};
    return place;
  }
  // A constant named alone reads its Value as a float and cannot be assigned.
  if (ComponentAs<TDefineConstant>(c)) {
    Place place{Place::Property, Type::Float};
    place.Ref = {c, GetProperties(c)->FindByName("Value"), 0};
    place.ReadOnly = true;
    return place;
  }
  if (ComponentAs<TDefineArray>(c)) Error(e.Pos, "the array \"" + first + "\" needs an index: " + first + "[i]");
  Error(e.Pos, what + " is not a variable: name one of its properties (" + first + ".Property)");
}

FunctionInfo* ScriptCompiler::Impl::FindFunction(const Expr& e) const {
  std::string name = e.Path.back();
  FunctionInfo* found = nullptr;
  // A call names either a bare function or Library.function. In the second form, the first word
  // must name a component of class Library.
  if (e.Path.size() > 2) Error(e.Pos, "a function is named f or Library.f");
  TKComponent* library = nullptr;
  if (e.Path.size() == 2) {
    library = names.Find(e.Path[0]);
    if (!library && names.IsLost(e.Path[0])) Consequence(e.Pos, "unknown name \"" + e.Path[0] + "\"");
    if (!library) Error(e.Pos, "unknown name \"" + e.Path[0] + "\"");
    if (!ComponentAs<TKLibrary>(library)) Error(e.Pos, "\"" + e.Path[0] + "\" is not a Library");
  }
  // Every registered function with the name is checked, so a bare name found in two libraries is
  // refused rather than taking the first.
  for (auto& f : functions) {
    if (f->Name != name || (library && f->Library != library)) continue;
    if (found) Error(e.Pos, "\"" + name + "\" is a function of several libraries: name the library (" + found->LibraryName + "." + name + ")");
    found = f.get();
  }
  // A missing function is a consequence when a library failed to parse or all names were lost,
  // since it may have been in what was lost.
  if (!found && (libraryLost || names.AllLost)) Consequence(e.PathPos.back(), "unknown function \"" + name + "\"");
  if (!found) Error(e.PathPos.back(), "unknown function \"" + name + "\"");
  return found;
}

// ---------------------------------------------------------------------------
// Expressions

Type ScriptCompiler::Impl::TypeOf(const Expr& e) {
  // Works out the type from the tree without emitting instructions. It still resolves names, so it
  // reports the same unknown names that Emit would.
  switch (e.Kind) {
    case Expr::IntLit: return Type::Int;
    case Expr::FloatLit: return Type::Float;
    // A named number is always Int.
    case Expr::Name: case Expr::Index: return NumberFor(e) ? Type::Int : Resolve(e).T;
    case Expr::Call: {
      // BuiltinFor is used so that a trace of an int value takes traceInt's result type.
      if (BuiltinFor(e) >= 0) return LetterType(kBuiltinSignatures[BuiltinFor(e)].Result);
      return FindFunction(e)->Syntax->Returns;
    }
    case Expr::Negate: return TypeOf(*e.Args[0]);
    case Expr::Arith:
      // Mixed arithmetic is done in float: int op float is Float, and only int op int stays Int.
      return TypeOf(*e.Args[0]) == Type::Int && TypeOf(*e.Args[1]) == Type::Int ? Type::Int : Type::Float;
    case Expr::Ternary:
      return TypeOf(*e.Args[1]) == Type::Int && TypeOf(*e.Args[2]) == Type::Int ? Type::Int : Type::Float;
    case Expr::Cast: return e.CastTo;
    case Expr::Text: Error(e.Pos, kTextIsLabel);
    default: return Type::Int;  // comparisons and logic give 0 or 1
  }
}

// Only calls of built-ins whose signature is marked Pure qualify; a user function call makes the
// expression impure. Every argument or operand must be pure too.
bool ScriptCompiler::Impl::Pure(const Expr& e) {
  if (e.Kind == Expr::Call) {
    int code = e.Path.size() == 1 ? BuiltinCode(e.Path[0]) : -1;
    if (code < 0 || !kBuiltinSignatures[code].Pure) return false;
  }
  return std::all_of(e.Args.begin(), e.Args.end(), [this](const ExprP& a) { return Pure(*a); });
}

// Cheap enough to evaluate twice, and without effects.
bool ScriptCompiler::Impl::Cheap(const Expr& e) {
  // Only literals and plain names count. An indexed array read is left out, since its indices can
  // be any expression.
  return e.Kind == Expr::IntLit || e.Kind == Expr::FloatLit || e.Kind == Expr::Name;
}

void ScriptCompiler::Impl::EmitAs(const Expr& e, Type want) {
  // Comparisons and logic have no value of their own; CondValue produces 1 or 0 of the wanted
  // type.
  bool condition = e.Kind == Expr::Compare || e.Kind == Expr::And || e.Kind == Expr::Or || e.Kind == Expr::Not;
  if (condition && want != Type::Void) return CondValue(e, want);
  // Literals are converted at compile time: the int literal 2 wanted as a float becomes the
  // constant 2.0.
  if (e.Kind == Expr::IntLit && want == Type::Float) return PushFloat(static_cast<float>(e.IntValue), e.Pos);
  // A float literal wanted as an int is truncated when it is finite and inside the int range: 3.9
  // gives 3 and -3.9 gives -3. Anything else goes through a run-time conversion.
  if (e.Kind == Expr::FloatLit && want == Type::Int && std::isfinite(e.FloatValue) && std::fabs(e.FloatValue) < 2.1e9f)
    return PushInt(static_cast<int32_t>(e.FloatValue), e.Pos);
  if (want == Type::Void) Error(e.Pos, "internal: no type wanted");
  Type t = Emit(e);
  Convert(t, want, e.Pos);
}

void ScriptCompiler::Impl::EmitRead(const Place& p, const Expr& e) {
  switch (p.Kind) {
    case Place::LocalCell: return LoadLocal(p.Index, e.Pos);
    // Byte properties use the one-byte read; all other properties use the four-byte one.
    case Place::Property: Add(p.Byte ? TExpPropValue1::Decl : TExpPropValue4::Decl, e.Pos).Ref = p.Ref; return;
    case Place::ArrayCell:
      // indices are pushed outermost first
      for (const ExprP& index : e.Args) EmitAs(*index, Type::Int);
      Add(TExpArrayRead::Decl, e.Pos).Array = p.Array;
      return;
  }
}

// trace takes a value of either type (and may have a label before it).
int ScriptCompiler::Impl::BuiltinFor(const Expr& e) {
  int code = e.Path.size() == 1 ? BuiltinCode(e.Path[0]) : -1;
  // A trace whose last argument is an int becomes traceInt. A float or text last argument keeps
  // trace.
  if (code == kTraceFloat && !e.Args.empty() && e.Args.back()->Kind != Expr::Text && TypeOf(*e.Args.back()) == Type::Int)
    return kTraceInt;
  return code;
}

Type ScriptCompiler::Impl::EmitCall(const Expr& e) {
  int code = BuiltinFor(e);
  // Only trace("label", v) with exactly two arguments carries a label. The text is not pushed: it
  // is stored with the call and ends up in Places().
  bool labelled = (code == kTraceFloat || code == kTraceInt) && e.Args.size() == 2 && e.Args[0]->Kind == Expr::Text;
  std::string argTypes;
  Type result;
  FunctionInfo* callee = nullptr;
  if (code >= 0) {
    argTypes = kBuiltinSignatures[code].Args;
    result = LetterType(kBuiltinSignatures[code].Result);
  } else {
    callee = FindFunction(e);
    // A user function's argument types come from its parameter list, as the letters 'i' and 'f'.
    for (const Param& p : callee->Syntax->Params) argTypes += p.ParamType == Type::Int ? 'i' : 'f';
    result = callee->Syntax->Returns;
  }
  std::string name = e.Path.back();
  // The 't' keeps argument count and index in step. For trace("speed", v), argTypes "f" becomes
  // "tf", and emission starts at index 1.
  if (labelled) argTypes.insert(argTypes.begin(), 't');
  if (e.Args.size() != argTypes.size())
    Error(e.Pos, name + " takes " + std::to_string(argTypes.size()) + " argument" + (argTypes.size() == 1 ? "" : "s") +
                     ", not " + std::to_string(e.Args.size()));
  // Arguments are pushed left to right, each converted to its parameter's type.
  for (size_t i = labelled ? 1 : 0; i < e.Args.size(); i++) EmitAs(*e.Args[i], LetterType(argTypes[i]));
  if (callee) {
    Add(TExpUserFuncCall::Decl, e.Pos).Callee = callee;
  } else {
    // For a built-in call, Kind is the built-in's code.
    Insn& call = Add(TExpFuncCall::Decl, e.Pos);
    call.Kind = static_cast<uint8_t>(code);
    if (labelled) call.TraceLabel = e.Args[0]->Op;
  }
  return result;
}

// An operand that can be pushed again: re-evaluated when `spill` is false
// (it must then be free of effects), else computed once into a local.
std::function<void()> ScriptCompiler::Impl::Reloadable(const Expr& x, Type t, bool spill) {
  // Captures x by reference, so the tree must outlive the returned function. Each call re-emits
  // the whole expression.
  if (!spill) return [this, &x, t] { EmitAs(x, t); };
  // The value is computed and stored now, at this point in the instruction stream. Spilled
  // operands therefore run in the order Reloadable is called, before anything emitted afterwards.
  int32_t slot = NewSlot();
  EmitAs(x, t);
  StoreLocal(slot, x.Pos);
  return [this, slot, &x] { LoadLocal(slot, x.Pos); };
}

// a % b = a - (a / b) * b, on integers.
void ScriptCompiler::Impl::EmitModulo(const std::function<void()>& a, const std::function<void()>& b, size_t pos) {
  // The stack goes: a, a, b; divide gives a, a/b; push b and multiply gives a, (a/b)*b; subtract
  // gives the result. For 7 % 3: 7 - 2*3 = 1. Each closure runs twice.
  a();
  a();
  b();
  Arith(Type::Int, 3, pos);
  b();
  Arith(Type::Int, 2, pos);
  Arith(Type::Int, 1, pos);
}

Type ScriptCompiler::Impl::EmitRemainder(const Expr& e) {
  const Expr& a = *e.Args[0];
  const Expr& b = *e.Args[1];
  if (TypeOf(a) != Type::Int || TypeOf(b) != Type::Int) Error(e.Pos, "% works on ints only");
  // A non-cheap operand is spilled, so it runs once although EmitModulo pushes it twice. The left
  // operand is spilled before the right, keeping source order.
  auto left = Reloadable(a, Type::Int, !Cheap(a));
  EmitModulo(left, Reloadable(b, Type::Int, !Cheap(b)), e.Pos);
  return Type::Int;
}

// -x is 0 - x on ints, and x * -1 on floats, where 0 - x would give +0.0
// for 0.0 instead of -0.0.
Type ScriptCompiler::Impl::EmitNegate(const Expr& e) {
  Type t = TypeOf(*e.Args[0]);
  if (t == Type::Int) {
    PushInt(0, e.Pos);
    EmitAs(*e.Args[0], t);
    Arith(t, 1, e.Pos);
  } else {
    EmitAs(*e.Args[0], Type::Float);
    // Multiplying by -1 turns 0.0 into -0.0 and leaves a NaN a NaN.
    PushFloat(-1.0f, e.Pos);
    Arith(Type::Float, 2, e.Pos);
  }
  return t;
}

Type ScriptCompiler::Impl::EmitTernary(const Expr& e) {
  // Both branches are converted to a common type: Int only when both are ints.
  Type t = TypeOf(e);
  int otherwise = NewLabel(), end = NewLabel();
  // A false condition jumps to the second branch. The first branch ends with an unconditional jump
  // past the second.
  Branch(*e.Args[0], false, otherwise);
  EmitAs(*e.Args[1], t);
  Jump(0, false, end, e.Pos);
  PlaceLabel(otherwise);
  EmitAs(*e.Args[2], t);
  PlaceLabel(end);
  return t;
}

// Pushes the value of e and returns its type; Void only comes from a call without a value.
Type ScriptCompiler::Impl::Emit(const Expr& e) {
  switch (e.Kind) {
    case Expr::IntLit: PushInt(e.IntValue, e.Pos); return Type::Int;
    case Expr::FloatLit: PushFloat(e.FloatValue, e.Pos); return Type::Float;
    case Expr::Name: case Expr::Index: {
      // Named numbers are pushed as int constants, so they need no lookup at run time.
      if (const NamedNumber* n = NumberFor(e)) {
        PushInt(n->Value, e.Pos);
        return Type::Int;
      }
      Place p = Resolve(e);
      EmitRead(p, e);
      return p.T;
    }
    case Expr::Call: return EmitCall(e);
    case Expr::Cast: EmitAs(*e.Args[0], e.CastTo); return e.CastTo;
    case Expr::Negate: return EmitNegate(e);
    case Expr::Arith: {
      // % is built from divide, multiply and subtract, since no opcode computes it.
      if (e.Op == "%") return EmitRemainder(e);
      Type t = TypeOf(e);
      EmitAs(*e.Args[0], t);
      EmitAs(*e.Args[1], t);
      static const std::string kOps = "+-*/";
      Arith(t, static_cast<int>(kOps.find(e.Op)), e.Pos);
      return t;
    }
    case Expr::Ternary: return EmitTernary(e);
    case Expr::Text: Error(e.Pos, kTextIsLabel);
    default: CondValue(e, Type::Int); return Type::Int;
  }
}

// Computes a condition as a number by branching: 1 on the fall-through path and 0 at otherwise.
// For example, a < b wanted as a float pushes 1.0 or 0.0.
void ScriptCompiler::Impl::CondValue(const Expr& e, Type want) {
  int otherwise = NewLabel(), end = NewLabel();
  Branch(e, false, otherwise);
  want == Type::Int ? PushInt(1, e.Pos) : PushFloat(1, e.Pos);
  Jump(0, false, end, e.Pos);
  PlaceLabel(otherwise);
  want == Type::Int ? PushInt(0, e.Pos) : PushFloat(0, e.Pos);
  PlaceLabel(end);
}

// Jumps to `label` when the truth of `e` is `when`; falls through otherwise.
void ScriptCompiler::Impl::Branch(const Expr& e, bool when, int label) {
  switch (e.Kind) {
    case Expr::Not: return Branch(*e.Args[0], !when, label);
    case Expr::And: case Expr::Or: {
      // a && b jumps on false as soon as either is false; a || b jumps on
      // true as soon as either is true; the other cases skip past b.
      bool shortCircuit = (e.Kind == Expr::And) != when;
      if (shortCircuit) {
        Branch(*e.Args[0], when, label);
        Branch(*e.Args[1], when, label);
      } else {
        // Example: a && b jumping on true. If a is false, the code jumps to skip, past b.
        // Otherwise, a true b jumps to label and a false b falls through.
        int skip = NewLabel();
        Branch(*e.Args[0], !when, skip);
        Branch(*e.Args[1], when, label);
        PlaceLabel(skip);
      }
      return;
    }
    case Expr::Compare: return BranchCompare(e, when, label);
    // An int literal is a known truth: the branch becomes an unconditional jump, or no code at
    // all.
    case Expr::IntLit:
      if ((e.IntValue != 0) == when) Jump(0, false, label, e.Pos);
      return;
    default: break;
  }
  // A number is true when it is not zero; a float NaN is false, as for the
  // runtime's own conditions.
  Type t = Emit(e);
  if (t == Type::Void) Error(e.Pos, "this call has no value to test");
  if (t == Type::Int) {
    PushInt(0, e.Pos);
    // Kind 5 jumps when the value differs from zero and 6 when it does not. For floats the two are
    // complements that both treat NaN as false.
    Jump(when ? 5 : 6, true, label, e.Pos);
  } else {
    PushFloat(0, e.Pos);
    Jump(when ? 5 : 6, false, label, e.Pos);
  }
}

void ScriptCompiler::Impl::BranchCompare(const Expr& e, bool when, int label) {
  const Expr& a = *e.Args[0];
  const Expr& b = *e.Args[1];
  Type ta = TypeOf(a), tb = TypeOf(b);
  if (ta == Type::Void || tb == Type::Void) Error(e.Pos, "this call has no value to compare");
  // The comparison is done on ints only when both sides are ints; 1 < 2.5 compares as floats.
  if (ta == Type::Int && tb == Type::Int) return BranchIntCompare(e, when, label);
  if (e.Op == "==" || e.Op == "!=") return BranchFloatEquality(e, when, label);
  BranchFloatOrder(e, when, label);
}

void ScriptCompiler::Impl::BranchIntCompare(const Expr& e, bool when, int label) {
  // Each operator maps to the jump kinds taken when it holds and when it fails. "<" jumps with 1
  // on true and with 4 (its complement >=) on false, which is exact for ints since they have no
  // NaN.
  static const std::map<std::string, std::pair<int, int>> kJumps = {
      {"<", {1, 4}}, {">", {2, 3}}, {"<=", {3, 2}}, {">=", {4, 1}}, {"!=", {5, 6}}, {"==", {6, 5}}};
  EmitAs(*e.Args[0], Type::Int);
  EmitAs(*e.Args[1], Type::Int);
  auto [onTrue, onFalse] = kJumps.at(e.Op);
  Jump(when ? onTrue : onFalse, true, label, e.Pos);
}

// "a > b" is OGT (2), its complement ULE (3); "a >= b" is OGE (4), its
// complement ULT (1). "a < b" is "b > a" and "a <= b" is "b >= a": the
// operands are pushed the other way round, so operands with effects are
// computed first, in order.
void ScriptCompiler::Impl::BranchFloatOrder(const Expr& e, bool when, int label) {
  const Expr& a = *e.Args[0];
  const Expr& b = *e.Args[1];
  bool swap = e.Op[0] == '<';
  // Reordering is harmless when both sides are pure. Otherwise, non-cheap sides are spilled in
  // source order first. For f() < g(), f() and then g() go to locals, then g's and f's locals are
  // pushed in that order and tested with OGT.
  bool direct = !swap || (Pure(a) && Pure(b));
  auto left = Reloadable(a, Type::Float, !direct && !Cheap(a));
  auto right = Reloadable(b, Type::Float, !direct && !Cheap(b));
  (swap ? right : left)();
  (swap ? left : right)();
  bool strict = e.Op.size() == 1;
  // "<" and ">" use 2 and its complement 3, while "<=" and ">=" use 4 and its complement 1. With a
  // NaN operand only the complements jump, so the comparison comes out false either way.
  Jump(strict ? (when ? 2 : 3) : (when ? 4 : 1), false, label, e.Pos);
}

// a == b holds when not ONE (5) and OGE (4); a != b is its negation. The
// operands are pushed twice.
void ScriptCompiler::Impl::BranchFloatEquality(const Expr& e, bool when, int label) {
  const Expr& a = *e.Args[0];
  const Expr& b = *e.Args[1];
  // Both sides are pushed twice, so anything but a literal or plain name is spilled, whether or
  // not it is pure.
  auto left = Reloadable(a, Type::Float, !Cheap(a));
  auto right = Reloadable(b, Type::Float, !Cheap(b));
  left();
  right();
  // Jumping when equal: ONE (5) skips out for ordered, different values, leaving only equal or
  // unordered pairs. OGE (4) then jumps only for equal ones, so NaN == NaN falls through.
  if ((e.Op == "==") == when) {
    int skip = NewLabel();
    Jump(5, false, skip, e.Pos);
    left();
    right();
    Jump(4, false, label, e.Pos);
    PlaceLabel(skip);
  } else {
    // Jumping when not equal: ONE jumps for ordered, different values. What remains is equal or
    // unordered, and ULT (1) jumps only for unordered pairs, so NaN != x holds.
    Jump(5, false, label, e.Pos);
    left();
    right();
    Jump(1, false, label, e.Pos);
  }
}

// ---------------------------------------------------------------------------
// Statements

bool AlwaysReturns(const Stmt& s);

// True when s holds a break that leaves the enclosing loop. Nested loops are not searched, since a
// break inside them only ends them.
bool BreaksOut(const Stmt& s) {
  if (s.Kind == Stmt::Break) return true;
  if (s.Kind == Stmt::While || s.Kind == Stmt::DoWhile || s.Kind == Stmt::For) return false;
  return std::any_of(s.Body.begin(), s.Body.end(), [](const StmtP& c) { return BreaksOut(*c); });
}

// A missing condition or a nonzero int literal counts as always true; other constant expressions
// do not.
bool AlwaysTrue(const Expr* e) { return !e || (e->Kind == Expr::IntLit && e->IntValue != 0); }

// A conservative test: true only when control cannot fall out of s, because it reaches a return or
// stays in an endless loop without a break.
bool AlwaysReturns(const Stmt& s) {
  switch (s.Kind) {
    case Stmt::Return: return true;
    case Stmt::Block: return std::any_of(s.Body.begin(), s.Body.end(), [](const StmtP& c) { return AlwaysReturns(*c); });
    // An if without else can always skip its body, so both branches must exist and both must
    // return.
    case Stmt::If: return s.Body.size() == 2 && AlwaysReturns(*s.Body[0]) && AlwaysReturns(*s.Body[1]);
    case Stmt::DoWhile: return AlwaysReturns(*s.Body[0]) || (AlwaysTrue(s.Value.get()) && !BreaksOut(*s.Body[0]));
    // A return in a while or for body does not count, since the condition may fail first; only an
    // endless loop without break never falls out. The body is the last entry of Body, as a for
    // loop also keeps its initialiser and step there.
    case Stmt::While: case Stmt::For: return AlwaysTrue(s.Value.get()) && !BreaksOut(*s.Body.back());
    default: return false;
  }
}

// Any return with a value anywhere in the statements makes top-level code Value code.
bool HasValueReturn(const Stmt& s) {
  if (s.Kind == Stmt::Return && s.Value) return true;
  return std::any_of(s.Body.begin(), s.Body.end(), [](const StmtP& c) { return HasValueReturn(*c); });
}

// A statement with a mistake is reported and skipped, so that the mistakes
// of the next statements are found too. A declaration still declares its
// name, so that its uses are not reported as unknown.
void ScriptCompiler::Impl::Block(const std::vector<StmtP>& items, bool scoped) {
  if (scoped) scopes.emplace_back();
  for (const StmtP& s : items) {
    // Statement may throw after pushing scopes or loops, so both are cut back to their depths from
    // before the statement.
    size_t scopeDepth = scopes.size(), loopDepth = loops.size();
    try {
      Statement(*s);
    } catch (const CodeError& e) {
      Report(*unit, e);
      scopes.resize(scopeDepth);
      loops.resize(loopDepth);
      // The name gets a fresh slot with its declared type so later statements still compile. The
      // unit has already failed, so this code is never laid out.
      if (s->Kind == Stmt::Decl && !scopes.back().count(s->Name)) scopes.back()[s->Name] = {NewSlot(), s->DeclType};
    }
  }
  if (scoped) scopes.pop_back();
}

void ScriptCompiler::Impl::Declare(const Stmt& s) {
  // Only the current scope is checked, so a name from an outer scope may be hidden.
  if (scopes.back().count(s.Name)) Error(s.Pos, "\"" + s.Name + "\" is already declared here");
  // The slot is taken even when the initialiser fails. A declaration without an initialiser stores
  // 0 or 0.0.
  int32_t slot = NewSlot();
  // The initialiser cannot see the variable it initialises.
  if (s.Value)
    EmitAs(*s.Value, s.DeclType);
  else
    s.DeclType == Type::Int ? PushInt(0, s.Pos) : PushFloat(0, s.Pos);
  StoreLocal(slot, s.Pos);
  scopes.back()[s.Name] = {slot, s.DeclType};
}

void ScriptCompiler::Impl::Assign(const Stmt& s) {
  const Expr& target = *s.Target;
  // Only names and indexed arrays can be targets; a call or an arithmetic expression is refused.
  if (target.Kind != Expr::Name && target.Kind != Expr::Index) Error(target.Pos, "only a variable, property or array element can be assigned");
  Place p = Resolve(target);
  if (p.ReadOnly) Error(target.Pos, "\"" + target.Path[0] + "\" is a constant and cannot be assigned");
  bool compound = s.Op != "=";
  // Indices used twice are computed once.
  std::vector<std::function<void()>> indices;
  // For plain "=" each index is emitted once anyway, so none is spilled. For compound forms, a
  // non-cheap index is computed into a local now, before the target, and reloaded for the read.
  if (p.Kind == Place::ArrayCell)
    for (const ExprP& index : target.Args) indices.push_back(Reloadable(*index, Type::Int, compound && !Cheap(*index)));
  // The stack order is: first the target (a property pointer, or array indices and the write
  // opcode), then the new value, then the assign opcode. A local needs no target and is stored
  // with StoreLocal.
  if (p.Kind == Place::Property) Add(TExpPropPtr::Decl, s.Pos).Ref = p.Ref;
  if (p.Kind == Place::ArrayCell) {
    for (auto& index : indices) index();
    Add(TExpArrayWrite::Decl, s.Pos).Array = p.Array;
  }
  if (compound)
    CompoundValue(p, s, indices);
  else
    EmitAs(*s.Value, p.T);
  // An array element is always written with the four-byte assign, since Byte is only ever set for
  // properties.
  if (p.Kind == Place::LocalCell)
    StoreLocal(p.Index, s.Pos);
  else
    Add(p.Byte ? TExpAssign1::Decl : TExpAssign4::Decl, s.Pos);
}

// The new value of "x op= v": x's value, v, the operation, in the type of
// x op v, then converted back to x's type.
void ScriptCompiler::Impl::CompoundValue(const Place& p, const Stmt& s, const std::vector<std::function<void()>>& indices) {
  char op = s.Op[0];
  // Example: for an int x, x += 1.5 reads x, converts it to float, adds 1.5 and converts the sum
  // back to int; x += 1 stays in int.
  Type t = p.T == Type::Int && TypeOf(*s.Value) == Type::Int ? Type::Int : Type::Float;
  if (op == '%' && t != Type::Int) Error(s.Pos, "%= works on ints only");
  // Reads the target's current value. A property or local goes through EmitRead; an array element
  // pushes its indices again, which were spilled if costly.
  auto current = [&] {
    if (p.Kind != Place::ArrayCell) return EmitRead(p, *s.Target);
    for (auto& index : indices) index();
    Add(TExpArrayRead::Decl, s.Pos).Array = p.Array;
  };
  if (op == '%') {
    // For %= the current value and v are both stored in locals, since EmitModulo pushes each
    // twice; v is spilled even when cheap.
    int32_t left = NewSlot();
    current();
    StoreLocal(left, s.Pos);
    EmitModulo([&] { LoadLocal(left, s.Pos); }, Reloadable(*s.Value, Type::Int, true), s.Pos);
    return;
  }
  current();
  Convert(p.T, t, s.Pos);
  EmitAs(*s.Value, t);
  Arith(t, static_cast<int>(std::string("+-*/").find(op)), s.Pos);
  Convert(t, p.T, s.Pos);
}

void ScriptCompiler::Impl::EmitReturn(bool value, size_t pos) {
  Insn& r = Add(TExpReturn::Decl, pos);
  r.Value = value;
  // Int carries the parameter count into the return opcode's ArgCount.
  r.Int = argCount;
  // Plain code may be laid out without a frame when it has no locals, so its returns leave
  // HasFrame to Materialise. Value and function code always keep the frame.
  if (kind == CodeKind::Plain)
    r.AutoFrame = true;
  else
    r.Frame = true;
}

void ScriptCompiler::Impl::Return(const Stmt& s) {
  if (kind == CodeKind::Plain) {
    // Plain kind is chosen only when no return has a value, so the source alone cannot cause this.
    if (s.Value) Error(s.Pos, "internal: plain code with a value");
    return EmitReturn(false, s.Pos);
  }
  if (!s.Value) {
    if (returns != Type::Void) Error(s.Pos, std::string("return needs a value (") + TypeName(returns) + ")");
    return EmitReturn(false, s.Pos);
  }
  if (returns == Type::Void) Error(s.Value->Pos, "this function returns nothing (void)");
  EmitAs(*s.Value, returns);
  // A returned value goes to slot 0, which Begin and CompileFunction keep free for it.
  StoreLocal(0, s.Pos);
  EmitReturn(true, s.Pos);
}

void ScriptCompiler::Impl::Loop(const Stmt& s) {
  int top = NewLabel(), next = NewLabel(), end = NewLabel();
  // The loop's scope also holds a for loop's initialiser, so variables declared there end with the
  // loop.
  scopes.emplace_back();
  if (s.Kind == Stmt::For) Statement(*s.Body[0]);
  // continue jumps to next. That is the condition of a do-while, the step of a for, and the jump
  // back to the test of a while.
  loops.push_back({end, next});
  if (s.Kind == Stmt::DoWhile) {
    PlaceLabel(top);
    Statement(*s.Body[0]);
    PlaceLabel(next);
    // In a do-while the condition sits at the bottom and jumps back to top while it holds.
    if (s.Value) Branch(*s.Value, true, top);
  } else {
    PlaceLabel(top);
    // The condition is tested at the top. A loop without a condition has no test and leaves only
    // by break or return.
    if (s.Value) Branch(*s.Value, false, end);
    Statement(*s.Body.back());
    PlaceLabel(next);
    if (s.Kind == Stmt::For) Statement(*s.Body[1]);
    Jump(0, false, top, s.Pos);
  }
  PlaceLabel(end);
  loops.pop_back();
  scopes.pop_back();
}

void ScriptCompiler::Impl::Statement(const Stmt& s) {
  switch (s.Kind) {
    case Stmt::Block: return Block(s.Body, s.Scoped);
    case Stmt::Decl: return Declare(s);
    case Stmt::Assign: return Assign(s);
    case Stmt::Call:
      if (EmitCall(*s.Value) != Type::Void) Add(TExpMisc::Decl, s.Pos);  // drop the unused result
      return;
    case Stmt::If: {
      int otherwise = NewLabel(), end = NewLabel();
      // Each branch gets its own scope. The jump past the else part is emitted only when there is
      // one; without it, the body falls straight through to end.
      Branch(*s.Value, false, otherwise);
      scopes.emplace_back();
      Statement(*s.Body[0]);
      scopes.pop_back();
      if (s.Body.size() > 1) Jump(0, false, end, s.Pos);
      PlaceLabel(otherwise);
      if (s.Body.size() > 1) {
        scopes.emplace_back();
        Statement(*s.Body[1]);
        scopes.pop_back();
      }
      PlaceLabel(end);
      return;
    }
    case Stmt::While: case Stmt::DoWhile: case Stmt::For: return Loop(s);
    case Stmt::Break: case Stmt::Continue:
      // break and continue jump to the labels of the innermost loop.
      if (loops.empty()) Error(s.Pos, std::string(s.Kind == Stmt::Break ? "break" : "continue") + " outside a loop");
      return Jump(0, false, s.Kind == Stmt::Break ? loops.back().Break : loops.back().Continue, s.Pos);
    case Stmt::Return: return Return(s);
    case Stmt::Empty: return;
  }
}

// ---------------------------------------------------------------------------
// Units

void ScriptCompiler::Impl::Begin(const CodeUnit& u, CodeKind k) {
  // Resets the per-unit state. Slot 0 is reserved for value code's result, and the first
  // instruction is a stack frame whose Size SetOperands fills in with maxSlots.
  unit = &u;
  owner = u.Owner;
  kind = k;
  returns = k == CodeKind::Value ? Type::Float : Type::Void;
  argCount = 0;
  insns.clear();
  labels.clear();
  scopes.assign(1, {});
  loops.clear();
  nextSlot = maxSlots = k == CodeKind::Value ? 1 : 0;
  Add(TExpStackFrame::Decl, kNoPosition);  // its size is known at the end
}

// A lone expression either runs a call without a value as plain code, or gives its value as a
// float in slot 0. A list of statements is value code only when some return has a value.
void ScriptCompiler::Impl::CompileTopLevel(Script& script) {
  if (script.Expression) {
    if (TypeOf(*script.Expression) == Type::Void) {
      Begin(*unit, CodeKind::Plain);
      EmitCall(*script.Expression);
      // The final return of plain code takes the position at the end of the text.
      EmitReturn(false, unit->Text.Text.size());
      return;
    }
    Begin(*unit, CodeKind::Value);
    EmitAs(*script.Expression, Type::Float);
    StoreLocal(0, script.Expression->Pos);
    EmitReturn(true, script.Expression->Pos);
    return;
  }
  bool value = std::any_of(script.Statements.begin(), script.Statements.end(), [](const StmtP& s) { return HasValueReturn(*s); });
  Begin(*unit, value ? CodeKind::Value : CodeKind::Plain);
  Block(script.Statements, false);
  if (!value) return EmitReturn(false, unit->Text.Text.size());
  bool ends = std::any_of(script.Statements.begin(), script.Statements.end(), [](const StmtP& s) { return AlwaysReturns(*s); });
  // Value code gets no trailing return, so it must always reach a return statement, or the unit is
  // refused.
  if (!ends) Error(unit->Text.Text.size(), "code that gives a value must end with return");
}

// Begin sets up CodeKind::Function, and the lines after it override its defaults. The return type
// is the declared one, the parameter count is kept for returns, slot 0 is reserved only for
// non-void functions, and the frame instruction takes the function's position.
void ScriptCompiler::Impl::CompileFunction(FunctionInfo& f) {
  Function& syntax = *f.Syntax;
  Begin(*f.Unit, CodeKind::Function);
  returns = syntax.Returns;
  argCount = static_cast<int32_t>(syntax.Params.size());
  nextSlot = maxSlots = returns == Type::Void ? 0 : 1;
  insns[0].Pos = syntax.Pos;
  for (size_t k = 0; k < syntax.Params.size(); k++) {
    const Param& p = syntax.Params[k];
    if (scopes[0].count(p.Name)) Error(p.Pos, "two parameters are named \"" + p.Name + "\"");
    // Parameters get indices below zero: with two parameters, the first is -4 and the second -3.
    scopes[0][p.Name] = {static_cast<int32_t>(k) - argCount - 2, p.ParamType};
  }
  Block(syntax.Body->Body, true);
  // A body that always returns needs no trailing return; a void function otherwise gets one.
  if (AlwaysReturns(*syntax.Body)) return;
  if (returns != Type::Void) Error(syntax.Body->End, "the function " + syntax.Name + " can end without returning a value");
  EmitReturn(false, syntax.Body->Pos);
}

void ScriptCompiler::Impl::Materialise(TKComponentList* list, bool keepFrame, std::map<const TKComponent*, std::string>& notes) {
  // Without a frame, the reserved first instruction is left out; jumps are
  // relative, so that shifts nothing.
  int lastLine = -1;
  for (size_t i = keepFrame ? 0 : 1; i < insns.size(); i++) {
    const Insn& in = insns[i];
    TKComponent* c = CreateComponent(in.Class->ClassId, list);
    // Destinations are relative to the next instruction. A jump at index 5 to a label at 9 gets 3,
    // and a jump back from 5 to a label at 2 gets -4.
    int32_t destination = in.Label >= 0 ? labels[in.Label] - (static_cast<int32_t>(i) + 1) : 0;
    SetOperands(c, in, destination, keepFrame);
    // Instructions without a source position get no place and no note.
    if (in.Pos == kNoPosition) continue;
    places[c] = {file.Where(CodePlace(unit->Text, in.Pos).Offset), in.TraceLabel};
    const std::string& text = unit->Text.Text;
    // Counting newlines before the position gives its line. A note goes only on the first
    // instruction of each line, and only when that line is not blank.
    int line = static_cast<int>(std::count(text.begin(), text.begin() + std::min(in.Pos, text.size()), '\n'));
    if (line != lastLine && !SourceLine(in.Pos).empty()) notes[c] = SourceLine(in.Pos);
    lastLine = line;
  }
}

// Copies the operand fields that belong to the component's class. The first matching class ends
// the search, so each component gets only its own operands.
void ScriptCompiler::Impl::SetOperands(TKComponent* c, const Insn& in, int32_t destination, bool keepFrame) {
  if (auto* x = ComponentAs<TExpConstantFloat>(c)) {
    x->Constant = in.Float;
    return;
  }
  if (auto* x = ComponentAs<TExpConstantInt>(c)) {
    x->Constant = in.Int;
    return;
  }
  if (auto* x = ComponentAs<TExpOpBinaryBase>(c)) {
    x->Kind = in.Kind;
    return;
  }
  if (auto* x = ComponentAs<TExpPropValueBase>(c)) {
    x->Source = in.Ref;
    return;
  }
  if (auto* x = ComponentAs<TExpPropPtr>(c)) {
    x->Target = in.Ref;
    return;
  }
  if (auto* x = ComponentAs<TExpFuncCall>(c)) {
    x->Kind = in.Kind;
    return;
  }
  if (auto* x = ComponentAs<TExpArrayRead>(c)) {
    x->TheArray = static_cast<TDefineArray*>(in.Array);
    return;
  }
  if (auto* x = ComponentAs<TExpArrayWrite>(c)) {
    x->TheArray = static_cast<TDefineArray*>(in.Array);
    return;
  }
  if (auto* x = ComponentAs<TExpStackFrame>(c)) {
    // Every frame gets the unit's final slot count, so all locals and temporaries fit.
    x->Size = maxSlots;
    return;
  }
  if (auto* x = ComponentAs<TExpConvert>(c)) {
    x->Kind = in.Kind;
    return;
  }
  if (auto* x = ComponentAs<TExpUserFuncCall>(c)) {
    // The call's library and function position are written later by Finish, once the callee's
    // Start is known.
    calls.push_back({x, in.Callee});
    return;
  }
  if (auto* x = ComponentAs<TExpJump>(c)) {
    x->Kind = in.Kind;
    x->Destination = destination;
    x->OperandType = in.OperandType;
    return;
  }
  if (auto* x = ComponentAs<TExpAccessLocal>(c)) {
    x->Kind = in.Kind;
    x->Index = in.Int;
    return;
  }
  if (auto* x = ComponentAs<TExpReturn>(c)) {
    // A plain unit's return uses the frame only when Materialise keeps it.
    x->HasFrame = in.Frame || (in.AutoFrame && keepFrame);
    x->HasReturnValue = in.Value;
    x->ArgCount = in.Int;
  }
}

// Returns the line holding pos with its leading blanks and tabs removed, or an empty string for a
// blank line. In "a=1;\n  b=2;", position 7 gives "b=2;".
std::string ScriptCompiler::Impl::SourceLine(size_t pos) const {
  const std::string& t = unit->Text.Text;
  pos = std::min(pos, t.size());
  // Position 0 is handled apart because searching from pos - 1 would wrap around.
  size_t newline = pos == 0 ? std::string::npos : t.rfind('\n', pos - 1);
  size_t begin = newline == std::string::npos ? 0 : newline + 1;
  size_t end = t.find('\n', begin);
  std::string line = t.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos ? "" : line.substr(first);
}

// ---------------------------------------------------------------------------

ScriptCompiler::ScriptCompiler(const NameTable& names, const SourceSet& sources, Diagnostics& diagnostics,
                               std::vector<Use>& uses)
    : impl_(std::make_unique<Impl>(names, sources, diagnostics, uses)) {}
ScriptCompiler::~ScriptCompiler() = default;

// Parses a library and registers its functions so that later compilation of code units and library
// bodies can find them by name.
void ScriptCompiler::AddLibrary(const CodeUnit& unit) {
  Impl& m = *impl_;
  // A library that does not parse adds nothing and sets libraryLost.
  if (!m.Guard(unit, [&] { m.libraries.push_back({&unit, ParseLibrary(unit.Text.Text)}); })) {
    m.libraryLost = true;
    return;
  }
  std::string libraryName = "a library";
  // The library's name is the table entry for its owner, or "a library" when there is none; it
  // only appears in messages.
  for (auto& [name, named] : m.names.ByName)
    if (named.Component == unit.Owner) libraryName = name;
  for (Function& f : m.libraries.back().Functions) {
    // Each function has its own Guard, so a bad function is reported and skipped without dropping
    // the others.
    m.Guard(unit, [&] {
      if (BuiltinCode(f.Name) >= 0) m.Error(f.Pos, "\"" + f.Name + "\" is a built-in function");
      for (auto& other : m.functions)
        if (other->Library == unit.Owner && other->Name == f.Name) m.Error(f.Pos, "the function \"" + f.Name + "\" is already defined in this library");
      m.functions.push_back(std::make_unique<FunctionInfo>(
          FunctionInfo{f.Name, static_cast<TKLibrary*>(unit.Owner), libraryName, &f, &unit}));
    });
  }
}

// Compiles the registered functions of each library into that library's component list, one after
// another. A function's Start is the component count before it, which is the index of its frame
// instruction.
void ScriptCompiler::CompileLibraries() {
  Impl& m = *impl_;
  for (auto& library : m.libraries) {
    m.compiled.push_back({library.Unit, {}});
    for (auto& f : m.functions) {
      if (f->Unit != library.Unit) continue;
      m.Guard(*library.Unit, [&] {
        m.CompileFunction(*f);
        // A failed function adds no components and keeps Start at -1.
        if (m.failed) return;
        f->Start = library.Unit->List->Count;
        m.Materialise(library.Unit->List, true, m.compiled.back().Notes);
        // The function's first component gets a note with its name, in place of a source line.
        m.compiled.back().Notes[library.Unit->List->GetComponent(f->Start)] = "function " + f->Name;
      });
    }
  }
}

// Compiles one code unit into its own component list. Empty text adds nothing and gets no listing
// entry.
void ScriptCompiler::Compile(const CodeUnit& unit) {
  Impl& m = *impl_;
  m.Guard(unit, [&] {
    Script script = ParseScript(unit.Text.Text);
    if (!script.Expression && script.Statements.empty()) return;
    m.unit = &unit;
    m.CompileTopLevel(script);
    if (m.failed) return;
    // The frame is kept for value code, whose result lives in slot 0, and for code with locals;
    // plain code without locals is laid out without it.
    bool frame = m.kind == CodeKind::Value || m.maxSlots > 0;
    m.compiled.push_back({&unit, {}});
    m.Materialise(unit.List, frame, m.compiled.back().Notes);
  });
}

// Patches each recorded user-function call with its callee's library and Start, copied as they
// stand. It has to run after CompileLibraries and after the Compile calls whose components it
// patches.
void ScriptCompiler::Finish() {
  for (auto& [call, callee] : impl_->calls) {
    call->Library = callee->Library;
    call->FunctionIndex = callee->Start;
  }
}

// Maps each component built from a source position to its place in the file and its trace label.
const std::map<const TKComponent*, KSourcePlace>& ScriptCompiler::Places() const { return impl_->places; }

// Prints each compiled unit or library. First comes a header with its element's place, its class,
// its table names except App, and the property the code belongs to; then come its components with
// their notes.
std::string ScriptCompiler::Listing() const {
  std::string out;
  for (const auto& c : impl_->compiled) {
    std::string owner = ElementName(c.Unit->Owner->ClassDecl());
    for (auto& [name, named] : impl_->names.ByName)
      if (named.Component == c.Unit->Owner && name != "App") owner += " " + name;
    out += "; " + impl_->file.Where(c.Unit->ElementOffset) + ": " + owner + "." + c.Unit->Property->Name + "\n";
    // A reference prints as its name in the table, else as "#" followed by the object id, else as
    // its class name followed by "?".
    auto refName = [this](TKComponent* target) {
      for (auto& [name, named] : impl_->names.ByName)
        if (named.Component == target) return name;
      return target->ObjectId > 0 ? "#" + std::to_string(target->ObjectId) : ElementName(target->ClassDecl()) + "?";
    };
    out += FormatListing(c.Unit->List, [](TKComponent* x, const TKProperty* p) { return DefaultPropertyPresent(x, p); },
                         refName, c.Notes, "  ");
    out += "\n";
  }
  return out;
}

}  // namespace kxc
