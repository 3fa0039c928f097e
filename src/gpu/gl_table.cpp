// The OpenGL entry-point table, its loaders and the call trace.
#include <cinttypes>
#include <cstdio>
#include <type_traits>

#include "gpu/kgpu.h"

namespace kx {

KGLTable gl;
KGpuState GpuState;

// ---------------------------------------------------------------------------
// Trace

namespace {

// While a trace runs, `gl` holds the logging wrappers and Untraced the
// entry points they call.
struct KGLTrace {
  std::vector<std::string>* Lines = nullptr;
  KGLTable Untraced;
};
KGLTrace Trace;

template <class T> void AppendArgument(std::string& line, T value) {
  char text[64];
  if constexpr (std::is_pointer_v<T>) {
    if (value) std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(value));
    else std::snprintf(text, sizeof text, "null");
  } else if constexpr (std::is_floating_point_v<T>) {
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  } else if constexpr (std::is_signed_v<T>) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  } else {
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  }
  if (line.back() != '(') line += ", ";
  line += text;
}

// One logging wrapper per table row: `Member` names the row.
template <auto Member, class F> struct KTraced;
template <auto Member, class R, class... A> struct KTraced<Member, R(GLAPIENTRY*)(A...)> {
  static inline const char* Name = "";
  static R GLAPIENTRY Call(A... args) {
    if (Trace.Lines) {
      std::string line = std::string(Name) + "(";
      (AppendArgument(line, args), ...);
      Trace.Lines->push_back(line + ")");
    }
    return (Trace.Untraced.*Member)(args...);
  }
};

// Points every row that has a function at its logging wrapper.
void WrapAll() {
#define KX_GL_TRACE(ret, name, params)                             \
  {                                                                \
    using Row = KTraced<&KGLTable::name, decltype(KGLTable::name)>; \
    Row::Name = "gl" #name;                                        \
    gl.name = Trace.Untraced.name ? &Row::Call : nullptr;          \
  }
  KX_GL_CORE_FUNCTIONS(KX_GL_TRACE)
  KX_GL_EXTENSION_FUNCTIONS(KX_GL_TRACE)
  KX_GL_PORT_FUNCTIONS(KX_GL_TRACE)
#undef KX_GL_TRACE
}

}  // namespace

// ---------------------------------------------------------------------------
// Loading

namespace {

template <class F> void Store(F& slot, KGLLookup lookup, const char* name) {
  slot = reinterpret_cast<F>(lookup(name));
}

// While a trace runs, `gl` holds the logging wrappers and loads go to the
// table they forward to.
KGLTable& LoadTarget() { return Trace.Lines ? Trace.Untraced : gl; }

}  // namespace

void LoadGLCore(KGLLookup lookup) {
  KGLTable& table = LoadTarget();
#define KX_GL_LOAD(ret, name, params) Store(table.name, lookup, "gl" #name);
  KX_GL_CORE_FUNCTIONS(KX_GL_LOAD)
  if (Trace.Lines) WrapAll();
}

namespace {

template <typename F>
struct KNoCall;
template <typename R, typename... A>
struct KNoCall<R(A...)> {
  static R GLAPIENTRY Call(A...) { return R(); }
};

}  // namespace

void FillAbsentGLCoreRows() {
  KGLTable& table = LoadTarget();
#define KX_GL_FILL(ret, name, params) \
  if (!table.name) table.name = &KNoCall<ret params>::Call;
  KX_GL_CORE_FUNCTIONS(KX_GL_FILL)
#undef KX_GL_FILL
}

void LoadGLExtensions(KGLLookup lookup) {
  KGLTable& table = LoadTarget();
  KX_GL_EXTENSION_FUNCTIONS(KX_GL_LOAD)
  KX_GL_PORT_FUNCTIONS(KX_GL_LOAD)
#undef KX_GL_LOAD
  GpuState.ShadersSupported = table.UseProgram != nullptr;
  GpuState.MultiTextureSupported = table.ActiveTexture != nullptr;
  GpuState.BufferObjectsSupported = table.BindBufferARB != nullptr;
  if (Trace.Lines) WrapAll();
}

void StartGLTrace(std::vector<std::string>* lines) {
  if (!Trace.Lines) Trace.Untraced = gl;
  Trace.Lines = lines;
  WrapAll();
}

void StopGLTrace() {
  if (!Trace.Lines) return;
  Trace.Lines = nullptr;
  gl = Trace.Untraced;
}

void ResetGpuState() {
  StopGLTrace();
  GpuState = {};
}

}  // namespace kx
