// Opcode listings: one opcode per line, as the dump prints code and as a
// code element with form="listing" gives it.
//
//   L7:  #12 jne.f L9      ; a label, an object id, a mnemonic and operands
//        ExpJump Kind=9    ; any opcode, naming exactly the stored properties
//
// A mnemonic line stores exactly the properties that differ from their
// defaults; the named form stores exactly the properties it names. The
// dump uses the mnemonic form wherever it says the same.
#include <algorithm>
#include <cctype>

#include "korrixc/korrixc_local.h"
#include "script/kscript.h"

using namespace kx;

namespace kxc {
namespace {

// How a mnemonic's operand is written after it and read back.
enum class Shape { None, Float, Int, Ref, Array, Jump, Builtin, Call, Return };

// One row of the mnemonic table: a text bound to a class plus fixed values of Kind and OperandType
// that pick the opcode out of its class.
struct Mnemonic {
  const char* Text;
  const KClassDecl* Class;
  int Kind;         // value of the Kind property, -1 when the class has none
  int OperandType;  // value of TExpJump's OperandType, -1 for other classes
  Shape Operand;
  // The property holding the operand; Builtin uses "Kind", while Call reads Library and
  // FunctionIndex by name and None and Return need none.
  const char* OperandProperty;
};

// MnemonicFor takes the first row that matches a component and Line takes the row whose text
// matches; an opcode no row matches, such as a TExpJump with Kind 0 and OperandType 1, can only be
// written in the named form.
const Mnemonic kMnemonics[] = {
    {"push.f", &TExpConstantFloat::Decl, -1, -1, Shape::Float, "Constant"},
    {"push.i", &TExpConstantInt::Decl, -1, -1, Shape::Int, "Constant"},
    {"add.f", &TExpOpBinaryFloat::Decl, 0, -1, Shape::None, nullptr},
    {"sub.f", &TExpOpBinaryFloat::Decl, 1, -1, Shape::None, nullptr},
    {"mul.f", &TExpOpBinaryFloat::Decl, 2, -1, Shape::None, nullptr},
    {"div.f", &TExpOpBinaryFloat::Decl, 3, -1, Shape::None, nullptr},
    {"add.i", &TExpOpBinaryInt::Decl, 0, -1, Shape::None, nullptr},
    {"sub.i", &TExpOpBinaryInt::Decl, 1, -1, Shape::None, nullptr},
    {"mul.i", &TExpOpBinaryInt::Decl, 2, -1, Shape::None, nullptr},
    {"div.i", &TExpOpBinaryInt::Decl, 3, -1, Shape::None, nullptr},
    {"load", &TExpPropValue4::Decl, -1, -1, Shape::Ref, "Source"},
    {"load.b", &TExpPropValue1::Decl, -1, -1, Shape::Ref, "Source"},
    {"addr", &TExpPropPtr::Decl, -1, -1, Shape::Ref, "Target"},
    {"jmp", &TExpJump::Decl, 0, 0, Shape::Jump, "Destination"},
    {"jlt.f", &TExpJump::Decl, 1, 0, Shape::Jump, "Destination"},
    {"jgt.f", &TExpJump::Decl, 2, 0, Shape::Jump, "Destination"},
    {"jle.f", &TExpJump::Decl, 3, 0, Shape::Jump, "Destination"},
    {"jge.f", &TExpJump::Decl, 4, 0, Shape::Jump, "Destination"},
    {"jne.f", &TExpJump::Decl, 5, 0, Shape::Jump, "Destination"},
    {"jeq.f", &TExpJump::Decl, 6, 0, Shape::Jump, "Destination"},
    {"jlt.i", &TExpJump::Decl, 1, 1, Shape::Jump, "Destination"},
    {"jgt.i", &TExpJump::Decl, 2, 1, Shape::Jump, "Destination"},
    {"jle.i", &TExpJump::Decl, 3, 1, Shape::Jump, "Destination"},
    {"jge.i", &TExpJump::Decl, 4, 1, Shape::Jump, "Destination"},
    {"jne.i", &TExpJump::Decl, 5, 1, Shape::Jump, "Destination"},
    {"jeq.i", &TExpJump::Decl, 6, 1, Shape::Jump, "Destination"},
    {"builtin", &TExpFuncCall::Decl, -1, -1, Shape::Builtin, "Kind"},
    {"aread", &TExpArrayRead::Decl, -1, -1, Shape::Array, "TheArray"},
    {"awrite", &TExpArrayWrite::Decl, -1, -1, Shape::Array, "TheArray"},
    {"frame", &TExpStackFrame::Decl, -1, -1, Shape::Int, "Size"},
    {"ldloc", &TExpAccessLocal::Decl, 0, -1, Shape::Int, "Index"},
    {"stloc", &TExpAccessLocal::Decl, 1, -1, Shape::Int, "Index"},
    {"ret", &TExpReturn::Decl, -1, -1, Shape::Return, nullptr},
    {"drop", &TExpMisc::Decl, 0, -1, Shape::None, nullptr},
    {"dup", &TExpMisc::Decl, 1, -1, Shape::None, nullptr},
    {"call", &TExpUserFuncCall::Decl, -1, -1, Shape::Call, "Library"},
    {"f2i", &TExpConvert::Decl, 0, -1, Shape::None, nullptr},
    {"i2f", &TExpConvert::Decl, 1, -1, Shape::None, nullptr},
    {"store", &TExpAssign4::Decl, -1, -1, Shape::None, nullptr},
    {"store.b", &TExpAssign1::Decl, -1, -1, Shape::None, nullptr},
};

// The flags of ret, in declaration order.
const char* const kReturnFlags[] = {"HasFrame", "Reserved", "HasReturnValue"};
// Same order as kReturnFlags, so a word's index is its flag's index.
const char* const kReturnWords[] = {"frame", "reserved", "value"};

// nullptr when the class has no property of that name; Field passes the result on unchecked, so
// callers name only properties the class has.
TKProperty* Prop(TKComponent* c, const char* name) { return GetProperties(c)->FindByName(name); }

template <class T> T& Field(TKComponent* c, const char* name) { return PropertyField<T>(c, Prop(c, name)); }

// The "Kind" byte of an opcode, when its class has one.
int KindOf(TKComponent* c) {
  TKProperty* p = Prop(c, "Kind");
  return p ? PropertyField<uint8_t>(c, p) : -1;
}

// A builtin row matches whatever Kind holds, because there Kind is the operand, not a selector.
const Mnemonic* MnemonicFor(TKComponent* c) {
  for (const Mnemonic& m : kMnemonics) {
    if (m.Class != c->ClassDecl()) continue;
    if (m.Operand == Shape::Builtin) return &m;
    if (m.Kind >= 0 && KindOf(c) != m.Kind) continue;
    if (m.OperandType >= 0 && Field<uint8_t>(c, "OperandType") != m.OperandType) continue;
    return &m;
  }
  return nullptr;
}

// A mnemonic line says the same as the stored component only when what is
// stored is exactly what differs from the defaults, and flags are 0 or 1.
bool MnemonicFits(TKComponent* c, const PresentFn& present) {
  if (!MnemonicFor(c)) return false;
  TKPropertyList* props = GetProperties(c);
  for (int32_t i = 1; i < props->Count; i++) {
    TKProperty* p = props->Get(i);
    if (!p->NotStored && present(c, p) != DefaultPropertyPresent(c, p)) return false;
    if (p->Kind == pkBoolean && PropertyField<uint8_t>(c, p) > 1) return false;
  }
  return true;
}

// Labels are list positions: the opcode at index 7 is L7.
std::string Label(int position) { return "L" + std::to_string(position); }

// Destination is relative to the next opcode: at position 3, Destination 5 targets 3+5+1 = 9,
// written "L9"; the target may equal count (the end of the list), and one outside 0..count is
// written as the raw number.
std::string JumpOperand(TKComponent* c, int position, int count) {
  int32_t d = Field<int32_t>(c, "Destination");
  int64_t target = static_cast<int64_t>(position) + d + 1;
  return target >= 0 && target <= count ? Label(static_cast<int>(target)) : std::to_string(d);
}

// The mnemonic text followed by its operands, each after one space.
std::string MnemonicLine(TKComponent* c, const Mnemonic& m, const RefNameFn& refName, int position, int count) {
  std::string line = m.Text;
  auto add = [&](const std::string& operand) { line += " " + operand; };
  switch (m.Operand) {
    case Shape::None: break;
    case Shape::Float: add(FormatFloat(Field<float>(c, m.OperandProperty))); break;
    case Shape::Int: add(std::to_string(Field<int32_t>(c, m.OperandProperty))); break;
    case Shape::Ref: add(FormatPropertyRef(Field<KPropertyRef>(c, m.OperandProperty), refName, "null")); break;
    case Shape::Array: add(FormatComponentRef(Field<TKComponent*>(c, m.OperandProperty), refName, "null")); break;
    case Shape::Jump: add(JumpOperand(c, position, count)); break;
    case Shape::Builtin: {
      int code = KindOf(c);
      // A code beyond the builtin table is written as a number, which the reader accepts when
      // BuiltinCode does not know the word.
      add(code < kBuiltinCount ? kBuiltinSignatures[code].Name : std::to_string(code));
      break;
    }
    case Shape::Call:
      add(FormatComponentRef(Field<TKComponent*>(c, "Library"), refName, "null"));
      add(std::to_string(Field<int32_t>(c, "FunctionIndex")));
      break;
    case Shape::Return:
      // Flags in declaration order, then "args N" only when ArgCount is not 0, e.g. "ret frame
      // value args 2".
      for (int i = 0; i < 3; i++)
        if (Field<uint8_t>(c, kReturnFlags[i])) add(kReturnWords[i]);
      if (int32_t n = Field<int32_t>(c, "ArgCount")) add("args " + std::to_string(n));
      break;
  }
  return line;
}

// The element name, then Property=value for each stored property that present() reports, so it
// states exactly what is stored even where values equal their defaults; a jump's Destination is
// shown as a label like the mnemonic form.
std::string NamedLine(TKComponent* c, const PresentFn& present, const RefNameFn& refName, int position, int count) {
  std::string line = ElementName(c->ClassDecl());
  TKPropertyList* props = GetProperties(c);
  for (int32_t i = 1; i < props->Count; i++) {
    TKProperty* p = props->Get(i);
    if (p->NotStored || !present(c, p)) continue;
    PropertyValue v{};
    GetProperty(c, p, v);
    std::string value;
    if (p->Kind == pkComponentRef) value = FormatComponentRef(v.Component, refName, "null");
    else if (p->Kind == pkPropertyRef) value = FormatPropertyRef(PropertyField<KPropertyRef>(c, p), refName, "null");
    else if (std::string(p->Name) == "Destination" && ComponentAs<TExpJump>(c)) value = JumpOperand(c, position, count);
    else value = FormatPropertyValue(c->ClassDecl(), p, v);
    line += " " + std::string(p->Name) + "=" + value;
  }
  return line;
}

// Only opcodes whose stored values are single words fit on a line.
bool LineFits(TKComponent* c) {
  if (!ComponentAs<TExpBase>(c)) return false;
  TKPropertyList* props = GetProperties(c);
  for (int32_t i = 1; i < props->Count; i++) {
    int k = props->Get(i)->Kind;
    if (k != pkFloat && k != pkInteger && k != pkByte && k != pkBoolean && k != pkPropertyRef && k != pkComponentRef) return false;
  }
  return true;
}

}  // namespace

std::string FormatComponentRef(TKComponent* target, const RefNameFn& refName, const char* none) {
  return target ? refName(target) : none;
}

// The word name when the property kind has one, else a numeric index when it is above 0, e.g.
// "Name.Property.2"; index 0 adds nothing.
std::string FormatPropertyRef(const KPropertyRef& ref, const RefNameFn& refName, const char* none) {
  if (!ref.IsSet()) return none;
  std::string text = refName(ref.Component) + "." + ref.Property->Name;
  const char* word = WordName(ref.Property->Kind, ref.Index);
  if (word) return text + "." + word;
  return ref.Index > 0 ? text + "." + std::to_string(ref.Index) : text;
}

// True for an empty list.
bool ListIsOpcodes(TKComponentList* list) {
  for (int32_t i = 0; i < list->Count; i++)
    if (!LineFits(list->GetComponent(i))) return false;
  return true;
}

// A first pass gathers every in-range jump target so labels are printed only where some jump
// lands; the second pass runs to Count inclusive so a jump to the end gets a line holding just its
// label.
std::string FormatListing(TKComponentList* list, const PresentFn& present, const RefNameFn& refName,
                          const std::map<const TKComponent*, std::string>& notes, const std::string& indent) {
  std::set<int> targets;
  for (int32_t i = 0; i < list->Count; i++) {
    auto* jump = ComponentAs<TExpJump>(list->GetComponent(i));
    int64_t target = jump ? static_cast<int64_t>(i) + jump->Destination + 1 : -1;
    if (target >= 0 && target <= list->Count) targets.insert(static_cast<int>(target));
  }
  std::string out;
  for (int32_t i = 0; i <= list->Count; i++) {
    std::string label = targets.count(i) ? Label(i) + ":" : "";
    if (i == list->Count) {
      if (!label.empty()) out += indent + label + "\n";
      break;
    }
    TKComponent* c = list->GetComponent(i);
    // Pads the label out to column 6, or one space after a longer label: "L7:" is followed by
    // three spaces.
    std::string line = indent + label + std::string(label.size() < 6 ? 6 - label.size() : 1, ' ');
    // Object ids of 0 or below are not written.
    if (c->ObjectId > 0) line += "#" + std::to_string(c->ObjectId) + " ";
    const Mnemonic* m = MnemonicFor(c);
    // m is only dereferenced when MnemonicFits is true, which requires MnemonicFor to have found a
    // row.
    line += MnemonicFits(c, present) ? MnemonicLine(c, *m, refName, i, list->Count)
                                     : NamedLine(c, present, refName, i, list->Count);
    auto note = notes.find(c);
    // Notes start at column 40, or one space after a longer line.
    if (note != notes.end()) line += std::string(line.size() < 40 ? 40 - line.size() : 1, ' ') + "; " + note->second;
    out += line + "\n";
  }
  return out;
}

// Columns count UTF-8 lead bytes only, skipping continuation bytes (10xxxxxx), so each character
// counts once; pos is clamped to the text's end.
SourcePlace CodePlace(const MappedText& text, size_t pos) {
  pos = std::min(pos, text.Text.size());
  int line = 1, column = 1;
  for (size_t i = 0; i < pos; i++) {
    if (text.Text[i] == '\n') line++, column = 1;
    else if ((static_cast<uint8_t>(text.Text[i]) & 0xC0) != 0x80) column++;
  }
  // OffsetAt turns the code-text position into a byte offset of the file.
  return {text.OffsetAt(pos), line, column};
}

SourceError CodeTextError(const MappedText& text, size_t pos, const std::string& message) {
  SourcePlace place = CodePlace(text, pos);
  return SourceError(place.Offset, message, place.CodeLine, place.CodeColumn);
}

// ---------------------------------------------------------------------------
// Reading a listing

namespace {

// A whitespace-separated word and its position in the code text, not the file.
struct Word {
  std::string Text;
  size_t Pos;
};

// A jump whose operand is a label, resolved after every line is read because the label may come
// later.
struct PendingJump {
  TExpJump* Jump;
  int Position;
  Word Target;
  bool MarkPresent;  // a mnemonic line stores a destination that is not 0
};

class ListingReader {
 public:
  ListingReader(const CodeUnit& unit, ListingSink& sink) : unit_(unit), sink_(sink) {}
  void Read();

 private:
  // Throws at the file place of a position in the code text.
  [[noreturn]] void Fail(size_t pos, const std::string& message) const { throw CodeTextError(unit_.Text, pos, message); }
  void Line(std::vector<Word> words);
  void MnemonicOperands(TKComponent* c, const Mnemonic& m, const std::vector<Word>& words, size_t first);
  void NamedOperands(TKComponent* c, const std::vector<Word>& words, size_t first);
  void ReturnOperands(TKComponent* c, const std::vector<Word>& words, size_t first);
  void SetPlain(TKComponent* c, TKProperty* p, const Word& w);
  void SetJump(TKComponent* c, const Word& w, bool mnemonic);
  void Reference(TKComponent* c, const char* property, const Word& w) {
    sink_.AddReference(c, Prop(c, property), w.Text, unit_.Text.OffsetAt(w.Pos));
  }

  const CodeUnit& unit_;
  ListingSink& sink_;
  // Label name to the list index of the next opcode created after it.
  std::map<std::string, int> labels_;
  std::vector<PendingJump> jumps_;
};

// Each line loses its ';' comment and splits on whitespace into words; a last line without a
// newline ends the loop because end + 1 passes the text's size.
void ListingReader::Read() {
  const std::string& text = unit_.Text.Text;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find('\n', i);
    if (end == std::string::npos) end = text.size();
    // Only this line's comment: a search past it would make reading a long
    // listing without comments quadratic.
    const size_t comment = std::string_view(text).substr(i, end - i).find(';');
    const size_t stop = comment == std::string_view::npos ? end : i + comment;
    std::vector<Word> words;
    for (size_t j = i; j < stop;) {
      while (j < stop && std::isspace(static_cast<unsigned char>(text[j]))) j++;
      size_t start = j;
      while (j < stop && !std::isspace(static_cast<unsigned char>(text[j]))) j++;
      if (j > start) words.push_back({text.substr(start, j - start), start});
    }
    Line(std::move(words));
    i = end + 1;
  }
  // Resolves labels once every line is known: label L9 for a jump at position 3 gives Destination
  // 9 - 4 = 5; an unknown label fails at the label word.
  for (const PendingJump& j : jumps_) {
    auto found = labels_.find(j.Target.Text);
    if (found == labels_.end()) Fail(j.Target.Pos, "unknown label \"" + j.Target.Text + "\"");
    j.Jump->Destination = found->second - (j.Position + 1);
    // A mnemonic's label jump is marked here because MnemonicOperands ran its presence loop while
    // Destination still held its default.
    if (j.MarkPresent && j.Jump->Destination != 0) sink_.Present.Mark(j.Jump, Prop(j.Jump, "Destination"));
  }
}

// Leading "name:" words bind labels to the position the next opcode will get; a line of only
// labels creates nothing, so labels can stack and a label on the last line marks the list's end.
void ListingReader::Line(std::vector<Word> words) {
  size_t k = 0;
  while (k < words.size() && words[k].Text.size() > 1 && words[k].Text.back() == ':') {
    std::string name = words[k].Text.substr(0, words[k].Text.size() - 1);
    // Redefining a label fails at its second definition.
    if (!labels_.insert({name, unit_.List->Count}).second) Fail(words[k].Pos, "the label \"" + name + "\" is defined twice");
    k++;
  }
  if (k == words.size()) return;
  std::string id;
  size_t idPos = 0;
  // A word starting with '#' is an object id and needs an opcode after it.
  if (words[k].Text[0] == '#') {
    id = words[k].Text.substr(1);
    idPos = words[k].Pos;
    if (++k == words.size()) Fail(idPos, "an object id must be followed by an opcode");
  }
  const Word& op = words[k];
  const Mnemonic* m = nullptr;
  for (const Mnemonic& candidate : kMnemonics)
    if (op.Text == candidate.Text) m = &candidate;
  // A known mnemonic gives the class directly; any other word is taken as an element name, and
  // either must derive from TExpBase.
  const TKComponentInfo* info = m ? FindClassInfo(m->Class) : ClassForElement(op.Text);
  if (!info || !ClassIsA(info->ClassRef, &TExpBase::Decl)) Fail(op.Pos, "unknown opcode \"" + op.Text + "\"");
  // Created into the unit's list, so List->Count - 1 is now this opcode's position, which SetJump
  // relies on.
  TKComponent* c = CreateComponent(info->ClassId, unit_.List);
  sink_.Placed(c, unit_.Text.OffsetAt(op.Pos));
  // Entering the component in Given even with nothing marked makes its stored properties exactly
  // the ones marked, not those differing from defaults.
  sink_.Present.Explicit(c);
  // idPos + 1 skips the '#', so id errors point at the digits.
  if (!id.empty()) sink_.SetObjectId(c, id, unit_.Text.OffsetAt(idPos + 1));
  if (m)
    MnemonicOperands(c, *m, words, k + 1);
  else
    NamedOperands(c, words, k + 1);
}

void ListingReader::SetPlain(TKComponent* c, TKProperty* p, const Word& w) {
  PropertyValue v{};
  std::string error;
  size_t at = 0;
  // The error lands at the bad part inside the word, its position plus `at`.
  if (!ParsePropertyValue(c->ClassDecl(), p, w.Text, v, error, at)) Fail(w.Pos + at, std::string(p->Name) + ": " + error);
  SetProperty(c, p, v);
}

// A number is a raw relative destination, set at once; any other word is a label queued for Read.
void ListingReader::SetJump(TKComponent* c, const Word& w, bool mnemonic) {
  int32_t raw;
  if (ParseInt(w.Text, raw)) {
    Field<int32_t>(c, "Destination") = raw;
    return;
  }
  jumps_.push_back({static_cast<TExpJump*>(c), unit_.List->Count - 1, w, mnemonic});
}

void ListingReader::MnemonicOperands(TKComponent* c, const Mnemonic& m, const std::vector<Word>& words, size_t first) {
  // The row's fixed Kind and OperandType are set before operands, so the presence loop below sees
  // them.
  if (m.Kind >= 0) Field<uint8_t>(c, "Kind") = static_cast<uint8_t>(m.Kind);
  if (m.OperandType >= 0) Field<uint8_t>(c, "OperandType") = static_cast<uint8_t>(m.OperandType);
  // Call takes library and function index, None takes nothing, every other shape one word; ret's
  // words are checked by ReturnOperands instead.
  size_t wanted = m.Operand == Shape::None ? 0 : m.Operand == Shape::Call ? 2 : 1;
  size_t given = words.size() - first;
  const Word& op = words[first - 1];
  // Too many operands fail at the first extra word, too few at the mnemonic.
  if (m.Operand != Shape::Return && given != wanted)
    Fail(given > wanted ? words[first + wanted].Pos : op.Pos,
         std::string(m.Text) + " takes " + std::to_string(wanted) + " operand" + (wanted == 1 ? "" : "s"));
  std::set<const TKProperty*> refs;
  switch (m.Operand) {
    case Shape::None: break;
    case Shape::Float: case Shape::Int: SetPlain(c, Prop(c, m.OperandProperty), words[first]); break;
    case Shape::Ref: case Shape::Array:
      Reference(c, m.OperandProperty, words[first]);
      // "null" names nothing, so that reference is not marked present.
      if (words[first].Text != "null") refs.insert(Prop(c, m.OperandProperty));
      break;
    case Shape::Jump: SetJump(c, words[first], true); break;
    case Shape::Builtin: {
      // A builtin name gives its code; any other word must parse as the Kind number.
      int code = BuiltinCode(words[first].Text);
      if (code < 0) SetPlain(c, Prop(c, "Kind"), words[first]);
      else Field<uint8_t>(c, "Kind") = static_cast<uint8_t>(code);
      break;
    }
    case Shape::Call:
      Reference(c, "Library", words[first]);
      if (words[first].Text != "null") refs.insert(Prop(c, "Library"));
      SetPlain(c, Prop(c, "FunctionIndex"), words[first + 1]);
      break;
    case Shape::Return: ReturnOperands(c, words, first); break;
  }
  // What differs from the defaults is stored; references are not resolved
  // yet, so they are stored when they name something.
  TKPropertyList* props = GetProperties(c);
  for (int32_t i = 1; i < props->Count; i++) {
    TKProperty* p = props->Get(i);
    bool isRef = p->Kind == pkComponentRef || p->Kind == pkPropertyRef;
    if (isRef ? refs.count(p) > 0 : DefaultPropertyPresent(c, p)) sink_.Present.Mark(c, p);
  }
}

// Flag words may come in any order and may repeat; "args" must be followed by its count, else it
// fails as an unknown word.
void ListingReader::ReturnOperands(TKComponent* c, const std::vector<Word>& words, size_t first) {
  for (size_t k = first; k < words.size(); k++) {
    auto flag = std::find(std::begin(kReturnWords), std::end(kReturnWords), words[k].Text);
    if (flag != std::end(kReturnWords))
      Field<uint8_t>(c, kReturnFlags[flag - std::begin(kReturnWords)]) = 1;
    else if (words[k].Text == "args" && k + 1 < words.size())
      SetPlain(c, Prop(c, "ArgCount"), words[++k]);
    else
      Fail(words[k].Pos, "ret takes frame, reserved, value and args N, not \"" + words[k].Text + "\"");
  }
}

// Each operand is Property=value; the property is marked present whatever its value, so the named
// form stores exactly what it names, defaults included.
void ListingReader::NamedOperands(TKComponent* c, const std::vector<Word>& words, size_t first) {
  for (size_t k = first; k < words.size(); k++) {
    const Word& w = words[k];
    size_t eq = w.Text.find('=');
    if (eq == std::string::npos) Fail(w.Pos, "expected Property=value, found \"" + w.Text + "\"");
    std::string name = w.Text.substr(0, eq);
    // The value's position skips the name and '=', so value errors point inside the word.
    Word value{w.Text.substr(eq + 1), w.Pos + eq + 1};
    TKProperty* p = Prop(c, name.c_str());
    // Properties with id 0 or not stored cannot be given.
    if (!p || p->Id == 0 || p->NotStored) Fail(w.Pos, ElementName(c->ClassDecl()) + " has no stored property \"" + name + "\"");
    // Given was seeded by Explicit in Line, so this only catches a property named twice on one
    // line.
    if (sink_.Present.Given[c].count(p)) Fail(w.Pos, "the property " + name + " is given twice");
    sink_.Present.Mark(c, p);
    if (p->Kind == pkComponentRef || p->Kind == pkPropertyRef)
      sink_.AddReference(c, p, value.Text, unit_.Text.OffsetAt(value.Pos));
    else if (name == "Destination" && ComponentAs<TExpJump>(c))
      SetJump(c, value, false);
    else
      SetPlain(c, p, value);
  }
}

}  // namespace

// Reads the whole listing into unit.List; the first mistake throws a SourceError and ends the
// reading.
void BuildListing(const CodeUnit& unit, ListingSink& sink) {
  ListingReader reader(unit, sink);
  reader.Read();
}

}  // namespace kxc
