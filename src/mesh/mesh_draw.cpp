// Drawing a mesh: regeneration when it changed, then its arrays from buffer
// objects (uploaded once; TMesh::FreeData deletes them) or from memory.
#include "gpu/kgpu.h"
#include "mesh/mesh_local.h"

namespace kx {

namespace {

// Memory is used whenever buffer objects are unsupported or the mesh has under 1024 triangles.
bool DrawsFromBuffers(const TMesh* mesh) { return GpuState.BufferObjectsSupported && !mesh->UseClientArrays; }

// With a buffer bound, the GL pointer calls take byte offsets into it passed as pointers.
GLvoid* BufferOffset(int32_t offset) { return reinterpret_cast<GLvoid*>(static_cast<intptr_t>(offset)); }

// The buffers are filled once and never updated in place: regeneration
// deletes them and the next draw uploads new ones.
void UploadMesh(TMesh* mesh) {
  GLuint names[2] = {0, 0};
  gl.GenBuffersARB(2, names);
  mesh->VertexBuffer = names[0];
  mesh->IndexBuffer = names[1];
  int32_t n = mesh->VertexCount;
  // Each vertex takes 12 bytes of position and 12 of normal, plus 4 of colour and 8 of texture
  // coordinates when present. With n = 1000 and both present: 36000 bytes, normals at 12000,
  // colours at 24000, texture coordinates at 28000.
  int32_t total = 24 * n + (mesh->Colors ? 4 * n : 0) + (mesh->TexCoords ? 8 * n : 0);
  gl.BindBufferARB(GL_ARRAY_BUFFER, mesh->VertexBuffer);
  // The whole store is reserved with no data, then each block is filled in place.
  gl.BufferDataARB(GL_ARRAY_BUFFER, total, nullptr, GL_STATIC_DRAW);
  int32_t offset = 0;
  gl.BufferSubDataARB(GL_ARRAY_BUFFER, offset, 12 * n, mesh->Vertices);
  offset += 12 * n;
  mesh->NormalsOffset = offset;
  gl.BufferSubDataARB(GL_ARRAY_BUFFER, offset, 12 * n, mesh->Normals);
  offset += 12 * n;
  if (mesh->Colors) {
    mesh->ColorsOffset = offset;
    gl.BufferSubDataARB(GL_ARRAY_BUFFER, offset, 4 * n, mesh->Colors);
    offset += 4 * n;
  }
  if (mesh->TexCoords) {
    mesh->TexCoordsOffset = offset;
    gl.BufferSubDataARB(GL_ARRAY_BUFFER, offset, 8 * n, mesh->TexCoords);
  }
  gl.BindBufferARB(GL_ELEMENT_ARRAY_BUFFER, mesh->IndexBuffer);
  // Two bytes per 16-bit index.
  gl.BufferDataARB(GL_ELEMENT_ARRAY_BUFFER, 2 * mesh->IndexCount, mesh->Indices, GL_STATIC_DRAW);
}

void PointArraysIntoBuffers(TMesh* mesh) {
  gl.BindBufferARB(GL_ELEMENT_ARRAY_BUFFER, mesh->IndexBuffer);
  // Each pointer call below records its offset against the array buffer bound at that moment, so
  // this binding must come first.
  gl.BindBufferARB(GL_ARRAY_BUFFER, mesh->VertexBuffer);
  gl.EnableClientState(GL_NORMAL_ARRAY);
  gl.NormalPointer(GL_FLOAT, 0, BufferOffset(mesh->NormalsOffset));
  if (mesh->Colors) {
    gl.EnableClientState(GL_COLOR_ARRAY);
    gl.ColorPointer(4, GL_UNSIGNED_BYTE, 0, BufferOffset(mesh->ColorsOffset));
  }
  if (mesh->TexCoords) {
    gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.TexCoordPointer(2, GL_FLOAT, 0, BufferOffset(mesh->TexCoordsOffset));
  }
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.VertexPointer(3, GL_FLOAT, 0, BufferOffset(0));
}

void PointArraysIntoMemory(TMesh* mesh) {
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.VertexPointer(3, GL_FLOAT, 0, mesh->Vertices);
  gl.EnableClientState(GL_NORMAL_ARRAY);
  gl.NormalPointer(GL_FLOAT, 0, mesh->Normals);
  if (mesh->TexCoords) {
    gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.TexCoordPointer(2, GL_FLOAT, 0, mesh->TexCoords);
  }
  if (mesh->Colors) {
    gl.EnableClientState(GL_COLOR_ARRAY);
    gl.ColorPointer(4, GL_UNSIGNED_BYTE, 0, mesh->Colors);
  }
}

}  // namespace

void PrepareMeshForDraw(TMesh* mesh) {
  if (!mesh->Vertices || mesh->Producers->Changed || mesh->Changed) mesh->Regenerate();
  if (!DrawsFromBuffers(mesh)) return;
  // A zero name means not yet uploaded. Regeneration goes through AdoptContent and FreeData, which
  // reset it, so changed meshes are uploaded anew.
  if (mesh->VertexBuffer == 0) UploadMesh(mesh);
  PointArraysIntoBuffers(mesh);
}

void DrawMesh(TMesh* mesh) {
  PrepareMeshForDraw(mesh);
  CountDraw();
  if (DrawsFromBuffers(mesh)) {
    gl.DrawElements(GL_TRIANGLES, mesh->IndexCount, GL_UNSIGNED_SHORT, BufferOffset(0));
    // Unbinding matters: with a buffer still bound, a later draw from memory would have its
    // pointers read as offsets.
    gl.BindBufferARB(GL_ARRAY_BUFFER, 0);
    gl.BindBufferARB(GL_ELEMENT_ARRAY_BUFFER, 0);
  } else {
    // The memory path sets its pointers here; PrepareMeshForDraw returned early for it.
    PointArraysIntoMemory(mesh);
    gl.DrawElements(GL_TRIANGLES, mesh->IndexCount, GL_UNSIGNED_SHORT, mesh->Indices);
  }
  // All four are disabled whichever were enabled, so a later mesh without colours or texture
  // coordinates cannot read stale arrays.
  gl.DisableClientState(GL_VERTEX_ARRAY);
  gl.DisableClientState(GL_NORMAL_ARRAY);
  gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.DisableClientState(GL_COLOR_ARRAY);
}

}  // namespace kx
