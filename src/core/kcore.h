// Core: lists, property declarations, components, the class registry.
//
// Every project element is a component: a C++ object derived from
// TKComponent whose persistent state is described by a static table of
// property declarations. How to use it:
//
//   1. Declare a class with its fields and a KX_CLASS line:
//
//        struct TMyThing : TCommand {
//          KX_CLASS(TMyThing)
//          float Speed;
//          TKComponentList* OnHit;
//          void Execute() override;
//        };
//
//   2. In its .cpp, list its own declarations (inherited ones come from the
//      base class automatically) and define the class record:
//
//        static constexpr KPropDecl kMyThingProps[] = {
//          KX_PROP(TMyThing, Speed, pkFloat).Default(DefFloat(1.0f)),
//          KX_PROP(TMyThing, OnHit, pkComponentList),
//        };
//        KX_DEFINE_CLASS(TMyThing, TCommand, kMyThingProps);
//
//      and give it the next free class id in KX_CLASS_IDS below.
//
//      KX_PROP checks at compile time that the field's C++ type fits the
//      kind. `.NotStored()`, `.NoClone()`, `.Default(...)`, `.Global(ptr)`
//      and `.RefClass("TMesh")` refine a declaration. RefClass names the
//      class (or abstract base) a reference must point to; it is resolved
//      when the class's declarations are first built, so it may name a
//      class of another subsystem, and the reader rejects other targets.
//
//   3. Register concrete classes at start-up: RegisterClass(&TMyThing::Decl).
//      Create instances with CreateComponent(classId, owner) or
//      CreateComponent<T>(owner); never with a bare `new`.
//
// Property access goes through GetProperties(c) (the cached TKPropertyList of
// the class), GetProperty/SetProperty with a PropertyValue, and ValueAddress;
// whoever writes through ValueAddress calls ValueWritten() on the component
// (code does for the components whose WantsValueWritten() says so).
// Unrecoverable errors go through FatalError, whose handler can be replaced
// (tests throw instead of exiting).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "math/kmath.h"

namespace kx {

// ---------------------------------------------------------------------------
// Fatal errors

// Ends the program after showing `text` (the default handler prints it to
// standard error and exits with status 1). A replacement handler must not
// return; if it does, the program exits anyway.
[[noreturn]] void FatalError(const std::string& text);

using FatalErrorHandler = void (*)(const std::string& text);
// Installs a handler and returns the previous one (nullptr restores the default).
FatalErrorHandler SetFatalErrorHandler(FatalErrorHandler handler);

// Writes a warning to standard error once per distinct text.
void WarnOnce(const std::string& text);
// The run's messages (warnings, stopped code) in the order they were said,
// for a view inside the running game: KeepRunMessage adds one (WarnOnce
// does for its own); RunMessages appends the kept ones from index `from` on
// to `out` and returns how many were said in all (only the first few
// hundred are kept). Safe from any thread.
void KeepRunMessage(const std::string& text);
size_t RunMessages(size_t from, std::vector<std::string>& out);

// Strings held by pkString properties are shared, never owned by a
// component: they are kept until the program ends.
const char* NewString(const char* text, std::size_t length);
inline const char* NewString(const std::string& text) { return NewString(text.data(), text.size()); }

// ---------------------------------------------------------------------------
// Objects and lists

// Root of everything an owning TKArrayList may destroy.
class KObject {
 public:
  virtual ~KObject() = default;
};

// Growable list of pointers. An owning list (ReferencesOnly false) destroys
// its items (which must then be KObjects) when they are removed or cleared.
class TKArrayList : public KObject {
 public:
  void** Items = nullptr;
  int32_t Capacity = 0;
  int32_t Count = 0;
  bool ReferencesOnly = false;

  TKArrayList() = default;
  explicit TKArrayList(bool referencesOnly) : ReferencesOnly(referencesOnly) {}
  static TKArrayList* CreateReferenceList() { return new TKArrayList(true); }
  TKArrayList(const TKArrayList&) = delete;
  TKArrayList& operator=(const TKArrayList&) = delete;
  ~TKArrayList() override;

  void Add(void* item);
  void Clear();
  void* GetItem(int32_t index) const;  // checked: "KArrayList bad index"
  void* Last() const { return GetItem(Count - 1); }
  void** ItemAddress(int32_t index) { return &Items[index]; }
  void SetItem(int32_t index, void* item) { Items[index] = item; }
  int32_t IndexOf(const void* item) const;
  void RemoveAt(int32_t index);
  void Remove(void* item) { RemoveAt(IndexOf(item)); }
  void SwapRemove(int32_t index);
  void* Pop();

  template <class T> T* At(int32_t index) const { return static_cast<T*>(GetItem(index)); }

 private:
  void Grow();
  void DestroyItem(void* item);
};

class TKComponent;

// The children held by a list property, with a back link to their owner.
class TKComponentList : public TKArrayList {
 public:
  TKComponent* Owner = nullptr;
  // The component whose property the list is. Owner, to which changes
  // propagate, is null for code lists; Holder never is for a property.
  TKComponent* Holder = nullptr;
  bool Changed = false;

  explicit TKComponentList(TKComponent* owner = nullptr) : TKArrayList(true), Owner(owner) {}
  ~TKComponentList() override { DestroyAll(); }

  void AddComponent(TKComponent* component);
  void RemoveComponent(TKComponent* component);
  TKComponent* GetComponent(int32_t index) const { return At<TKComponent>(index); }
  void DestroyAll();
  void ExecuteAll();
  void UpdateAll();
  void MarkChanged();
};

// ---------------------------------------------------------------------------
// Property kinds, values and declarations

enum PropertyKind : uint8_t {
  pkFloat = 0,
  pkScalar = 1,
  pkRect = 2,
  pkColor = 3,
  pkString = 4,
  pkComponentRef = 5,
  pkInteger = 6,
  pkPropertyRef = 7,
  pkVector3 = 8,
  pkComponentList = 9,
  pkByte = 10,
  pkInlineComponent = 11,
  pkBoolean = 12,
  pkExpression = 13,
  pkBinary = 14,
};
constexpr int PropertyKindCount = 15;

const char* PropertyKindName(int kind);

class TKProperty;

// In-memory form of a pkPropertyRef value: a word of another component.
// A block may name a property its target's class does not have; the
// reference then keeps its target with a null Property and designates
// nothing, like an empty one.
struct KPropertyRef {
  TKComponent* Component;
  TKProperty* Property;
  int32_t Index;
  bool IsSet() const { return Component && Property; }
};

// In-memory form of a pkBinary value.
struct KBinary {
  int32_t Size;
  uint8_t* Data;
};

// Uniform carrier for reading and writing any property. Numeric kinds use
// the 32-bit words (floats, rects, colours, vectors, integers, bytes) in the
// same layout as in the component; pointer kinds use Pointer (and Property
// for a property reference). For pkPropertyRef the word index sits in
// Ints[2]; for pkBinary the size sits in Ints[0].
struct PropertyValue {
  union {
    uint32_t Words[4];
    float Floats[4];
    int32_t Ints[4];
    uint8_t Byte;
  };
  union {
    void* Pointer;
    const char* String;
    TKComponent* Component;
    TKComponentList* List;
    uint8_t* Data;
  };
  TKProperty* Property;
};

struct KClassDecl;

// Default value words of a declaration.
struct KDefault {
  uint32_t Words[4];
};
constexpr KDefault DefFloat(float f) { return {{BitCast<uint32_t>(f), 0, 0, 0}}; }
constexpr KDefault DefInt(int32_t i) { return {{static_cast<uint32_t>(i), 0, 0, 0}}; }
constexpr KDefault DefByte(uint8_t b) { return {{b, 0, 0, 0}}; }
constexpr KDefault DefBool(bool b) { return {{b ? 255u : 0u, 0, 0, 0}}; }
constexpr KDefault DefVec(float x, float y, float z) {
  return {{BitCast<uint32_t>(x), BitCast<uint32_t>(y), BitCast<uint32_t>(z), 0}};
}
constexpr KDefault DefColor(float r, float g, float b, float a) {
  return {{BitCast<uint32_t>(r), BitCast<uint32_t>(g), BitCast<uint32_t>(b),
           BitCast<uint32_t>(a)}};
}
constexpr KDefault DefRect(float x1, float y1, float x2, float y2) { return DefColor(x1, y1, x2, y2); }

// One row of a class's static declaration table.
struct KPropDecl {
  const char* Name = nullptr;
  PropertyKind Kind = pkFloat;
  uint32_t Offset = 0;
  KDefault DefaultValue = {};
  bool NotStoredFlag = false;
  bool NoCloneFlag = false;
  const char* RefClassName = nullptr;  // required class (or base) of a reference target
  void* GlobalAddress = nullptr;             // storage outside the instance

  constexpr KPropDecl Default(KDefault d) const { KPropDecl p = *this; p.DefaultValue = d; return p; }
  constexpr KPropDecl NotStored() const { KPropDecl p = *this; p.NotStoredFlag = true; return p; }
  constexpr KPropDecl NoClone() const { KPropDecl p = *this; p.NoCloneFlag = true; return p; }
  constexpr KPropDecl RefClass(const char* c) const { KPropDecl p = *this; p.RefClassName = c; return p; }
  constexpr KPropDecl Global(void* address) const { KPropDecl p = *this; p.GlobalAddress = address; return p; }
};

// Width in bytes of a value of each kind as held in a component.
int PropertyKindWidth(int kind);
// Whether a value of the kind is made of number words only (no pointers),
// so code may read and write it as numbers. False for unknown kinds.
bool PropertyKindHoldsNumbers(int kind);
// The word a property reference designates, when it holds a number, and
// how it holds it: code and files move the bits, but whatever reads the
// word as a number (text, shader variables, animators, file names) goes by
// the form, so an integer variable shows 7, not the float of its bits.
enum class KNumberForm : uint8_t { None, Float, Integer, Byte };
struct KNumberWord {
  uint8_t* At = nullptr;  // null, with Form None, when there is no number
  KNumberForm Form = KNumberForm::None;
};
KNumberWord NumberWord(const KPropertyRef& ref);
// The number as a float; 0 for no number.
float ReadNumber(const KNumberWord& word);
float ReadNumber(const KPropertyRef& ref);
// Integers take the value truncated toward zero, as code converts it;
// bytes the low 8 bits of that. No number: nothing is written.
void WriteNumber(const KNumberWord& word, float value);
// Whether values of the kind are child components (lists, code, an inline
// component): a block stores them in the tree, in no value stream.
bool PropertyKindHoldsComponents(int kind);

// Compile-time check that a field's C++ type holds the declared kind.
template <class F>
consteval uint32_t CheckedField(std::size_t offset, PropertyKind kind) {
  bool ok = false;
  switch (kind) {
    case pkFloat: case pkScalar: ok = std::is_same_v<F, float>; break;
    case pkRect: ok = std::is_same_v<F, KRect>; break;
    case pkColor: ok = std::is_same_v<F, Color4>; break;
    case pkString: ok = std::is_same_v<F, const char*>; break;
    case pkComponentRef: case pkInlineComponent: ok = std::is_pointer_v<F>; break;
    case pkInteger: ok = std::is_same_v<F, int32_t>; break;
    case pkPropertyRef: ok = std::is_same_v<F, KPropertyRef>; break;
    case pkVector3: ok = std::is_same_v<F, Vector3>; break;
    case pkComponentList: case pkExpression: ok = std::is_same_v<F, TKComponentList*>; break;
    case pkByte: case pkBoolean: ok = std::is_same_v<F, uint8_t>; break;
    case pkBinary: ok = std::is_same_v<F, KBinary>; break;
  }
  if (!ok) throw "field type does not match the property kind";
  return static_cast<uint32_t>(offset);
}

#define KX_PROP(Class, Field, Kind) \
  (KPropDecl{#Field, Kind, CheckedField<decltype(Class::Field)>(offsetof(Class, Field), Kind)})

// A declaration whose storage is a global object rather than an instance field.
#define KX_GLOBAL_PROP(Name, Kind, Variable) \
  (KPropDecl{Name, Kind, CheckedField<std::remove_cvref_t<decltype(Variable)>>(0, Kind)}.Global(&(Variable)))

class TKComponent;
using KFactory = TKComponent* (*)();

// Static description of a class: its own declarations, its base, its id.
struct KClassDecl {
  const char* Name;
  const KClassDecl* Base;
  const KPropDecl* Props;
  int PropCount;
  int ClassId;       // -1 for abstract classes
  KFactory Factory;  // nullptr for abstract classes
};

// True when `decl` is `base` or derives from it.
bool ClassIsA(const KClassDecl* decl, const KClassDecl* base);

#define KX_CLASS(Class)                  \
 public:                                 \
  static const KClassDecl Decl;          \
  static TKComponent* NewInstance();     \
  const KClassDecl* ClassDecl() const override { return &Decl; }

#define KX_ABSTRACT_CLASS(Class) \
 public:                         \
  static const KClassDecl Decl;  \
  const KClassDecl* ClassDecl() const override { return &Decl; }

// Every concrete component class of the engine with its class id, the
// number a project block names it by. The ids are part of the file format:
// never renumber one, and give a new class the next free number.
// X(class, id)
#define KX_CLASS_IDS(X) \
  X(TLogicalGroup, 0)           \
  X(TKBitmap, 1)                \
  X(TBitmapRect, 2)             \
  X(TBitmapZoomRotate, 3)       \
  X(TBitmapExpression, 4)       \
  X(TBitmapFromFile, 5)         \
  X(TBitmapBlur, 6)             \
  X(TBitmapLoad, 7)             \
  X(TBitmapCombine, 8)          \
  X(TBitmapCells, 9)            \
  X(TMesh, 10)                  \
  X(TModel, 11)                 \
  X(TMaterial, 12)              \
  X(TSpawnModel, 13)            \
  X(TRemoveModel, 14)           \
  X(TMeshBox, 15)               \
  X(TMeshSphere, 16)            \
  X(TMeshNoise, 17)             \
  X(TMeshExpression, 18)        \
  X(TMeshCombine, 19)           \
  X(TMeshLoad, 20)              \
  X(TRemoveAllModels, 21)       \
  X(TMeshImplicit, 22)          \
  X(TImplicitPrimitive, 23)     \
  X(TImplicitExpression, 24)    \
  X(TImplicitCombine, 25)       \
  X(TImplicitWarp, 26)          \
  X(TMeshImport, 27)            \
  X(TFont, 28)                  \
  X(TModelState, 29)            \
  X(TSetModelState, 30)         \
  X(TAnimatorGroup, 31)         \
  X(TAnimatorSimple, 32)        \
  X(TMouseModelController, 33)  \
  X(TStartAnimator, 34)         \
  X(TUseMaterial, 35)           \
  X(TRenderMesh, 36)            \
  X(TRenderTransform, 37)       \
  X(TRenderSprite, 38)          \
  X(TRenderBeams, 39)           \
  X(TRenderTransformGroup, 40)  \
  X(TRenderText, 41)            \
  X(TRenderSetColor, 42)        \
  X(TRenderNet, 43)             \
  X(TRenderParticles, 44)       \
  X(TShader, 45)                \
  X(TShaderVariable, 46)        \
  X(TRepeat, 47)                \
  X(TCondition, 48)             \
  X(TKeyPress, 49)              \
  X(TRefreshContent, 50)        \
  X(TKTimer, 51)                \
  X(TKApplication, 52)          \
  X(TAppState, 53)              \
  X(TSetAppState, 54)           \
  X(TKExpression, 55)           \
  X(TExpConstantFloat, 56)      \
  X(TExpConstantInt, 57)        \
  X(TExpOpBinaryFloat, 58)      \
  X(TExpOpBinaryInt, 59)        \
  X(TExpPropValue4, 60)         \
  X(TExpPropValue1, 61)         \
  X(TExpPropPtr, 62)            \
  X(TExpJump, 63)               \
  X(TDefineVariable, 64)        \
  X(TExpFuncCall, 65)           \
  X(TExpArrayRead, 66)          \
  X(TExpArrayWrite, 67)         \
  X(TExpStackFrame, 68)         \
  X(TExpAccessLocal, 69)        \
  X(TExpReturn, 70)             \
  X(TExpMisc, 71)               \
  X(TExpUserFuncCall, 72)       \
  X(TExpConvert, 73)            \
  X(TExpAssign4, 74)            \
  X(TExpAssign1, 75)            \
  X(TDefineConstant, 76)        \
  X(TDefineArray, 77)           \
  X(TKLibrary, 78)              \
  X(TDefineCollision, 79)       \
  X(TSound, 80)                 \
  X(TPlaySound, 81)             \
  X(TAudioMixer, 82)            \
  X(TMusic, 83)                 \
  X(TMusicControl, 84)          \
  X(TSteeringController, 85)    \
  X(TSteeringBehaviour, 86)     \
  X(TKFile, 87)                 \
  X(TFileAction, 88)            \
  X(TFileMoveData, 89)

enum class KClassId : int32_t {
#define KX_CLASS_ID_ENUM(Class, Id) Class = Id,
  KX_CLASS_IDS(KX_CLASS_ID_ENUM)
#undef KX_CLASS_ID_ENUM
};

namespace kclassids {
constexpr int32_t kAll[] = {
#define KX_CLASS_ID_VALUE(Class, Id) Id,
    KX_CLASS_IDS(KX_CLASS_ID_VALUE)
#undef KX_CLASS_ID_VALUE
};
constexpr bool AllDifferent() {
  for (size_t i = 0; i < std::size(kAll); i++)
    for (size_t j = i + 1; j < std::size(kAll); j++)
      if (kAll[i] == kAll[j]) return false;
  return true;
}
static_assert(AllDifferent(), "two classes share a class id");
}  // namespace kclassids

// A class of the table above; KX_DEFINE_CLASS_ID gives a class outside it
// (a test's) its own id.
#define KX_DEFINE_CLASS(Class, BaseClass, PropTable) \
  KX_DEFINE_CLASS_ID(Class, BaseClass, static_cast<int>(KClassId::Class), PropTable)

#define KX_DEFINE_CLASS_ID(Class, BaseClass, Id, PropTable)                                      \
  TKComponent* Class::NewInstance() { return new Class(); }                                     \
  const KClassDecl Class::Decl = {#Class, &BaseClass::Decl, PropTable,                          \
                                  static_cast<int>(std::size(PropTable)), Id, &Class::NewInstance}

#define KX_DEFINE_CLASS_NOPROPS(Class, BaseClass)                                                    \
  TKComponent* Class::NewInstance() { return new Class(); }                                         \
  const KClassDecl Class::Decl = {#Class, &BaseClass::Decl, nullptr, 0, static_cast<int>(KClassId::Class), \
                                  &Class::NewInstance}

#define KX_DEFINE_ABSTRACT_CLASS(Class, BaseClass, PropTable) \
  const KClassDecl Class::Decl = {#Class, &BaseClass::Decl, PropTable, static_cast<int>(std::size(PropTable)), -1, nullptr}

#define KX_DEFINE_ABSTRACT_CLASS_NOPROPS(Class, BaseClass) \
  const KClassDecl Class::Decl = {#Class, &BaseClass::Decl, nullptr, 0, -1, nullptr}

// One declaration of a class, as built from the tables.
class TKProperty : public KObject {
 public:
  PropertyValue DefaultValue{};
  bool NotStored = false;
  bool NoClone = false;
  uint8_t Kind = 0;
  int32_t Id = 0;
  intptr_t Offset = 0;
  void* GlobalAddress = nullptr;
  const char* Name = "";
  const KClassDecl* RefClass = nullptr;

  // Address of the value in `component` (or the global storage).
  uint8_t* Address(TKComponent* component) const {
    return GlobalAddress ? static_cast<uint8_t*>(GlobalAddress)
                         : reinterpret_cast<uint8_t*>(component) + Offset;
  }
};

// The ordered declarations of one class (owning its TKProperty items).
class TKPropertyList : public TKArrayList {
 public:
  int32_t NextId = 0;
  TKProperty* AddProperty(intptr_t offset, int kind);
  TKProperty* LastProperty() const { return At<TKProperty>(Count - 1); }
  TKProperty* FindById(int32_t id) const;
  TKProperty* FindByName(const char* name) const;
  TKProperty* Get(int32_t index) const { return static_cast<TKProperty*>(Items[index]); }
};

struct TKComponentInfo;
struct KSourcePlace;

// ---------------------------------------------------------------------------
// Components

class TKComponent : public KObject {
 public:
  int32_t ObjectId = 0;
  uint8_t Changed = 0;
  TKComponentList* OwnerList = nullptr;
  const TKComponentInfo* Info = nullptr;  // set by CreateComponent
  // Where the component was written, when this run compiled the project
  // from its source; copies made by Clone share it.
  const KSourcePlace* Place = nullptr;

  static const KClassDecl Decl;
  virtual const KClassDecl* ClassDecl() const { return &Decl; }

  ~TKComponent() override;

  // Called once after construction has applied defaults (derived set-up).
  virtual void Created() {}
  virtual void Update() {}
  // A word of one of its properties was written in place (by code, an
  // animator, a file read) instead of through SetProperty, so Changed is
  // not raised. Components that keep a digest of their properties (decoded
  // code) drop it here.
  virtual void ValueWritten() {}
  // Whether code that stores into one of its words must call ValueWritten
  // after each store (models do: the collision pass follows what response
  // code moves). Other stores of code into components call nothing.
  virtual bool WantsValueWritten() const { return false; }
  // What ExecuteAll does with this component: update it, or execute a command.
  virtual void Run() { Update(); }
  // The tree this component belongs to has left the game, but its storage
  // is kept because other components still refer into it (a removed model
  // whose copies live on). Let go of whatever outside the tree still drives
  // the component, as destruction would; the storage itself stays valid.
  virtual void Retire() {}

  void MarkChanged();
  TKComponent* Clone();
  TKPropertyList* Properties() const;
  int ClassId() const;
  const char* ClassName() const { return ClassDecl()->Name; }

 protected:
  TKComponent() = default;

 private:
  friend TKComponent* CreateComponent(int classId, TKComponentList* owner);
  void Construct(TKComponentList* owner);
};

class TCommand : public TKComponent {
  KX_ABSTRACT_CLASS(TCommand)
  virtual void Execute() = 0;
  void Run() final { Execute(); }
};

class TLogicalGroup : public TCommand {
  KX_CLASS(TLogicalGroup)
  TKComponentList* Children = nullptr;
  void Update() override;
  void Execute() override;
};

class TContent : public TKComponent {
  KX_ABSTRACT_CLASS(TContent)
  TKComponentList* Producers = nullptr;
  // Takes over the data of `other` (same class) and destroys it.
  virtual void AdoptContent(TContent* other) = 0;
  void Regenerate();
};

class TContentProducer : public TCommand {
  KX_ABSTRACT_CLASS(TContentProducer)
  // Outside a content's regeneration there is no stack: it says so once and
  // does nothing.
  void Execute() override;
  virtual void Produce(TContent* content, TKArrayList* stack) = 0;
  // Says once, naming this producer's place, that the stack lacked its
  // input (`lacking`: "no mesh", "fewer than two bitmaps"); the producer
  // then does nothing.
  void WarnMissingInput(const char* lacking) const;
};

class TStateBase : public TKComponent {
  KX_ABSTRACT_CLASS(TStateBase)
  TKComponentList* OnStart = nullptr;
  TKComponentList* OnUpdate = nullptr;
  TKComponentList* OnLeave = nullptr;
  TKComponentList* OnRender = nullptr;
  TKComponentList* PassiveList = nullptr;
  void Update() override;
};

// ---------------------------------------------------------------------------
// Property access

TKPropertyList* GetProperties(const TKComponent* component);
void GetProperty(TKComponent* component, const TKProperty* property, PropertyValue& value);
void SetProperty(TKComponent* component, const TKProperty* property, const PropertyValue& value);
// Address of word `index` of the value (an index of 0 or below adds nothing).
uint8_t* ValueAddress(TKComponent* component, const TKProperty* property, int32_t index);

// Typed access by declaration.
template <class T> T& PropertyField(TKComponent* component, const TKProperty* property) {
  return *reinterpret_cast<T*>(property->Address(component));
}

// Calls visit(child) for every child of `c` in property order: the members
// of its lists and code lists, and a non-null inline component.
void ForEachChild(TKComponent* c, auto&& visit) {
  TKPropertyList* props = GetProperties(c);
  for (int32_t i = 0; i < props->Count; i++) {
    TKProperty* p = props->Get(i);
    if (p->Kind == pkComponentList || p->Kind == pkExpression) {
      TKComponentList* list = PropertyField<TKComponentList*>(c, p);
      for (int32_t j = 0; j < list->Count; j++) visit(list->GetComponent(j));
    } else if (p->Kind == pkInlineComponent && PropertyField<TKComponent*>(c, p)) {
      visit(PropertyField<TKComponent*>(c, p));
    }
  }
}

// ---------------------------------------------------------------------------
// Source places
//
// A block compiled from its source in this run knows where each component
// was written. The host keeps the places while the tree lives:
//
//   KSourcePlaces places;                  // owns the texts
//   c->Place = places.Add("game.kxp:12:5", "");
//   WarnAbout(c, "nothing to draw");       // "... (game.kxp:12:5)"
//
// Blocks read from a file have no places; messages then name the
// component by its path in the tree.

struct KSourcePlace {
  std::string Where;  // "file:line:column"
  std::string Label;  // a trace call's label, the name the source gives the component, or empty
};

class KSourcePlaces {
 public:
  const KSourcePlace* Add(std::string where, std::string label);

 private:
  std::vector<std::unique_ptr<KSourcePlace>> places_;
};

// A place map is a small text file beside a block (game.dat.places) that
// korrixc build writes: the source places of the block's components, by
// their index in depth-first order. It names the block by size and hash,
// so a map left from another build is not used:
//
//   std::vector<KPlaceMapEntry> entries;  std::string why;
//   if (ReadPlaceMap(text, block, entries, why)) ApplyPlaceMap(root, entries, places);
struct KPlaceMapEntry {
  uint32_t Index;
  KSourcePlace Place;
  // "Category=Enemies Channel=Bangs": the properties the source gave by a
  // named number, for korrixc dump; the runtime does not read it.
  std::string Numbers = {};
};
// Entries must come in rising index order; texts with a tab or a line end
// are left out.
std::string FormatPlaceMap(const std::string& block, const std::vector<KPlaceMapEntry>& entries);
// False, with `why`, for a map that is damaged or made for another block.
bool ReadPlaceMap(const std::string& text, const std::string& block, std::vector<KPlaceMapEntry>& out, std::string& why);
// Gives the components of the tree the places of their indices; indices
// beyond the tree are ignored.
void ApplyPlaceMap(TKComponent* root, const std::vector<KPlaceMapEntry>& entries, KSourcePlaces& places);

// The component's path from the root: "TKApplication.OnUpdate[0].Expression[3]".
std::string ComponentPath(const TKComponent* c);
// Its source place when known, else its path.
std::string ComponentWhere(const TKComponent* c);
// WarnOnce with the component's source place appended, when it has one.
void WarnAbout(const TKComponent* c, const std::string& text);

// ---------------------------------------------------------------------------
// Class registry

constexpr int ClassIdCount = 90;

struct TKComponentInfo {
  const KClassDecl* ClassRef;
  uint8_t ClassId;
  mutable TKPropertyList* PropertyCache;
};

void RegisterClass(const KClassDecl* decl);
const TKComponentInfo* GetClassInfo(int classId);
const TKComponentInfo* FindClassInfo(const KClassDecl* decl);
const TKComponentInfo* FindClassInfoByName(const char* name);
// Any class reachable from the registry, abstract bases included.
const KClassDecl* FindClassDeclByName(const char* name);

// Creates a component of a registered class: defaults applied, lists made,
// appended to `owner` when given. Returns nullptr for an empty slot.
TKComponent* CreateComponent(int classId, TKComponentList* owner);
template <class T> T* CreateComponent(TKComponentList* owner = nullptr) {
  return static_cast<T*>(CreateComponent(T::Decl.ClassId, owner));
}
template <class T> T* ComponentAs(TKComponent* c) {
  return c && ClassIsA(c->ClassDecl(), &T::Decl) ? static_cast<T*>(c) : nullptr;
}

// Registers the framework's own classes (TLogicalGroup).
void RegisterCoreClasses();

// ---------------------------------------------------------------------------
// Streams and project blocks

// Byte and bit reader over memory (not owned) or a whole file (owned).
// Reads past the end copy nothing and leave Position unchanged.
class TKInputStream : public KObject {
 public:
  bool OwnsData = false;
  uint8_t* Data = nullptr;
  int32_t BitPosition = 7;
  uint8_t BitByte = 0;
  int32_t Size = 0;
  int32_t Position = 0;

  TKInputStream(const uint8_t* data, int32_t size);
  // Reads the whole file; a file that cannot be read gives an empty stream.
  static TKInputStream* FromFile(const std::string& path);
  ~TKInputStream() override;

  bool ReadBytes(void* destination, int32_t n);
  bool ReadBit();
  void ResetBits() { BitPosition = 7; }
  void EndBits() {}
  const uint8_t* CurrentPointer() const { return Data + Position; }
  int32_t Remaining() const { return Size - Position; }
};

// Largest file the program reads whole (project blocks and sources, the
// files they name, data files, input scripts): 256 MiB.
constexpr int64_t MaxFileBytes = int64_t{256} << 20;

// Reads a whole file; false when it cannot be read, with the reason in
// `problem` when given. Only regular files of at most MaxFileBytes are read:
// a device or a pipe could go on for ever.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string* problem = nullptr);

// Deepest component tree a block may hold, the root counting as level 1.
// The reader refuses deeper trees and korrixc does not build them.
constexpr int MaxComponentNesting = 1000;

// Marker that follows a project block appended to an executable.
constexpr uint32_t AppendedBlockMarker = 0x01020304;

// What tools may ask of the reader beyond the tree itself.
struct KReadOptions {
  bool KeepObjectIds = false;  // components keep the object ids of the block
  // Called for every stored property whose presence bit is set.
  void (*OnPresent)(TKComponent* component, const TKProperty* property, void* context) = nullptr;
  void* Context = nullptr;
};

// Reads a project block into a component tree. A malformed block ends in
// FatalError naming the problem and its byte offset.
TKComponent* ReadProject(const uint8_t* data, int32_t size, const KReadOptions& options = {});
TKComponent* ReadProjectFile(const std::string& path);
// Finds a block appended to an executable image (block, then the marker);
// returns false when the image does not end with one.
bool FindAppendedBlock(const uint8_t* image, int64_t imageSize, int64_t& offset, int32_t& size);

// Writes a component tree as a project block. `present` decides which stored
// properties are written; by default a value is written when it differs from
// its declared default, or is a non-empty list, string or binary. Object ids
// are given to every referenced component (components that already carry a
// positive ObjectId keep it).
using KPresentFn = bool (*)(TKComponent* component, const TKProperty* property, void* context);
bool DefaultPropertyPresent(TKComponent* component, const TKProperty* property);
std::string WriteProject(TKComponent* root, KPresentFn present = nullptr, void* context = nullptr);

// ---------------------------------------------------------------------------
// The application: the root component of every project tree, its states and
// the command that switches them, and the frame clock. Modules read the
// running project's values through CoreState.CurrentApplication; the program that
// runs it (app/kapp.h) sits on top of every module and reaches them through
// AppHooks.
//
// States: TAppState components live in app->States; a TSetAppState command
// makes one current (app->CurrentState) and runs the old state's OnLeave and
// the new one's OnStart. While CurrentState is null, models are updated and
// collisions checked every frame. The run-time members after the properties
// (viewport, Models registry, collision checks, Clock, quit request) are not
// part of the project format.

class TAppState;
class TModels;
class TCollisionChecks;
class TFont;
class TMusic;

// Frame clock: seconds since start and the step of the current frame.
struct TClock {
  float LastTime = 0;
  float Time = 0;
  float LastUpdateTime = 0;  // written, never read
  float DeltaTime = 0;
  uint8_t DeltaWasClamped = 0;

  // Moves the clock to `now` (seconds since start); the step is limited to
  // 0.1 s and never negative.
  void Update(float now);
};

// ViewportRatio values beyond the four ratios: Free is the whole window,
// which, resized, takes its new shape (the others keep the shape the game
// opened with and show it scaled, with bars).
constexpr uint8_t FreeViewportRatio = 4;

class TKApplication : public TKComponent {
  KX_CLASS(TKApplication)
  TKComponentList* States;
  TKComponentList* OnLoaded;
  TKComponentList* OnUpdate;
  TKComponentList* OnRender;
  TKComponentList* Content;
  const char* Caption;
  float DeltaTime;
  float Time;
  float FpsCounter;
  float CollidedCategory;
  Vector3 MousePosition;
  float ClearScreenMode;
  Color4 ClearColor;
  uint8_t Fullscreen;
  uint8_t FrameRateStyle;
  int32_t FixedFrameRate;
  uint8_t ScreenMode;
  uint8_t ShowOptionsDialog;
  int32_t CustomScreenWidth;
  int32_t CustomScreenHeight;
  Vector3 CameraPosition;
  Vector3 CameraRotation;
  Vector3 LightPosition;
  float LightPositionW = 0;  // fourth word of the light position given to OpenGL
  uint8_t ViewportRatio;
  float CustomViewportRatio;
  float FOV;
  float ClipNear;
  float ClipFar;
  uint8_t MouseVisible;
  uint8_t EscapeToQuit;
  uint8_t WindowFocused = 255;  // not stored: a copy of the platform's, each frame

  int32_t FrameCount = 0;
  float LastFpsTime = 0;
  TAppState* CurrentState = nullptr;
  uint8_t ShutdownDone = 0;
  int32_t FrameRate = 0;
  float FrameDeadline = 0;
  int32_t ViewportX = 0;
  int32_t ViewportY = 0;
  int32_t ViewportWidth = 0;
  int32_t ViewportHeight = 0;
  TModels* Models = nullptr;
  TCollisionChecks* CollisionChecks = nullptr;
  uint8_t Terminating = 0;
  TFont* DefaultFont = nullptr;
  TMusic* CurrentMusic = nullptr;
  float ActualViewportRatio = 0;
  TClock* Clock = nullptr;

  void Created() override;
  // Updates the Content list (once, before OnLoaded).
  void Update() override;
  ~TKApplication() override;
};

class TAppState : public TStateBase {
  KX_CLASS(TAppState)
  uint8_t ModelUpdatesEnabled;
  uint8_t CollisionsEnabled;
};

class TSetAppState : public TCommand {
  KX_CLASS(TSetAppState)
  TAppState* State;
  void Execute() override;
};

// The running project as every module sees it.
struct KCoreState {
  // The loaded application; null while the project is being read.
  TKApplication* CurrentApplication = nullptr;
  // Sound was switched off on the command line: no output, nothing queued.
  uint8_t SoundOff = 0;
  // The content whose producers are running, and the stack they pass their
  // results on (both null outside a regeneration).
  TContent* CurrentContent = nullptr;
  TKArrayList* ProducerStack = nullptr;
};
extern KCoreState CoreState;
// Puts CoreState back to its start values (it frees nothing).
void ResetCoreState();

// The application's frame values; without an application (tools, some
// tests) time stands still.
inline float AppTime() { return CoreState.CurrentApplication ? CoreState.CurrentApplication->Time : 0.0f; }
inline float AppDeltaTime() { return CoreState.CurrentApplication ? CoreState.CurrentApplication->DeltaTime : 0.0f; }

// What the modules above core plug into the application. Each sets its
// hooks in its Register function; a null hook is skipped, so the frame runs
// with whatever modules are present.
struct KAppHooks {
  void (*CreateDefaultFont)(TKApplication* app);  // makes DefaultFont
  void (*DestroyDefaultFont)(TKApplication* app);
  void (*Shutdown)(TKApplication* app);          // closes the window and sound output, once
  void (*CreateGameState)(TKApplication* app);   // makes Models and CollisionChecks
  void (*DestroyGameState)(TKApplication* app);  // destroys them
  void (*UpdateMusic)(TKApplication* app);       // first step of the update
  void (*UpdateModels)(TKApplication* app);      // unless the state disables model updates
  void (*CheckCollisions)(TKApplication* app);   // unless the state disables collisions
  void (*StartQueuedNotes)();                    // last step of the update, unless sound is off
  void (*RenderModels)(TKApplication* app);      // render pass: every live model
  void (*StartSoundOutput)(const char* wavPath); // null: the audio device; else an offline WAV file
  void (*StartSilentSoundOutput)();              // neither: the synthesiser runs, its samples dropped
  void (*AdvanceOfflineAudio)(double seconds);   // WAV or silent: render one frame's worth
  void (*StopSoundOutput)();
  bool (*ProjectReadsKey)(TKApplication* app, uint8_t virtualKey);  // some key press watches the key
};
extern KAppHooks AppHooks;

// Registers the application classes under their class ids.
void RegisterAppClasses();

// ---------------------------------------------------------------------------
// Profiling (--profile)
//
// The frame's phases, timed while profiling is on: a KProfileScope around a
// phase adds its time to the phase's row; a phase entered again inside
// itself (nested regenerations) counts once, as the outer call. Off, a
// scope costs one test of a flag. Rows are per phase, so the sound
// device's thread may time the synthesiser while the frame times the rest.
enum class KProfilePhase : uint8_t {
  StateUpdate, OnUpdate, OnRenderUpdate, ModelUpdates, Collisions, Producers,
  Render, OnRender, StateOnRender, Synth, Count
};
struct KProfileRow {
  int64_t Calls = 0;
  double TotalSeconds = 0;
  double WorstSeconds = 0;
  int32_t Depth = 0;  // scopes of the phase open now
};
// Turns profiling on with empty rows.
void StartProfiling();
bool ProfilingOn();
const KProfileRow& ProfileRow(KProfilePhase phase);
// The phase's total time so far in nanoseconds; unlike its row, safe to
// read while another thread times the phase (a live view of the frame).
int64_t ProfileNanoseconds(KProfilePhase phase);
// A steady clock for timing, in nanoseconds from an arbitrary start.
int64_t MonotonicNanoseconds();
// The table of every phase: calls, total and worst time in milliseconds.
std::string ProfileTable(int64_t frames);

class KProfileScope {
 public:
  explicit KProfileScope(KProfilePhase phase);
  ~KProfileScope();
  KProfileScope(const KProfileScope&) = delete;
  KProfileScope& operator=(const KProfileScope&) = delete;

 private:
  KProfileRow* row_ = nullptr;  // null when not timing
  int64_t startNs_ = 0;
};

}  // namespace kx
