// Start-up registration of every component class.
#include "app/kapp.h"
#include "audio/kaudio.h"
#include "bitmap/kbitmap.h"
#include "files/kfiles.h"
#include "game/kgame.h"
#include "mesh/kmesh.h"
#include "render/krender.h"
#include "script/kscript.h"

namespace kx {

// The order follows the modules' start-up steps; ids do not depend on it.
void RegisterAllClasses() {
  RegisterBitmapClasses();
  RegisterScriptClasses();
  RegisterMeshClasses();
  RegisterGameClasses();
  RegisterRenderClasses();
  RegisterAudioClasses();
  RegisterAppClasses();
  RegisterCoreClasses();
  RegisterFileClasses();
  AppHooks.Shutdown = Shutdown;
}

}  // namespace kx
