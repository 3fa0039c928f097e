// The OpenGL entry-point table, its loaders and the call trace.
#include <cinttypes>
#include <cstdio>
#include <type_traits>

#include "gpu/kgpu.h"

KGLTable gl;
bool ShadersSupported = false;
bool MultiTextureSupported = false;
bool BufferObjectsSupported = false;

// ---------------------------------------------------------------------------
// Trace

namespace {

std::vector<std::string>* traceLines = nullptr;
KGLTable untraced;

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
template <auto Member, class F> struct Traced;
template <auto Member, class R, class... A> struct Traced<Member, R(GLAPIENTRY*)(A...)> {
  static inline const char* Name = "";
  static R GLAPIENTRY Call(A... args) {
    if (traceLines) {
      std::string line = std::string(Name) + "(";
      (AppendArgument(line, args), ...);
      traceLines->push_back(line + ")");
    }
    return (untraced.*Member)(args...);
  }
};

// Points every row that has a function at its logging wrapper.
void WrapAll() {
#define KX_GL_TRACE(ret, name, params)                                \
  {                                                                   \
    using Row = Traced<&KGLTable::name, decltype(KGLTable::name)>;    \
    Row::Name = "gl" #name;                                           \
    gl.name = untraced.name ? &Row::Call : nullptr;                   \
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
KGLTable& LoadTarget() { return traceLines ? untraced : gl; }

}  // namespace

void LoadGLCore(KGLLookup lookup) {
  KGLTable& table = LoadTarget();
#define KX_GL_LOAD(ret, name, params) Store(table.name, lookup, "gl" #name);
  KX_GL_CORE_FUNCTIONS(KX_GL_LOAD)
  if (traceLines) WrapAll();
}

void LoadGLExtensions(KGLLookup lookup) {
  KGLTable& table = LoadTarget();
  KX_GL_EXTENSION_FUNCTIONS(KX_GL_LOAD)
  KX_GL_PORT_FUNCTIONS(KX_GL_LOAD)
#undef KX_GL_LOAD
  ShadersSupported = table.UseProgram != nullptr;
  MultiTextureSupported = table.ActiveTexture != nullptr;
  BufferObjectsSupported = table.BindBufferARB != nullptr;
  if (traceLines) WrapAll();
}

void StartGLTrace(std::vector<std::string>* lines) {
  if (!traceLines) untraced = gl;
  traceLines = lines;
  WrapAll();
}

void StopGLTrace() {
  if (!traceLines) return;
  traceLines = nullptr;
  gl = untraced;
}
