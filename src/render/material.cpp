// Materials and shaders: declarations and the material command.
#include "render/krender.h"

TMaterial* DefaultMaterial = nullptr;
TMaterial* CurrentMaterial = nullptr;

static constexpr KPropDecl kMaterialProps[] = {
    KX_PROP(TMaterial, Texture, pkComponentRef).RefClass("TKBitmap"),
    KX_PROP(TMaterial, Texture2, pkComponentRef).RefClass("TKBitmap"),
    KX_PROP(TMaterial, Texture3, pkComponentRef).RefClass("TKBitmap"),
    KX_PROP(TMaterial, TextureScale, pkVector3).Default(DefVec(1, 1, 1)),
    KX_PROP(TMaterial, TextureX, pkFloat),
    KX_PROP(TMaterial, TextureY, pkFloat),
    KX_PROP(TMaterial, TextureRotate, pkFloat),
    KX_PROP(TMaterial, TextureWrapMode, pkByte),
    KX_PROP(TMaterial, WireframeWidth, pkFloat).Default(DefFloat(4.0f)),
    KX_PROP(TMaterial, Shading, pkByte),
    KX_PROP(TMaterial, Color, pkColor),
    KX_PROP(TMaterial, Light, pkBoolean).Default(DefBool(true)),
    KX_PROP(TMaterial, Blend, pkByte),
    KX_PROP(TMaterial, TexCoords, pkByte),
    KX_PROP(TMaterial, ZBuffer, pkBoolean).Default(DefBool(true)),
    KX_PROP(TMaterial, DrawBackFace, pkBoolean),
    KX_PROP(TMaterial, Font, pkComponentRef).RefClass("TFont"),
    KX_PROP(TMaterial, Shader, pkComponentRef).RefClass("TShader"),
};
KX_DEFINE_CLASS(TMaterial, TKComponent, 12, kMaterialProps);

static constexpr KPropDecl kUseMaterialProps[] = {
    KX_PROP(TUseMaterial, Material, pkComponentRef).RefClass("TMaterial"),
};
KX_DEFINE_CLASS(TUseMaterial, TRenderCommand, 35, kUseMaterialProps);

static constexpr KPropDecl kShaderProps[] = {
    KX_PROP(TShader, VertexShaderSource, pkString),
    KX_PROP(TShader, FragmentShaderSource, pkString),
    KX_PROP(TShader, UniformVariables, pkComponentList),
};
KX_DEFINE_CLASS(TShader, TKComponent, 45, kShaderProps);

static constexpr KPropDecl kShaderVariableProps[] = {
    KX_PROP(TShaderVariable, VariableName, pkString),
    KX_PROP(TShaderVariable, Value, pkFloat),
    KX_PROP(TShaderVariable, ValuePropRef, pkPropertyRef),
};
KX_DEFINE_CLASS(TShaderVariable, TKComponent, 46, kShaderVariableProps);

void TUseMaterial::Execute() {}
