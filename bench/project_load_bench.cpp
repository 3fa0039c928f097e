// Loading a project block shaped like a full game: about 10,000 components,
// most of them opcodes in 435 code lists, 2,600 references and 250 KB of
// binary data. The reference is a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/kapp.h"
#include "bench_copy.h"

using namespace kx;

namespace {

TKProperty* Prop(TKComponent* c, const char* name) { return GetProperties(c)->FindByName(name); }

TKComponentList* List(TKComponent* c, const char* name) { return PropertyField<TKComponentList*>(c, Prop(c, name)); }

TKComponent* Make(const char* className, TKComponentList* owner) {
  return CreateComponent(FindClassInfoByName(className)->ClassRef->ClassId, owner);
}

void SetFloat(TKComponent* c, const char* name, float f) {
  PropertyValue v{};
  v.Floats[0] = f;
  SetProperty(c, Prop(c, name), v);
}

void SetRef(TKComponent* c, const char* name, TKComponent* target, TKProperty* property = nullptr) {
  PropertyValue v{};
  v.Component = target;
  v.Property = property;
  SetProperty(c, Prop(c, name), v);
}

// One code list of five groups: a pointer to a variable's Value, two float constants, then an
// assign between groups, so 5 × 3 + 4 = 19 opcodes.
void AddCode(TKComponentList* owner, const std::vector<TKComponent*>& variables, int seed) {
  TKComponent* expression = Make("TKExpression", owner);
  TKComponentList* code = List(expression, "Expression");
  for (int i = 0; i < 5; i++) {
    // Consecutive variables from seed × 7, wrapping at the list's size; with 360 variables, seed 2
    // takes variables 14 to 18.
    TKComponent* variable = variables[(seed * 7 + i) % variables.size()];
    SetRef(Make("TExpPropPtr", code), "Target", variable, Prop(variable, "Value"));
    SetFloat(Make("TExpConstantFloat", code), "Constant", 0.5f * (seed + i));
    SetFloat(Make("TExpConstantFloat", code), "Constant", 1.25f);
    if (i < 4) Make("TExpAssign4", code);
  }
}

// Builds the whole tree under one application and keeps only its written bytes. Counting
// components: 1 application, 1 group, 360 variables, 40 models, 435 code lists of 20 (the
// expression plus 19 opcodes), 466 spawns and 5 sounds gives 9,573. Counting references: 435 × 5
// plus 466 gives 2,641.
std::string BuildGameShapedBlock() {
  TKComponent* app = Make("TKApplication", nullptr);
  TKComponentList* content = List(app, "Content");
  TKComponent* group = Make("TLogicalGroup", content);
  std::vector<TKComponent*> variables;
  for (int i = 0; i < 360; i++) variables.push_back(Make("TDefineVariable", List(group, "Children")));
  std::vector<TKComponent*> models;
  for (int m = 0; m < 40; m++) models.push_back(Make("TModel", content));
  for (int i = 0; i < 435; i++) AddCode(List(models[i % 40], "OnUpdate"), variables, i);
  // Spawn i sits in model (i + 1) % 40 and names model i % 40, so no spawn names its own model.
  for (int i = 0; i < 466; i++) SetRef(Make("TSpawnModel", List(models[(i + 1) % 40], "OnCollide")), "Model", models[i % 40]);
  for (int s = 0; s < 5; s++) {
    TKComponent* sound = Make("TSound", content);
    PropertyValue v{};
    v.Ints[0] = 50000;
    // Five sounds of 50,000 bytes each, every byte set to the sound's index, make up the 250 KB.
    v.Data = static_cast<uint8_t*>(std::malloc(50000));
    std::memset(v.Data, s, 50000);
    SetProperty(sound, Prop(sound, "SampleData"), v);
  }
  std::string block = WriteProject(app);
  delete app;
  return block;
}

const std::string& Block() {
  // Built on the first call only, after the classes are registered, so both benchmarks read the
  // same bytes.
  static const std::string block = [] {
    RegisterAllClasses();
    return BuildGameShapedBlock();
  }();
  return block;
}

void BM_LoadProject(benchmark::State& state) {
  const std::string& block = Block();
  for (auto _ : state) {
    TKComponent* root = ReadProject(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size()));
    // Only ReadProject is timed; deleting the loaded tree is left out of the figures.
    state.PauseTiming();
    delete root;
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(block.size());
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond);

void BM_LoadProject_reference(benchmark::State& state) { CopyBytesReference(state, Block()); }
BENCHMARK(BM_LoadProject_reference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
