// Vertices into draws on the ES 2 path: immediate mode collected between
// Begin and End, client arrays read from memory or from the copies kept of
// buffer objects, and every batch streamed through one buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gpu/gpu_local.h"

namespace kx {

namespace {

// Builds a vertex from the current normal, colour and unit-0 texture coordinates; LightNormal
// starts as a copy of the normal, and the flat-shading expansion may later overwrite it.
KGlesVertex CurrentVertex(float x, float y, float z) {
  KGlesVertex v;
  const KGlesCurrent& c = Gles.State.Current;
  v.Position[0] = x, v.Position[1] = y, v.Position[2] = z;
  std::memcpy(v.Normal, c.Normal, sizeof v.Normal);
  std::memcpy(v.LightNormal, c.Normal, sizeof v.LightNormal);
  std::memcpy(v.Color, c.Color, sizeof v.Color);
  std::memcpy(v.TexCoord, c.TexCoord[0], sizeof v.TexCoord);
  return v;
}

// ---------------------------------------------------------------------------
// Immediate mode

void GLAPIENTRY Begin(GLenum mode) {
  // Clearing the batch here means a second Begin without End drops the vertices collected so far
  // and starts again with the new mode.
  Gles.InBegin = true;
  Gles.BeginMode = mode;
  Gles.Batch.clear();
}

void GLAPIENTRY Vertex3f(GLfloat x, GLfloat y, GLfloat z) {
  // Vertices given outside Begin/End are ignored rather than buffered.
  if (Gles.InBegin) Gles.Batch.push_back(CurrentVertex(x, y, z));
}
void GLAPIENTRY Vertex2f(GLfloat x, GLfloat y) { Vertex3f(x, y, 0); }
void GLAPIENTRY Vertex3fv(const GLfloat* v) { Vertex3f(v[0], v[1], v[2]); }

void GLAPIENTRY End() {
  // An End without a Begin draws nothing; otherwise the batch is drawn with the mode recorded at
  // Begin.
  if (!Gles.InBegin) return;
  Gles.InBegin = false;
  GlesDraw(Gles.BeginMode, Gles.Batch);
}

// ---------------------------------------------------------------------------
// Client arrays

KGlesArray* ArrayFor(GLenum name) {
  // Unknown array names give null, so enabling or disabling them does nothing.
  switch (name) {
    case GL_VERTEX_ARRAY: return &Gles.Arrays.Vertex;
    case GL_NORMAL_ARRAY: return &Gles.Arrays.Normal;
    case GL_COLOR_ARRAY: return &Gles.Arrays.Color;
    case GL_TEXTURE_COORD_ARRAY: return &Gles.Arrays.TexCoord;
    default: return nullptr;
  }
}

void GLAPIENTRY EnableClientState(GLenum name) {
  if (KGlesArray* a = ArrayFor(name)) a->Enabled = true;
}
void GLAPIENTRY DisableClientState(GLenum name) {
  if (KGlesArray* a = ArrayFor(name)) a->Enabled = false;
}

// The buffer bound to GL_ARRAY_BUFFER is captured now, so a non-zero buffer makes `pointer` an
// offset into that buffer's copy; rebinding afterwards does not move an array already pointed.
void Point(KGlesArray& a, GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
  a.Size = size;
  a.Type = type;
  a.Stride = stride;
  a.Pointer = static_cast<const uint8_t*>(pointer);
  a.Buffer = Gles.Arrays.ArrayBuffer;
}
void GLAPIENTRY VertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* p) {
  Point(Gles.Arrays.Vertex, size, type, stride, p);
}
void GLAPIENTRY NormalPointer(GLenum type, GLsizei stride, const GLvoid* p) {
  // Normal arrays always have three components; only the type and stride come from the caller.
  Point(Gles.Arrays.Normal, 3, type, stride, p);
}
void GLAPIENTRY ColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* p) {
  Point(Gles.Arrays.Color, size, type, stride, p);
}
void GLAPIENTRY TexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* p) {
  Point(Gles.Arrays.TexCoord, size, type, stride, p);
}

// Zero marks a type this path cannot read, and callers reject it.
size_t TypeSize(GLenum type) {
  switch (type) {
    case GL_UNSIGNED_BYTE: return 1;
    case GL_UNSIGNED_SHORT: return 2;
    case GL_UNSIGNED_INT:
    case GL_FLOAT: return 4;
    default: return 0;
  }
}

// An array as one draw reads it: where it starts and how many bytes may
// be read from there (unbounded for memory the caller gave; a buffer
// object's copy bounds it).
struct KSource {
  const uint8_t* Base = nullptr;
  size_t Limit = 0;
  size_t Stride = 0;
  size_t Bytes = 0;  // of one element
};

KSource Resolve(const uint8_t* pointer, GLuint buffer, size_t stride, size_t bytes) {
  // A stride of zero means tightly packed, so the element size is used as the step.
  KSource source{pointer, SIZE_MAX, stride > 0 ? stride : bytes, bytes};
  // With no buffer bound, the pointer is caller memory and the limit is effectively unbounded.
  if (buffer == 0) return source;
  auto found = Gles.Buffers.find(buffer);
  const size_t offset = reinterpret_cast<uintptr_t>(pointer);
  // An unknown buffer or an offset past its end gives an empty source, whose null Base makes every
  // Element lookup fail.
  if (found == Gles.Buffers.end() || offset > found->second.size()) return {};
  source.Base = found->second.data() + offset;
  source.Limit = found->second.size() - offset;
  return source;
}

// Where element `index` starts; null when it does not lie wholly inside.
const uint8_t* Element(const KSource& source, size_t index) {
  // Zero-byte elements and empty sources never yield an element.
  if (!source.Base || source.Bytes == 0) return nullptr;
  // Checks index*Stride+Bytes <= Limit without overflow: with Limit 40, Bytes 12 and Stride 16,
  // (40-12)/16 is 1, so index 1 ends at byte 28 and fits, while index 2 would end at 44 and is
  // refused.
  if (source.Limit < source.Bytes || index > (source.Limit - source.Bytes) / source.Stride) return nullptr;
  return source.Base + index * source.Stride;
}

struct KArraySource {
  KSource Where;
  GLint Size = 0;
  bool Bytes = false;  // unsigned bytes, else floats
};

// An array of a type the path does not read resolves to nothing.
KArraySource ResolveArray(const KGlesArray& a) {
  // Only unsigned bytes or floats with one to four components are read; any other array resolves
  // to an empty source and its vertices fail.
  const bool known = (a.Type == GL_UNSIGNED_BYTE || a.Type == GL_FLOAT) && a.Size >= 1 && a.Size <= 4;
  if (!known) return {};
  const size_t bytes = TypeSize(a.Type) * static_cast<size_t>(a.Size);
  // A negative stride is treated as zero, that is, tightly packed.
  return {Resolve(a.Pointer, a.Buffer, static_cast<size_t>(a.Stride > 0 ? a.Stride : 0), bytes), a.Size,
          a.Type == GL_UNSIGNED_BYTE};
}

// Reads element `index` into `out` (its first Size components); false when
// it cannot be read.
bool ReadArray(const KArraySource& a, size_t index, float* out) {
  const uint8_t* p = Element(a.Where, index);
  if (!p) return false;
  // Components past Size keep whatever `out` already held, which in ArrayVertex are the
  // current-state defaults.
  for (int i = 0; i < a.Size; i++) {
    // Bytes are normalised to 0..1, so 255 gives 1.0 and 128 about 0.502; floats are copied with
    // memcpy because the element may be unaligned.
    if (a.Bytes) out[i] = p[i] / 255.0f;
    else std::memcpy(&out[i], p + 4 * i, 4);
  }
  return true;
}

// The enabled arrays of one draw.
struct KDrawSources {
  KArraySource Vertex, Normal, Color, TexCoord;
  bool HasNormal, HasColor, HasTexCoord;
  KGlesVertex Default;  // current values where an array is disabled
};

KDrawSources ResolveArrays() {
  const KGlesArrays& a = Gles.Arrays;
  // The vertex array is resolved even when disabled, because DrawIndexed checks Enabled before
  // using it; the other arrays are resolved only when enabled.
  KDrawSources s{ResolveArray(a.Vertex), {}, {}, {}, a.Normal.Enabled, a.Color.Enabled, a.TexCoord.Enabled,
                 CurrentVertex(0, 0, 0)};
  if (s.HasNormal) s.Normal = ResolveArray(a.Normal);
  // A colour array with fewer than four components draws with alpha 1, not the current colour's
  // alpha.
  if (s.HasColor) s.Color = ResolveArray(a.Color), s.Default.Color[3] = 1;
  // Texture arrays fill the missing r and q components as 0 and 1 rather than with the current
  // coordinates.
  if (s.HasTexCoord) s.TexCoord = ResolveArray(a.TexCoord), s.Default.TexCoord[2] = 0, s.Default.TexCoord[3] = 1;
  return s;
}

// Starts from the defaults and overwrites them from each enabled array; a single unreadable
// enabled array fails the whole vertex.
bool ArrayVertex(const KDrawSources& s, size_t index, KGlesVertex& v) {
  v = s.Default;
  if (!ReadArray(s.Vertex, index, v.Position)) return false;
  if (s.HasNormal && !ReadArray(s.Normal, index, v.Normal)) return false;
  // LightNormal follows whichever normal was read, from the array or from current state.
  std::memcpy(v.LightNormal, v.Normal, sizeof v.Normal);
  if (s.HasColor && !ReadArray(s.Color, index, v.Color)) return false;
  return !s.HasTexCoord || ReadArray(s.TexCoord, index, v.TexCoord);
}

// A draw that would read outside a buffer object draws nothing.
void DrawIndexed(GLenum mode, const std::vector<uint32_t>& indices) {
  // Without an enabled vertex array there are no positions, so nothing is drawn.
  if (!Gles.Arrays.Vertex.Enabled || indices.empty()) return;
  static std::vector<KGlesVertex> vertices;  // scratch: only its memory outlives the call
  vertices.resize(indices.size());
  const KDrawSources sources = ResolveArrays();
  for (size_t i = 0; i < indices.size(); i++)
    if (!ArrayVertex(sources, indices[i], vertices[i])) return;
  GlesDraw(mode, vertices);
}

void GLAPIENTRY DrawArrays(GLenum mode, GLint first, GLsizei count) {
  // Indices run first..first+count-1; for example, first 2 and count 3 read elements 2, 3 and 4.
  if (first < 0 || count <= 0) return;
  std::vector<uint32_t> indices(static_cast<size_t>(count));
  for (GLsizei i = 0; i < count; i++) indices[i] = static_cast<uint32_t>(first + i);
  DrawIndexed(mode, indices);
}

void GLAPIENTRY DrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* pointer) {
  const size_t size = TypeSize(type);
  // Float indices are refused even though TypeSize gives them four bytes.
  if (count <= 0 || size == 0 || type == GL_FLOAT) return;
  // Indices are packed, so the stride equals the index size, and they are bounded by the element
  // buffer when one is bound.
  const KSource source = Resolve(static_cast<const uint8_t*>(pointer), Gles.Arrays.ElementBuffer, size, size);
  std::vector<uint32_t> indices(static_cast<size_t>(count));
  for (size_t i = 0; i < indices.size(); i++) {
    const uint8_t* at = Element(source, i);
    if (!at) return;
    // Sixteen-bit indices are assembled low byte first, so bytes 0x34 and 0x12 give 0x1234; 32-bit
    // ones are copied in host byte order.
    if (size == 1) indices[i] = *at;
    else if (size == 2) indices[i] = static_cast<uint32_t>(at[0] | at[1] << 8);
    else std::memcpy(&indices[i], at, 4);
  }
  DrawIndexed(mode, indices);
}

// ---------------------------------------------------------------------------
// Buffer objects: kept in memory, so that any draw can read them.

void GLAPIENTRY GenBuffers(GLsizei n, GLuint* names) {
  for (GLsizei i = 0; i < n; i++) {
    // Names come from a counter and are never reused; operator[] creates an empty copy, so the
    // name exists before any BufferData.
    names[i] = Gles.NextBuffer++;
    Gles.Buffers[names[i]];
  }
}

void GLAPIENTRY DeleteBuffers(GLsizei n, const GLuint* names) {
  // Bindings still naming a deleted buffer stay as they are, but later draws and uploads through
  // it find no copy and do nothing.
  for (GLsizei i = 0; i < n; i++) Gles.Buffers.erase(names[i]);
}

void GLAPIENTRY BindBuffer(GLenum target, GLuint name) {
  // Other targets are ignored.
  if (target == GL_ARRAY_BUFFER) Gles.Arrays.ArrayBuffer = name;
  if (target == GL_ELEMENT_ARRAY_BUFFER) Gles.Arrays.ElementBuffer = name;
}

// Null when nothing is bound or the bound name has no copy, such as a deleted or never-generated
// name.
std::vector<uint8_t>* BoundBuffer(GLenum target) {
  const GLuint name = target == GL_ARRAY_BUFFER ? Gles.Arrays.ArrayBuffer
                      : target == GL_ELEMENT_ARRAY_BUFFER ? Gles.Arrays.ElementBuffer : 0;
  auto found = Gles.Buffers.find(name);
  return name != 0 && found != Gles.Buffers.end() ? &found->second : nullptr;
}

void GLAPIENTRY BufferData(GLenum target, GLsizeiptrARB size, const GLvoid* data, GLenum) {
  std::vector<uint8_t>* buffer = BoundBuffer(target);
  if (!buffer || size < 0) return;
  // The contents are replaced and zero-filled when data is null; the usage hint is ignored.
  buffer->assign(static_cast<size_t>(size), 0);
  if (data) std::memcpy(buffer->data(), data, static_cast<size_t>(size));
}

void GLAPIENTRY BufferSubData(GLenum target, GLintptrARB offset, GLsizeiptrARB size, const GLvoid* data) {
  std::vector<uint8_t>* buffer = BoundBuffer(target);
  // The update must lie wholly inside the current size, checked without computing offset+size: for
  // a size of 16, offset 12 with size 8 is refused because only 4 bytes remain.
  if (!buffer || offset < 0 || size < 0 || static_cast<size_t>(offset) > buffer->size() ||
      buffer->size() - static_cast<size_t>(offset) < static_cast<size_t>(size))
    return;
  std::memcpy(buffer->data() + offset, data, static_cast<size_t>(size));
}

// ---------------------------------------------------------------------------
// Drawing

std::vector<float> ClipPositions(const std::vector<KGlesVertex>& vertices) {
  // Clip-space positions, four floats per vertex, from projection times modelview; GlesDraw
  // requests them only for culled outlines.
  const KGlesMatrix mvp = GlesMultiply(Gles.Projection.Top(), Gles.ModelView.Top());
  std::vector<float> clip(vertices.size() * 4);
  for (size_t i = 0; i < vertices.size(); i++) GlesTransform(mvp, vertices[i].Position, &clip[i * 4]);
  return clip;
}

void PointAttribute(KGlesAttribute location, GLint size, size_t offset) {
  // Every attribute is floats read from the bound stream buffer, with one KGlesVertex as the
  // stride and the field offset as the start.
  Gles.es.VertexAttribPointer(location, size, GL_FLOAT, GL_FALSE, sizeof(KGlesVertex),
                              reinterpret_cast<const GLvoid*>(offset));
}

void PointAttributes() {
  PointAttribute(kaPosition, 4, offsetof(KGlesVertex, Position));
  PointAttribute(kaNormal, 3, offsetof(KGlesVertex, Normal));
  PointAttribute(kaLightNormal, 3, offsetof(KGlesVertex, LightNormal));
  PointAttribute(kaColor, 4, offsetof(KGlesVertex, Color));
  PointAttribute(kaTexCoord, 4, offsetof(KGlesVertex, TexCoord));
}

}  // namespace

void GlesDraw(GLenum mode, const std::vector<KGlesVertex>& vertices) {
  static KGlesExpansion expansion;  // scratch: only its memory outlives the call
  const KGlesAttribs& s = Gles.State;
  // Clip positions are computed only for outlined polygons with culling on; for anything else an
  // empty clip list makes Culled return false.
  const bool cullsOutlines = s.Polygon.Mode == GL_LINE && s.Polygon.Cull;
  GlesExpand(mode, vertices, cullsOutlines ? ClipPositions(vertices) : std::vector<float>{}, s.Polygon,
             s.Lighting.ShadeModel == GL_FLAT, expansion);
  // An empty expansion returns before any fixed state, program or buffer is touched.
  if (expansion.Vertices.empty()) return;
  GlesApplyFixedState();
  GlesBindProgram();
  // On the first draw the stream buffer is created and every attribute array is enabled once, and
  // they are never disabled here.
  if (Gles.StreamBuffer == 0) {
    Gles.es.GenBuffers(1, &Gles.StreamBuffer);
    for (GLuint i = 0; i < kGlesAttributeCount; i++) Gles.es.EnableVertexAttribArray(i);
  }
  Gles.es.BindBuffer(GL_ARRAY_BUFFER, Gles.StreamBuffer);
  Gles.es.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(expansion.Vertices.size() * sizeof(KGlesVertex)),
                     expansion.Vertices.data(), GL_STREAM_DRAW);
  // The attributes are pointed after binding and uploading, so they read from the stream buffer
  // whatever was bound before.
  PointAttributes();
  Gles.es.DrawArrays(expansion.Mode, 0, static_cast<GLsizei>(expansion.Vertices.size()));
}

const char* const kGlesAttributeNames[kGlesAttributeCount] = {"kx_Vertex", "kx_Normal", "kx_LightNormal", "kx_Color",
                                                              "kx_MultiTexCoord0"};

// Routes these table rows to the emulation in this file, and the ARB buffer rows to the in-memory
// copies that the array reads use.
void GlesInstallDrawRows(KGLTable& t) {
  t.Begin = Begin;
  t.End = End;
  t.Vertex2f = Vertex2f;
  t.Vertex3f = Vertex3f;
  t.Vertex3fv = Vertex3fv;
  t.EnableClientState = EnableClientState;
  t.DisableClientState = DisableClientState;
  t.VertexPointer = VertexPointer;
  t.NormalPointer = NormalPointer;
  t.ColorPointer = ColorPointer;
  t.TexCoordPointer = TexCoordPointer;
  t.DrawArrays = DrawArrays;
  t.DrawElements = DrawElements;
  t.GenBuffersARB = GenBuffers;
  t.DeleteBuffersARB = DeleteBuffers;
  t.BindBufferARB = BindBuffer;
  t.BufferDataARB = BufferData;
  t.BufferSubDataARB = BufferSubData;
}

}  // namespace kx
