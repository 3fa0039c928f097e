// Reference of the drawing classes: materials, render commands, text,
// particles, bitmaps and meshes.
#include "korrixc/reference.h"

using namespace kx;

namespace kxc {
namespace {

// --- Rendering -------------------------------------------------------------------

constexpr KxValueName kWrapModes[] = {
    {0, "Mirror", "repeat the texture, every other copy mirrored"},
    {1, "Repeat", "repeat the texture"},
    {2, "Clamp", "stretch the edge pixels beyond the texture"},
};
// TextureWrapMode names its values from this list: Mirror 0, Repeat 1, Clamp 2.
constexpr KxValueNames kWrapModeNames{kWrapModes};

constexpr KxValueName kShadings[] = {
    {0, "Smooth", "colours and light blend across each triangle"},
    {1, "Flat", "each triangle in one shade"},
    {2, "Wireframe", "only the edges, WireframeWidth pixels wide"},
};
// The Wireframe line width comes from the material's WireframeWidth, in pixels.
constexpr KxValueNames kShadingNames{kShadings};

constexpr KxValueName kBlendModes[] = {
    {0, "Off", "opaque: covers what is behind"},
    {1, "Alpha", "see-through by alpha: 0 invisible, 1 opaque"},
    {2, "Add", "adds its light to what is behind, scaled by alpha: glows, fire, sparks"},
    {3, "Color", "see-through by brightness: black is invisible, white opaque"},
    {4, "Saturate", "adds its light by alpha, without overflowing what is behind"},
};
// Add and Saturate both scale by alpha. Color ignores alpha and uses brightness instead, so a
// black pixel drawn with Color leaves what is behind unchanged.
constexpr KxValueNames kBlendModeNames{kBlendModes};

constexpr KxValueName kTexCoordModes[] = {
    {0, "SphereMap", "made from the surface's direction: a shiny, reflective look"},
    {1, "Mesh", "the texture coordinates the mesh carries"},
};
// SphereMap ignores the mesh's own texture coordinates. Mesh uses them, so a mesh made without
// coordinates looks as its producer left it.
constexpr KxValueNames kTexCoordModeNames{kTexCoordModes};

constexpr KxValueName kAlignments[] = {
    {0, "Center", "the first line centred on X, the others starting where it starts"},
    {1, "Left", "every line starting at X"},
};
// With Center only the first line is centred on X. Later lines start where the first one starts,
// so they are left-aligned to it rather than each centred.
constexpr KxValueNames kAlignmentNames{kAlignments};

// Color all zero means white, so a fresh material shows its texture or a plain white surface.
// TextureScale 2 2 repeats the texture twice each way, TextureRotate 0.5 turns it half a turn, and
// TextureX 1 shifts it by one full texture width.
constexpr KxPropertyDoc kMaterial[] = {
    P("Texture", "the bitmap drawn on surfaces; none: plain colour"),
    P("Texture2", "a second bitmap, blended over the first where multitexturing is supported"),
    P("Texture3", "a third bitmap, blended over the others where multitexturing is supported"),
    P("TextureScale", "how many times the texture repeats across x and y (z is unused)"),
    P("TextureX", "moves the texture sideways").In("texture widths"),
    P("TextureY", "moves the texture up and down").In("texture heights"),
    P("TextureRotate", "turns the texture about its centre").In("turns"),
    P("TextureWrapMode", "what lies beyond the texture's edges").Named(kWrapModeNames),
    P("WireframeWidth", "line width of the Wireframe shading").In("pixels"),
    P("Shading", "how surfaces are shaded").Named(kShadingNames),
    P("Color", "the colour of surfaces; all zero means white"),
    P("Light", "surfaces are lit by the light; off: full colour everywhere"),
    P("Blend", "how it mixes with what is behind").Named(kBlendModeNames),
    P("TexCoords", "where texture coordinates come from").Named(kTexCoordModeNames),
    P("ZBuffer", "hidden surfaces stay hidden; off: drawn over everything, in order"),
    P("DrawBackFace", "draw the back of triangles too"),
    P("Font", "the font text is drawn with while this material is used; none: the built-in font"),
    P("Shader", "the shader used where shaders are supported"),
};

// The chosen material stays in force for every later drawing step until another UseMaterial.
constexpr KxPropertyDoc kUseMaterial[] = {P("Material", "the material later drawing uses")};

// Either source may be left empty. The shader then has no stage of that kind.
constexpr KxPropertyDoc kShader[] = {
    P("VertexShaderSource", "GLSL source of the vertex shader; empty: none"),
    P("FragmentShaderSource", "GLSL source of the fragment shader; empty: none"),
    P("UniformVariables", "ShaderVariable components: the shader's float uniforms"),
};

// With ValuePropRef, the property is read once a frame, when the shader is first used that frame.
// Any change to it later in the same frame reaches the shader only on the next frame.
constexpr KxPropertyDoc kShaderVariable[] = {
    P("VariableName", "the name of a float uniform of the shader"),
    P("Value", "the value sent, when ValuePropRef is not given"),
    P("ValuePropRef", "a property whose value is sent instead of Value, once a frame: as it is when the shader is first used in the frame"),
};

constexpr KxPropertyDoc kRenderMesh[] = {P("Mesh", "the mesh drawn")};

// Rotation runs about x, then y, then z. Because the order matters, Rotate 0.25 0.25 0 generally
// ends in a different pose than the same quarter turns taken in another order.
constexpr KxPropertyDoc kTransform[] = {
    P("Scale", "size factors along x, y and z for what follows"),
    P("Translate", "moves what follows").In("world units"),
    P("Rotate", "turns what follows about x, then y, then z").In("turns"),
};

// Unlike RenderTransform, which affects the rest of the list, these three apply only to Children.
constexpr KxPropertyDoc kTransformGroup[] = {
    P("Scale", "size factors along x, y and z for Children"),
    P("Translate", "moves Children").In("world units"),
    P("Rotate", "turns Children about x, then y, then z").In("turns"),
    P("Children", "the render commands drawn inside the transform"),
};

// Width and Speed are averages in radians, not turns. A Speed of 6.28 is about one full turn a
// second.
constexpr KxPropertyDoc kBeams[] = {
    P("Count", "the number of beams"),
    P("Length", "how far the beams reach from the centre").In("world units"),
    P("Width", "the mean width of a beam").In("radians"),
    P("Speed", "how fast the beams turn, on average").In("radians per second"),
};

constexpr KxPropertyDoc kSetColor[] = {P("Color", "the colour later drawing uses")};

// The count of points is two more than the subdivisions: XCount 3 gives 5 columns, and YCount 0
// gives 2 rows, the bare edges. Vertex starts between -0.5 and 0.5, so the net is one unit across
// before any transform.
constexpr KxPropertyDoc kNet[] = {
    P("XCount", "subdivisions across (XCount + 2 columns of points)"),
    P("YCount", "subdivisions up (YCount + 2 rows of points)"),
    P("RenderVertexExpression", "code run for every point each frame; it may move Vertex and set Color"),
    P("VertexColors", "each point takes the Color the code sets"),
    P("Vertex", "the point being made: its position, from -0.5 to 0.5 in x and y"),
    P("TexCoord", "the point's texture coordinates in x and y"),
    P("Color", "the point's colour, with VertexColors"),
};

// BorderPixels is the gap between cells. With CharPixelWidth 16 and BorderPixels 2, each cell
// starts 18 pixels after the one before.
constexpr KxPropertyDoc kFont[] = {
    P("Bitmap", "a bitmap with a grid of characters; none: the built-in font"),
    P("FirstChar", "the character code of the grid's first cell"),
    P("CharPixelWidth", "the width of one cell").In("pixels"),
    P("CharPixelHeight", "the height of one cell").In("pixels"),
    P("BorderPixels", "the gap between neighbouring cells").In("pixels"),
};

// Scale 1 makes a character a twentieth of the window's width, so Scale 2 makes it a tenth. The
// TextFloatRef value is multiplied by FloatMultiply before it is added to the text: 7 with
// FloatMultiply 100 adds 700. CharRotate is in radians, while transforms are in turns.
constexpr KxPropertyDoc kText[] = {
    P("Text", "the text drawn; &#13;&#10; starts a new line"),
    P("TextFloatRef", "a property whose value is added to Text as a whole number (a score)"),
    P("X", "where the text goes across: -1 left to 1 right of the screen"),
    P("Y", "where the text goes up: -1 bottom to 1 top of the screen"),
    P("Scale", "character size; at 1 a character is a 20th of the window's width"),
    P("Align", "how lines sit at X").Named(kAlignmentNames),
    P("RenderCharExpression", "code run before every character; it may change CharX, CharY, CharRotate, CharScale"),
    P("FloatMultiply", "the TextFloatRef value is multiplied by this first"),
    P("UseModelSpace", "draw in the space of the model being drawn instead of on the screen"),
    P("StretchY", "extra height factor of the characters"),
    P("CharX", "the position of the character being drawn"),
    P("CharY", "the line position of the character being drawn"),
    P("CharI", "the number of the character being drawn, from 0"),
    P("CharRotate", "the turn of the character being drawn").In("radians"),
    P("CharScale", "the size factor of the character being drawn"),
};

// Direction is measured from up, in radians, so 1.57 points right. With Spread 0.5 each particle
// flies within half a radian either side of that. Duration 0 keeps making particles for ever, and
// a negative AnimateAlpha such as -1 fades a particle from 1 to 0 in one second.
constexpr KxPropertyDoc kParticles[] = {
    P("ParticlesPerSecond", "how many particles are made each second"),
    P("Direction", "the direction particles fly: 0 up, a quarter turn (1.57) right").In("radians"),
    P("Spread", "how far the direction varies either side").In("radians"),
    P("ParticleWidth", "the full width of a particle").In("world units"),
    P("ParticleHeight", "the full height of a particle").In("world units"),
    P("Speed", "how fast particles start").In("world units per second"),
    P("SpeedRange", "how much the speed varies, as a part of Speed"),
    P("Radius", "particles start at most this far from the centre, in the XY plane").In("world units"),
    P("ParticleLifetime", "how long a particle lives").In("seconds"),
    P("AnimateAlpha", "change of a particle's alpha each second; negative fades it out"),
    P("Duration", "how long particles are made; 0 for ever").In("seconds"),
    P("BeginTime", "wait before the first particle").In("seconds"),
    P("OnEmitExpression", "code run for every particle made; it may set PColor and PAngle"),
    P("Gravity", "pull on the particles; x and y are used").In("world units per second per second"),
    P("FollowModel", "particles move with the model; off: they stay where they were made"),
    P("PColor", "the colour of the particle being made (white unless the code sets it)"),
    P("PAngle", "the direction of the particle being made").In("radians"),
};

// TRenderCommand and TRenderSprite have no property lists of their own. A sprite is a 1 by 1
// square, so its size on screen comes from the transforms around it.
constexpr KxClassDoc kRenderClasses[] = {
    {"TMaterial", "how surfaces look: colour, textures, light, blending", kMaterial},
    {"TUseMaterial", "makes a material the one later drawing uses", kUseMaterial},
    {"TShader", "a GLSL program for materials", kShader},
    {"TShaderVariable", "a float value sent to a shader", kShaderVariable},
    {"TRenderCommand", "a drawing step of an OnRender list", {}},
    {"TRenderMesh", "draws a mesh", kRenderMesh},
    {"TRenderTransform", "moves, turns and scales what the rest of the list draws", kTransform},
    {"TRenderSprite", "draws a 1 by 1 textured square, centred, in the local XY plane, facing +z (the default camera): turned a quarter turn about x or y it is edge-on and unseen", {}},
    {"TRenderBeams", "draws turning beams of light around the centre", kBeams},
    {"TRenderTransformGroup", "draws its children moved, turned and scaled", kTransformGroup},
    {"TRenderSetColor", "sets the colour later drawing uses", kSetColor},
    {"TRenderNet", "draws a grid whose points code moves every frame: water, flags", kNet},
    {"TFont", "a font drawn from a bitmap grid of characters", kFont},
    {"TRenderText", "draws text, on the screen or in the model's space", kText},
    {"TRenderParticles", "makes and draws particles: smoke, sparks, fountains; each a flat square in the local XY plane facing +z, like a sprite", kParticles},
};

// --- Bitmaps ---------------------------------------------------------------------

constexpr KxValueName kSizes[] = {
    {0, "16px", "16 pixels"},   {1, "32px", "32 pixels"},   {2, "64px", "64 pixels"},
    {3, "128px", "128 pixels"}, {4, "256px", "256 pixels"}, {5, "512px", "512 pixels"},
    {6, "1024px", "1024 pixels"}, {7, "2048px", "2048 pixels"},
};
// Value n names 16 times 2 to the n pixels: 0 is 16, 3 is 128, and 7 is 2048.
constexpr KxValueNames kSizeNames{kSizes};

constexpr KxValueName kFilters[] = {
    {0, "Linear", "smooth when enlarged"},
    {1, "Nearest", "blocky when enlarged"},
    {2, "Mipmap", "smooth, and without shimmer when made small"},
};
// Only Mipmap avoids shimmer when the bitmap is drawn small; Linear and Nearest differ only when
// it is enlarged.
constexpr KxValueNames kFilterNames{kFilters};

constexpr KxValueName kTransparencies[] = {
    {0, "None", "opaque"},
    {1, "Black", "black pixels are transparent"},
    {2, "Alpha", "the alpha of the data"},
};
// Alpha uses the fourth byte of each pixel, which DataFile carries only when HasAlphaLayer is set.
constexpr KxValueNames kTransparencyNames{kTransparencies};

constexpr KxValueName kBlurKinds[] = {
    {0, "Both", "blur across and up"},
    {1, "Vertical", "blur up and down only"},
    {2, "Horizontal", "blur across only"},
};
// Vertical and Horizontal blur in one direction only. Both covers the two directions.
constexpr KxValueNames kBlurKindNames{kBlurKinds};

constexpr KxValueName kCombineMethods[] = {
    {0, "Add", "the top bitmap plus the one below"},
    {1, "Subtract", "the bitmap below minus the top one"},
};
// Subtract takes the top bitmap away from the one below, so the order in which the two were made
// changes the result.
constexpr KxValueNames kCombineMethodNames{kCombineMethods};

constexpr KxValueName kCellStyles[] = {
    {0, "Flat", "each cell in its point's random colour, black borders"},
    {1, "Domes", "bright at each point, dark at the cell's edge"},
    {2, "Distance", "dark at each point, brighter farther away"},
    {3, "Ridges", "dark along the borders between cells"},
    {4, "Product", "the two nearest distances multiplied: soft blobs"},
    {5, "Scales", "bright rims like scales or stones"},
};
// Flat colours each cell from its point's random colour, so RandomSeed decides those colours. The
// other styles shade by distance from the points.
constexpr KxValueNames kCellStyleNames{kCellStyles};

constexpr KxValueName kPlacements[] = {
    {0, "Random", "PointCount points at random"},
    {1, "Staggered", "four points in a staggered grid"},
    {2, "Diagonal", "two points on the diagonal"},
};
// Only Random reads PointCount. Staggered always places four points, and Diagonal always places
// two.
constexpr KxValueNames kPlacementNames{kPlacements};

// Width and Height are each chosen from kSizeNames on their own, so a bitmap can be 256 by 64.
constexpr KxPropertyDoc kBitmap[] = {
    P("Width", "the width").Named(kSizeNames),
    P("Height", "the height").Named(kSizeNames),
    P("Filter", "how it looks when drawn larger or smaller").Named(kFilterNames),
};

// A producer with IgnoreInput off builds on the bitmap made so far by the steps before it.
constexpr KxPropertyDoc kOptionalArgument[] = {
    P("IgnoreInput", "start from black instead of the bitmap made so far"),
};

// Rect spans -1 to 1 on each axis whatever the pixel size. For example, 0 0 1 1 fills the top
// right quarter of any bitmap.
constexpr KxPropertyDoc kBitmapRect[] = {
    P("Color", "the fill colour (red, green and blue)"),
    P("Rect", "the corners x1 y1 x2 y2: -1 -1 is the bottom left of the bitmap, 1 1 the top right"),
};

constexpr KxPropertyDoc kZoomRotate[] = {
    P("Zoom", "magnification: 0 leaves it, higher values enlarge"),
    P("Rotation", "turn about the centre").In("turns"),
    P("ScaleX", "horizontal size factor"),
    P("ScaleY", "vertical size factor"),
};

// X and Y run from 0 at the bottom left to 1 at the top right, whatever the bitmap's size. Pixel
// holds the colour from the layer below when the code starts.
constexpr KxPropertyDoc kBitmapExpression[] = {
    P("Expression", "code run for every pixel; it sets Pixel"),
    P("X", "across the pixel being made, from 0 to 1"),
    P("Y", "up the pixel being made, from 0 to 1"),
    P("Pixel", "the colour of the pixel: the one below on entry, the result on return"),
};

// A 64 by 64 bitmap needs 12288 bytes of data at 3 bytes a pixel, or 16384 with HasAlphaLayer.
// Rows are stored from the bottom up.
constexpr KxPropertyDoc kFromFile[] = {
    P("DataFile", "raw pixels, bottom row first, 3 bytes each (red, green, blue) or 4 with HasAlphaLayer"),
    P("Transparency", "which pixels are see-through").Named(kTransparencyNames),
    P("HasAlphaLayer", "the data has 4 bytes per pixel, alpha last"),
};

// Amount 1 keeps the brightness. For example, 0.5 darkens the result and 2 brightens it.
constexpr KxPropertyDoc kBlur[] = {
    P("Radius", "how far each pixel is spread").In("pixels"),
    P("Amount", "brightness: 1 keeps it, smaller darkens, larger brightens"),
    P("Kind", "the directions blurred").Named(kBlurKindNames),
};

constexpr KxPropertyDoc kLoad[] = {P("Bitmap", "the bitmap copied")};

// The two bitmaps used are the top two made so far. With ExcludeAlpha set, alpha is left as it is.
constexpr KxPropertyDoc kCombine[] = {
    P("Method", "how the two top bitmaps are combined").Named(kCombineMethodNames),
    P("ExcludeAlpha", "combine red, green and blue only"),
};

// PointCount is documented only from 1 to 30 and is read for Random placement alone. The same
// RandomSeed always gives the same picture.
constexpr KxPropertyDoc kCells[] = {
    P("CellStyle", "how the cells are coloured").Named(kCellStyleNames),
    P("PointsPlacement", "where the cells' centres are").Named(kPlacementNames),
    P("RandomSeed", "the seed of the random points and colours: the same seed, the same picture"),
    P("BorderPixels", "the width of the borders between cells; 0: none").In("pixels"),
    P("PointCount", "the number of cells for Random placement").Between(1, 30),
};

// Producers run in list order, and the ones that take "the bitmap made so far" build on the steps
// before them. That is why Blur, ZoomRotate and Combine depend on what comes earlier in the list.
constexpr KxClassDoc kBitmapClasses[] = {
    {"TKBitmap", "an image (a texture) its producers make when the game starts", kBitmap},
    {"TBitmapProducerWithOptionalArgument", "a bitmap producer that may start from the bitmap made so far",
     kOptionalArgument},
    {"TBitmapRect", "fills a rectangle", kBitmapRect},
    {"TBitmapZoomRotate", "zooms, turns and scales the bitmap made so far", kZoomRotate},
    {"TBitmapExpression", "makes every pixel with code", kBitmapExpression},
    {"TBitmapFromFile", "a bitmap from raw pixel data", kFromFile},
    {"TBitmapBlur", "blurs the bitmap made so far", kBlur},
    {"TBitmapLoad", "a copy of another bitmap", kLoad},
    {"TBitmapCombine", "combines the two bitmaps made so far into one", kCombine},
    {"TBitmapCells", "a pattern of cells: stones, scales, cracks", kCells},
};

// --- Meshes ----------------------------------------------------------------------

constexpr KxValueName kPrimitives[] = {
    {0, "Sphere", "a ball of radius 1"},
    {1, "Torus", "a ring: MajorRadius to the tube's middle, MinorRadius the tube's"},
    {2, "RoundedCube", "a cube with rounded edges"},
};
// Only Torus reads MajorRadius and MinorRadius. Sphere is always of radius 1 before the function's
// Scale is applied.
constexpr KxValueNames kPrimitiveNames{kPrimitives};

constexpr KxValueName kCombineKinds[] = {
    {0, "Union", "inside either shape"},
    {1, "Intersection", "inside both shapes"},
    {2, "Difference", "inside the first shape and outside the second"},
};
// Difference is the only kind where order matters: it keeps the first shape and cuts away the
// second.
constexpr KxValueNames kCombineKindNames{kCombineKinds};

constexpr KxValueName kWarpKinds[] = {
    {0, "Twist", "twisted about the z axis"},
    {1, "Bend", "bent"},
    {2, "Taper", "narrowing along z"},
};
// Twist turns the shape about the z axis, and Taper narrows it along z.
constexpr KxValueNames kWarpKindNames{kWarpKinds};

// Scale is shared by every mesh producer; 1 1 1 leaves the mesh's size unchanged.
constexpr KxPropertyDoc kMeshProducer[] = {P("Scale", "size factors applied to the mesh along x, y and z")};

// XCount and YCount subdivide each face. GridOnly makes a single flat grid from -1 to 1 in place
// of the box's six faces.
constexpr KxPropertyDoc kMeshBox[] = {
    P("XCount", "subdivisions of each face across"),
    P("YCount", "subdivisions of each face up"),
    P("GridOnly", "make one flat grid from -1 to 1 in x and y instead of a box"),
};

// Both poles count among the ZSamples, so ZSamples 10 leaves 8 rings between them.
constexpr KxPropertyDoc kMeshSphere[] = {
    P("ZSamples", "rings from pole to pole, the poles included"),
    P("RadialSamples", "segments around"),
};

// The Symmetric flags mirror the noise across an axis. With SymmetricX set, points at x and -x
// move alike, keeping a mesh mirror-symmetric in x.
constexpr KxPropertyDoc kMeshNoise[] = {
    P("NoiseFrequency", "how fast the noise changes along x, y and z"),
    P("NoiseAmplitude", "how far the noise moves points along x, y and z").In("world units"),
    P("SymmetricX", "mirror the noise across x = 0"),
    P("SymmetricY", "mirror the noise across y = 0"),
    P("SymmetricZ", "mirror the noise across z = 0"),
};

// Without AutoNormals, Normal keeps the surface directions the earlier producers gave. Moving a
// Vertex then leaves the lighting as it was before the move.
constexpr KxPropertyDoc kMeshExpression[] = {
    P("Expression", "code run for every point of the mesh; it may move Vertex and set Color"),
    P("AutoNormals", "work out the surface directions again afterwards"),
    P("VertexColors", "each point takes the Color the code sets"),
    P("Vertex", "the position of the point being changed"),
    P("Normal", "the surface direction at the point being changed"),
    P("Color", "the colour of the point being changed, with VertexColors"),
};

constexpr KxPropertyDoc kMeshLoad[] = {P("Mesh", "the mesh copied")};

constexpr KxPropertyDoc kMeshImport[] = {
    P("MeshData", "the mesh, in the packed mesh format"),
    P("HasVertexColors", "the data carries a colour per point"),
    P("HasTextureCoords", "the data carries texture coordinates"),
};

// The surface reaches CubeSize times Bounds from the centre: CubeSize 0.1 and Bounds 20 reach 2
// world units each way. Without FullScan, parts that do not touch may be missed.
constexpr KxPropertyDoc kMeshImplicit[] = {
    P("Functions", "the shape: one implicit function (Primitive, Combine, Warp or Expression)"),
    P("CubeSize", "the size of the cubes the surface is built from; smaller is finer").In("world units"),
    P("Bounds", "how many cubes from the centre the surface may reach, in each direction"),
    P("FullScan", "search every cube within Bounds, so that parts that do not touch are all found"),
};

// These three place every implicit function, whether primitive, combine, warp or expression.
constexpr KxPropertyDoc kImplicitFunction[] = {
    P("Position", "moves the shape").In("world units"),
    P("Scale", "size factors of the shape"),
    P("Rotation", "turns the shape about x, y and z").In("turns"),
};

// Kind chooses the basic shape. MajorRadius and MinorRadius matter only when Kind is Torus.
constexpr KxPropertyDoc kImplicitPrimitive[] = {
    P("Kind", "the shape").Named(kPrimitiveNames),
    P("MajorRadius", "Torus: from the centre to the middle of the tube").In("world units"),
    P("MinorRadius", "Torus: the tube's radius").In("world units"),
};

// The sign of the value decides inside or outside. X*X+Y*Y+Z*Z-1, for example, is below 0 inside a
// sphere of radius 1.
constexpr KxPropertyDoc kImplicitExpression[] = {
    P("Expression", "code giving the value at X Y Z: below 0 inside, above 0 outside"),
    P("X", "the point being tested"),
    P("Y", "the point being tested"),
    P("Z", "the point being tested"),
};

// Only the first two Children are used, and their order matters for Difference. A Blend of 0
// leaves a sharp seam where the shapes meet.
constexpr KxPropertyDoc kImplicitCombine[] = {
    P("Kind", "how the two shapes combine").Named(kCombineKindNames),
    P("Blend", "how smoothly the shapes melt together; 0 is a sharp seam").In("world units"),
    P("Children", "the two shapes (the first two functions)"),
};

// Only the first child is warped, and Amount sets how strongly.
constexpr KxPropertyDoc kImplicitWarp[] = {
    P("Kind", "how the shape is warped").Named(kWarpKindNames),
    P("Children", "the shape warped (the first function)"),
    P("Amount", "how strongly it is warped"),
};

// Mesh producers, like bitmap producers, act on the results of earlier steps. For example,
// TMeshCombine joins the two meshes made so far, and TMeshNoise and TMeshExpression change the
// latest one.
constexpr KxClassDoc kMeshClasses[] = {
    {"TMesh", "a triangle mesh its producers make when it is first drawn", {}},
    {"TMeshProducer", "a step that makes or changes a mesh", kMeshProducer},
    {"TMeshBox", "a box from -1 to 1 (or a flat grid)", kMeshBox},
    {"TMeshSphere", "a sphere of radius 1", kMeshSphere},
    {"TMeshNoise", "moves every point of the mesh made so far by smooth noise", kMeshNoise},
    {"TMeshExpression", "changes every point of the mesh made so far with code", kMeshExpression},
    {"TMeshCombine", "joins the two meshes made so far into one", {}},
    {"TMeshLoad", "a copy of another mesh", kMeshLoad},
    {"TMeshImplicit", "a smooth surface built from implicit functions", kMeshImplicit},
    {"TMeshImport", "a mesh from packed mesh data", kMeshImport},
    {"TImplicitFunction", "a shape of an implicit surface", kImplicitFunction},
    {"TImplicitPrimitive", "a basic shape: sphere, torus or rounded cube", kImplicitPrimitive},
    {"TImplicitExpression", "a shape given by code", kImplicitExpression},
    {"TImplicitCombine", "two shapes joined, overlapped or cut", kImplicitCombine},
    {"TImplicitWarp", "a shape twisted, bent or tapered", kImplicitWarp},
};

}  // namespace

// This file exports three groups, one for each of its sections. Drawing holds materials, render
// commands, text and particles.
const KxClassGroup kRenderClassDocs{"Drawing", kRenderClasses};
// Bitmaps holds TKBitmap and its producers.
const KxClassGroup kBitmapClassDocs{"Bitmaps", kBitmapClasses};
// Meshes holds TMesh, its producers and the implicit functions.
const KxClassGroup kMeshClassDocs{"Meshes", kMeshClasses};

}  // namespace kxc
