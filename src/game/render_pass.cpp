// The model pass of a frame: each listed model drawn inside its transform.
#include "game/game_local.h"
#include "gpu/kgpu.h"
#include "render/krender.h"

namespace kx {

// A vertex ends at T·Rx·Ry·Rz·S·v: scaled, turned about Z, Y and X, moved.
void RenderModel(TModel* model) {
  gl.PushMatrix();
  gl.Translatef(model->Position.x, model->Position.y, model->Position.z);
  ApplyRotation(model->Rotation);
  if (!VecIsOne(model->Scale)) gl.Scalef(model->Scale.x, model->Scale.y, model->Scale.z);
  model->OnRender->ExecuteAll();
  if (model->State) model->State->OnRender->ExecuteAll();
  gl.PopMatrix();
}

// Counts are taken first: models spawned by render lists are drawn from the
// next frame on.
void RenderModels(TModels* models) {
  int32_t categories = models->Categories->Count;
  for (int32_t c = 0; c < categories; c++) {
    TKArrayList* list = models->Categories->At<TKArrayList>(c);
    int32_t n = list->Count;
    for (int32_t i = 0; i < n && i < list->Count; i++) {
      GameState.CurrentModel = list->At<TModel>(i);
      RenderModel(GameState.CurrentModel);
    }
  }
  GameState.CurrentModel = nullptr;
}

}  // namespace kx
