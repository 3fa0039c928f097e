// dump followed by build gives back the same bytes: on blocks written by
// the framework's writer with arbitrary trees, presence and values, and on
// hand-written listings.
#include <bit>
#include <random>
#include <set>

#include "authoring_test.h"
#include "script/kscript.h"

using namespace kx;

namespace {

using PresentSet = std::set<std::pair<TKComponent*, const TKProperty*>>;

// The presence callback given to WriteProject: `context` is the set that Fill built, so only
// properties Fill chose are present. Reference properties enter the set in Fill before
// SetReference runs, so they stay present even when SetReference leaves them null.
bool IsPresent(TKComponent* c, const TKProperty* p, void* context) {
  return static_cast<PresentSet*>(context)->count({c, p}) > 0;
}

// A random tree of any classes with random stored values, presence bits
// and references, including the values that are hard to write down:
// NaNs with payloads, -0.0, every byte of scalars, colours and booleans,
// control characters in strings, negative binary sizes, empty lists.
class RandomProject {
 public:
  // The generator is seeded, so one seed always builds the same project and a seed named by a
  // failing SCOPED_TRACE can be run again alone.
  explicit RandomProject(uint32_t seed) : rng_(seed) {}

  // References are set only after Fill has walked the whole tree, because their targets are drawn
  // from all_, which is complete only then.
  std::string Block() {
    TKComponent* root = CreateComponent(52, nullptr);  // an application
    Fill(root, 0);
    for (auto& [c, p] : refs_) SetReference(c, p);
    // Some components carry ids of their own; the writer keeps them.
    std::vector<int32_t> ids(all_.size());
    // Ids 1..N are shuffled so that any ids handed out are distinct; each component then keeps one
    // with a chance of 1 in 4.
    for (size_t i = 0; i < ids.size(); i++) ids[i] = static_cast<int32_t>(i + 1);
    std::shuffle(ids.begin(), ids.end(), rng_);
    for (size_t i = 0; i < all_.size(); i++)
      if (Chance(4)) all_[i]->ObjectId = ids[i];
    std::string block = WriteProject(root, IsPresent, &present_);
    delete root;
    return block;
  }

 private:
  // True with a chance of 1 in `oneIn`: for example, Chance(4) is true when the draw from 0..3 is
  // 0.
  bool Chance(int oneIn) { return std::uniform_int_distribution<int>(0, oneIn - 1)(rng_) == 0; }
  uint32_t Bits() { return static_cast<uint32_t>(rng_()); }
  // Uniform in 0..n-1, so n must be at least 1; Below(count + 1) keeps this when count is 0.
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // Half the time one of ten fixed bit patterns, otherwise 32 random bits. bit_cast keeps every
  // bit, payloads included, which arithmetic on floats would not.
  float AnyFloat() {
    static const uint32_t kSpecial[] = {0, 0x80000000u, 0x7fc00000u, 0xffc00000u, 0x7f800001u, 0x7fffffffu,
                                        0x7f800000u, 0xff800000u, 1, 0x3f800000u};
    return std::bit_cast<float>(Chance(2) ? kSpecial[Below(10)] : Bits());
  }

  // Each stored property is present with a chance of 1 in 2; an absent one keeps whatever value
  // the component was created with.
  void Fill(TKComponent* c, int depth) {
    all_.push_back(c);
    TKPropertyList* props = GetProperties(c);
    for (int32_t i = 1; i < props->Count; i++) {
      TKProperty* p = props->Get(i);
      if (p->NotStored || Chance(2)) continue;
      present_.insert({c, p});
      SetRandom(c, p, depth);
    }
  }

  // The current value is read first, so the words a case does not write keep their values, and
  // list cases append to the component's own list.
  void SetRandom(TKComponent* c, TKProperty* p, int depth) {
    PropertyValue v{};
    GetProperty(c, p, v);
    switch (p->Kind) {
      case pkFloat: v.Floats[0] = AnyFloat(); break;
      case pkRect: for (int w = 0; w < 4; w++) v.Floats[w] = AnyFloat(); break;
      case pkVector3: for (int w = 0; w < 3; w++) v.Floats[w] = AnyFloat(); break;
      // Scalars and colours take only the 256 values b/255; for example, a draw of 128 gives
      // 128/255.
      case pkScalar: v.Floats[0] = Below(256) / 255.0f; break;
      case pkColor: for (int w = 0; w < 4; w++) v.Floats[w] = Below(256) / 255.0f; break;
      case pkInteger: v.Ints[0] = static_cast<int32_t>(Bits()); break;
      // One time in three the value is 1 or 255, otherwise any byte, so booleans also get values
      // other than 0 and 1.
      case pkByte: case pkBoolean: v.Words[0] = Chance(3) ? (Chance(2) ? 1 : 255) : Below(256); break;
      case pkString: {
        std::string text;
        // From 1 to 12 characters in the range 1..255, so no string holds a zero character.
        for (int n = 1 + Below(12); n > 0; n--) text += static_cast<char>(1 + Below(255));
        v.String = NewString(text);
        break;
      }
      case pkBinary: {
        // Sizes run from -3 to 36. For 0 or below, Data is null and the loop does not run, but
        // Ints[0] keeps the negative size.
        int32_t size = Below(40) - 3;
        v.Ints[0] = size;
        v.Data = size > 0 ? static_cast<uint8_t*>(std::malloc(size)) : nullptr;
        for (int32_t k = 0; k < size; k++) v.Data[k] = static_cast<uint8_t>(Bits());
        break;
      }
      case pkComponentList: case pkExpression: {
        bool code = p->Kind == pkExpression;
        // Lists below depth 5 get up to 11 items for code and up to 4 otherwise; at depth 5 they
        // stay empty, which ends the recursion.
        int count = depth < 5 ? Below(code ? 12 : 5) : 0;
        // Code lists hold opcodes, and now and then a stranger; other lists
        // often hold components that carry code.
        int stranger = code && Chance(4) ? Below(count + 1) : -1;
        for (int k = 0; k < count; k++) {
          static const int kWithCode[] = {55, 48, 78};
          // A code item gets an id in 56..75. Other items get one of the three code-carrying
          // classes one time in three, otherwise any class.
          int classId = code && k != stranger ? 56 + Below(20) : Chance(3) ? kWithCode[Below(3)] : Below(ClassIdCount);
          if (classId == 64) classId = 56;  // TDefineVariable sits among the opcode ids
          if (classId == 82) classId = 0;   // the mixer's settings are global: one per project
          Fill(CreateComponent(classId, v.List), depth + 1);
        }
        break;
      }
      // References are only queued here; the return skips SetProperty until SetReference has the
      // whole tree.
      case pkComponentRef: case pkPropertyRef: refs_.push_back({c, p}); return;
      default: return;
    }
    SetProperty(c, p, v);
  }

  // The candidates are every component of RefClass, or every component when RefClass is null. With
  // no candidate, or one time in six, the property stays null but present.
  void SetReference(TKComponent* c, TKProperty* p) {
    std::vector<TKComponent*> targets;
    for (TKComponent* t : all_)
      if (!p->RefClass || ClassIsA(t->ClassDecl(), p->RefClass)) targets.push_back(t);
    if (targets.empty() || Chance(6)) return;  // present and null
    TKComponent* target = targets[Below(static_cast<int>(targets.size()))];
    PropertyValue v{};
    v.Component = target;
    if (p->Kind == pkPropertyRef) {
      TKPropertyList* props = GetProperties(target);
      // A property reference also names a property of its target and a word within it. For
      // example, a width of 12 gives 3 words and a word index in 0..2.
      v.Property = props->Get(Below(props->Count));
      int words = PropertyKindWidth(v.Property->Kind) / 4;
      v.Ints[2] = words > 1 ? Below(words) : 0;
    }
    SetProperty(c, p, v);
  }

  std::mt19937 rng_;
  PresentSet present_;
  std::vector<TKComponent*> all_;
  std::vector<std::pair<TKComponent*, TKProperty*>> refs_;
};

}  // namespace

// Sizes are compared before bytes, so a mismatch reports both lengths. The ASSERTs stop at the
// first failing seed.
TEST(RoundTrip, BlocksOfTheWriterBuildBackByteForByte) {
  for (uint32_t seed = 1; seed <= 150; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string block = RandomProject(seed).Block();
    std::string again = DumpAndRebuild(block);
    ASSERT_EQ(again.size(), block.size());
    ASSERT_TRUE(again == block);
  }
}

// Sets each byte value 0..255 once as a cube size and once as a clear colour, rising red and
// falling green, giving 512 components under Content.
TEST(RoundTrip, EveryScalarAndColourByte) {
  std::unique_ptr<TKComponent> root(CreateComponent(52, nullptr));
  TKComponentList* content = PropertyField<TKComponentList*>(root.get(), GetProperties(root.get())->FindByName("Content"));
  for (int b = 0; b < 256; b++) {
    TKComponent* mesh = CreateComponent(FindClassInfoByName("TMeshImplicit")->ClassId, content);
    PropertyField<float>(mesh, GetProperties(mesh)->FindByName("CubeSize")) = b / 255.0f;
    TKComponent* app = CreateComponent(52, content);
    PropertyField<Color4>(app, GetProperties(app)->FindByName("ClearColor")) = {b / 255.0f, 1 - b / 255.0f, 0, 1};
  }
  std::string block = WriteProject(root.get());
  EXPECT_TRUE(DumpAndRebuild(block) == block);
}

// A listing written by hand: labels, object ids, mnemonic and named lines.
TEST(RoundTrip, HandWrittenListingsRunAndDumpTheSame) {
  // Local 0 counts down from 5, and each pass adds 1.5 to v.Value until jle.i finds the counter at
  // 0 or below. Five passes give 7.5, which is loaded into local 0 before the return.
  Loaded p = BuildAndLoad(R"(<KApplication><OnLoaded>
    <DefineVariable Name="v"/>
    <KExpression Name="Code"><Expression form="listing">
            frame 1
            push.i 5          ; a counter in local 0
            stloc 0
      top:  ldloc 0
            push.i 0
            jle.i done
            addr v.Value
            load v.Value
            #9 push.f 1.5
            add.f
            store
            ldloc 0
            push.i 1
            sub.i
            stloc 0
            ExpJump Destination=top Kind=0
      done: load v.Value
            stloc 0
            ExpReturn HasFrame=255 HasReturnValue=1 ArgCount=0
    </Expression></KExpression>
    <FileMoveData Name="Ref" Property="#9.Constant"/>
  </OnLoaded></KApplication>)");
  auto* code = p.As<TKExpression>("Code");
  ASSERT_TRUE(code);
  RunCode(code->Expression);
  EXPECT_EQ(ExpressionResult.F, 7.5f);
  EXPECT_EQ(p.As<TDefineVariable>("v")->Value, 7.5f);
  // "#9.Constant" names the line tagged #9, the push.f at index 8 of the listing, counting frame
  // as index 0.
  const KPropertyRef& ref = PropertyField<KPropertyRef>(p["Ref"], GetProperties(p["Ref"])->FindByName("Property"));
  EXPECT_EQ(ref.Component, code->Expression->GetComponent(8));
  // The dump names labels by index, so top becomes L3 and done becomes L16. Kind=0 is written as
  // Always and HasReturnValue=1 as true.
  std::string dump = DumpProject(reinterpret_cast<const uint8_t*>(p.Block.data()), static_cast<int32_t>(p.Block.size()));
  EXPECT_NE(dump.find("jle.i L16"), std::string::npos) << dump;
  EXPECT_NE(dump.find("ExpJump Kind=Always Destination=L3"), std::string::npos) << dump;
  EXPECT_NE(dump.find("ExpReturn HasFrame=255 HasReturnValue=true ArgCount=0"), std::string::npos) << dump;
}
