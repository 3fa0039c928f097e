/*
 * Registers the render component classes, creates the shared default material once, and installs
 * the hooks that make and free each application's default font.
 */
#include "gpu/kgpu.h"
#include "render/render_local.h"

namespace kx {

static void CreateDefaultFont(TKApplication* app) { app->DefaultFont = CreateComponent<TFont>(); }

// Clears the pointer after deleting, so the application holds no dangling font.
static void DestroyDefaultFont(TKApplication* app) {
  delete app->DefaultFont;
  app->DefaultFont = nullptr;
}

void RegisterRenderClasses() {
  static const KClassDecl* const kClasses[] = {
      &TMaterial::Decl,        &TUseMaterial::Decl,     &TShader::Decl,
      &TShaderVariable::Decl,  &TFont::Decl,            &TRenderMesh::Decl,
      &TRenderTransform::Decl, &TRenderSprite::Decl,    &TRenderBeams::Decl,
      &TRenderTransformGroup::Decl, &TRenderSetColor::Decl, &TRenderNet::Decl,
      &TRenderText::Decl,      &TRenderParticles::Decl,
  };
  for (const KClassDecl* decl : kClasses) RegisterClass(decl);
  // The check keeps a repeated registration from replacing an existing default material.
  if (!RenderState.DefaultMaterial) RenderState.DefaultMaterial = CreateComponent<TMaterial>();
  AppHooks.CreateDefaultFont = CreateDefaultFont;
  AppHooks.DestroyDefaultFont = DestroyDefaultFont;
}

}  // namespace kx
