// Reference of the framework, application, script and file classes.
#include <array>

#include "korrixc/reference.h"
#include "script/kscript.h"

using namespace kx;

namespace kxc {
namespace {

// --- Framework and application -------------------------------------------------

constexpr KxPropertyDoc kLogicalGroup[] = {
    P("Children", "the components of the group, run or updated in order"),
};

// FindPropertyDoc reaches a row only through a class whose declaration holds that exact name, so
// each row's name must match the declared property.
constexpr KxPropertyDoc kContent[] = {
    P("Producers", "the producers that make the content, run in order"),
};

// Lookups of these names from a class deriving from TStateBase end at these rows, since the search
// stops at the declaring class.
constexpr KxPropertyDoc kStateBase[] = {
    P("OnStart", "run when the state is entered"),
    P("OnUpdate", "run every frame while the state is current"),
    P("OnLeave", "run when the state is left"),
    P("OnRender", "render commands run every frame while the state is current, after its owner's OnRender (the model's, or the application's)"),
    P("PassiveList", "components kept with the state and never run: definitions, content"),
};

// Each entry is the stored number, the name sources and the dump use for it, and a meaning. A
// Named row without a range takes its range from these values, 0..2 here.
constexpr KxValueName kFrameRateStyles[] = {
    {0, "Display", "one frame per refresh of the display"},
    {1, "Free", "as many frames as the machine makes, without waiting"},
    {2, "Fixed", "FixedFrameRate frames per second"},
};
// Named keeps the address of this object, so it must outlive the tables; a namespace-scope
// constexpr object has static storage and does.
constexpr KxValueNames kFrameRateStyleNames{kFrameRateStyles};

// ByName compares whole strings, so names starting with a digit still resolve: 800x600 gives 2,
// and ScreenMode's range is 0..5.
constexpr KxValueName kScreenModes[] = {
    {0, "Desktop", "the desktop's size"}, {1, "640x480", "640 by 480 pixels"},
    {2, "800x600", "800 by 600 pixels"},   {3, "1024x768", "1024 by 768 pixels"},
    {4, "1280x800", "1280 by 800 pixels"}, {5, "1280x1024", "1280 by 1024 pixels"},
};
constexpr KxValueNames kScreenModeNames{kScreenModes};

// Names with punctuation, such as 4:3 and 16:9, are matched as whole strings like any other; the
// range is 0..4.
constexpr KxValueName kViewportRatios[] = {
    {0, "Window", "the whole window as it opens; resized, the picture keeps that shape, with bars"},
    {1, "Custom", "width / height is CustomViewportRatio"},
    {2, "4:3", "4 wide by 3 high, centred in the window"},
    {3, "16:9", "16 wide by 9 high, centred in the window"},
    {4, "Free", "the whole window, taking its new shape when it is resized"},
};
constexpr KxValueNames kViewportRatioNames{kViewportRatios};

// No row in this file calls Between, so PropertyRange answers from named values or returns false:
// for FrameRateStyle, ScreenMode and ViewportRatio it gives a range, and for the other rows it
// gives none.
constexpr KxPropertyDoc kApplication[] = {
    P("States", "the application states (AppState); SetAppState switches between them"),
    P("OnLoaded", "run once when the window is open, before the first frame"),
    P("OnUpdate", "run every frame"),
    P("OnRender", "render commands run every frame, after the models are drawn"),
    P("Content", "bitmaps, meshes, materials, fonts, sounds, files and model templates; made before OnLoaded; commands and code here never run"),
    P("Caption", "the window's title"),
    P("DeltaTime", "the time the current frame advances the game, at most 0.1").In("seconds"),
    P("Time", "time since the start, at the current frame").In("seconds"),
    P("FpsCounter", "frames per second, measured about once a second"),
    P("CollidedCategory", "while OnCollide runs: the category of the other model"),
    P("MousePosition", "the mouse over the picture: x and y from -1 to 1, y up; z unused"),
    P("ClearScreenMode", "0: each frame starts from ClearColor; other values keep the last frame's picture"),
    P("ClearColor", "the colour each frame starts from"),
    P("Fullscreen", "ask for a full-screen display"),
    P("FrameRateStyle", "how frames are paced").Named(kFrameRateStyleNames),
    P("FixedFrameRate", "frames per second for the Fixed style"),
    P("ScreenMode", "the window's size, unless CustomScreenWidth and CustomScreenHeight are given")
        .Named(kScreenModeNames),
    P("ShowOptionsDialog", "let the player choose the size and full screen before the game starts"),
    P("CustomScreenWidth", "window width, used with CustomScreenHeight when both are at least 1").In("pixels"),
    P("CustomScreenHeight", "window height, used with CustomScreenWidth when both are at least 1").In("pixels"),
    P("CameraPosition", "where the camera is").In("world units"),
    P("CameraRotation", "the camera's turn about x, y and z").In("turns"),
    P("LightPosition", "the direction the light comes from"),
    P("ViewportRatio", "the shape of the picture in the window").Named(kViewportRatioNames),
    P("CustomViewportRatio", "width / height of the picture for the Custom ratio"),
    P("FOV", "the vertical field of view").In("degrees"),
    P("ClipNear", "nothing nearer the camera than this is drawn").In("world units"),
    P("ClipFar", "nothing farther from the camera than this is drawn").In("world units"),
    P("MouseVisible", "show the mouse pointer over the window"),
    P("EscapeToQuit", "releasing Escape ends the game"),
    P("WindowFocused", "read only: false from the moment the window loses the keyboard focus (the player switched "
                       "away or minimised it) until it has it again; a game pauses on it"),
};

// These are TAppState's own declarations; its list properties are found at the class that declares
// them.
constexpr KxPropertyDoc kAppState[] = {
    P("ModelUpdatesEnabled", "models move and run OnUpdate while this state is current"),
    P("CollisionsEnabled", "collisions are tested while this state is current"),
};

constexpr KxPropertyDoc kSetAppState[] = {
    P("State", "the AppState to enter; the current one is left first"),
};

// Class must equal the name in the class's KClassDecl, which FindClassDoc looks up. A class listed
// with {} is documented but has no rows, so FindPropertyDoc returns nullptr for properties it
// declares itself.
constexpr KxClassDoc kAppClasses[] = {
    {"TKComponent", "every component", {}},
    {"TCommand", "a component that does something when its list runs", {}},
    {"TLogicalGroup", "a group of components kept and run together", kLogicalGroup},
    {"TContent", "content that producers make", kContent},
    {"TContentProducer", "a step that makes or changes content", {}},
    {"TStateBase", "the lists of a state", kStateBase},
    {"TKApplication", "the game: the root of a project, with its window, camera, states and content", kApplication},
    {"TAppState", "a state of the game (title, playing, game over) with lists that run while it is current",
     kAppState},
    {"TSetAppState", "switches the game to another state", kSetAppState},
};

// --- Scripts ---------------------------------------------------------------------

constexpr KxValueName kValueTypes[] = {
    {0, "Float", "a floating-point number"},
    {1, "Int", "a whole number"},
};
// Float is 0 and Int is 1, shared by OperandType and ValueType, whose range is therefore 0..1.
constexpr KxValueNames kValueTypeNames{kValueTypes};

// Dimension values start at 0 for one index, so a 2D array stores 1 and the range is 0..2.
constexpr KxValueName kDimensions[] = {
    {0, "1D", "one index: Extent1 cells"},
    {1, "2D", "two indices: Extent1 by Extent2 cells"},
    {2, "3D", "three indices: Extent1 by Extent2 by Extent3 cells"},
};
constexpr KxValueNames kDimensionNames{kDimensions};

// Kind values 0 to 3, read through ByValue when the dump names an operation.
constexpr KxValueName kOperators[] = {
    {0, "Add", "A + B"}, {1, "Subtract", "A - B"}, {2, "Multiply", "A * B"}, {3, "Divide", "A / B"},
};
constexpr KxValueNames kOperatorNames{kOperators};

// Kind values 0 to 6. Always takes no operands, and each other condition tests A against B as its
// meaning states.
constexpr KxValueName kJumpConditions[] = {
    {0, "Always", "always jump, popping nothing"},
    {1, "Less", "jump when not A >= B"},
    {2, "Greater", "jump when A > B"},
    {3, "LessOrEqual", "jump when not A > B"},
    {4, "GreaterOrEqual", "jump when A >= B"},
    {5, "NotEqual", "jump when A < B or A > B"},
    {6, "Equal", "jump when neither A < B nor A > B"},
};
constexpr KxValueNames kJumpConditionNames{kJumpConditions};

// Kind 0 reads the local and 1 writes it.
constexpr KxValueName kLocalAccess[] = {
    {0, "Load", "push the local"},
    {1, "Store", "pop into the local"},
};
constexpr KxValueNames kLocalAccessNames{kLocalAccess};

// Drop is 0 and Duplicate 1.
constexpr KxValueName kStackOps[] = {
    {0, "Drop", "remove the top value"},
    {1, "Duplicate", "push the top value again"},
};
constexpr KxValueNames kStackOpNames{kStackOps};

// FloatToInt is 0 and IntToFloat 1.
constexpr KxValueName kConversions[] = {
    {0, "FloatToInt", "truncate toward zero"},
    {1, "IntToFloat", "the nearest float"},
};
constexpr KxValueNames kConversionNames{kConversions};

// What each built-in function does, by code.
constexpr const char* kBuiltinMeanings[] = {
    "the sine of an angle in radians",
    "the square root (not a number below 0)",
    "the cosine of an angle in radians",
    "the value without its sign",
    "a random number from 0 up to 1 (not 1)",
    "the part after the decimal point, with the sign of the value",
    "e raised to the value",
    "the tangent of an angle in radians",
    "the nearest whole number at or above, as a float",
    "the nearest whole number at or below, as a float",
    "the angle in radians whose cosine is the value",
    "the angle in radians whose sine is the value",
    "the nearest whole number (halves to even), as a float",
    "a random number within spread of base: base + spread * (2 * randomUnit() - 1)",
    "the angle in radians of the point (x, y): arcTan2(y, x)",
    "smooth noise at (x, y), from about -1 to 1",
    "smooth noise at (x, y, z), from about -1 to 1",
    "the value kept within low and high: clamp(x, low, high)",
    "base raised to exponent: power(base, exponent)",
    "moves the mouse cursor to the middle of the window",
    "starts the random numbers again from a seed; gives the seed in use before",
    "ends the game after this frame",
    "a game pad stick's position from -1 to 1: joystickAxis(pad, axis), pads and axes from 0",
    "1 while a game pad's button is down, else 0: joystickButton(pad, button)",
    "the angle in degrees of a game pad's hat, -1 when centred: joystickPov(pad)",
    "Korrix extension, for debugging: writes the frame number, where the call is written and the value "
    "to standard error; trace(\"label\", value) puts the label before the value. Built blocks know no "
    "labels or source lines: they name the call's place in the tree instead",
    "trace of a whole number; trace(value) picks it by itself",
};
// The array is indexed by built-in code, so entries must follow the order of kBuiltinSignatures.
// The assert catches a missing or extra entry, not one out of place.
static_assert(std::size(kBuiltinMeanings) == kBuiltinCount, "every built-in function has a meaning");

// The built-in functions by code, named as scripts call them.
const std::array<KxValueName, kBuiltinCount> kBuiltins = [] {
  // Entry i has Value i, the name scripts call the function by, and its meaning, so ByName turns a
  // script name into its code and ByValue a code into its name.
  std::array<KxValueName, kBuiltinCount> names{};
  for (int i = 0; i < kBuiltinCount; i++) names[i] = {i, kBuiltinSignatures[i].Name, kBuiltinMeanings[i]};
  return names;
}();
// This is the enumeration behind TExpFuncCall's Kind, whose range is therefore 0 to kBuiltinCount
// - 1.
const KxValueNames kBuiltinNames{kBuiltins};

}  // namespace

// Codes outside 0 to kBuiltinCount - 1, negative ones included, give an empty string, never
// nullptr.
const char* BuiltinMeaning(int code) { return code >= 0 && code < kBuiltinCount ? kBuiltinMeanings[code] : ""; }

namespace {

// The opcode tables that follow each hold the properties their class declares, one row per
// property.
constexpr KxPropertyDoc kExpression[] = {
    P("Expression", "the script code run"),
};
constexpr KxPropertyDoc kConstantFloat[] = {P("Constant", "the number pushed")};
constexpr KxPropertyDoc kConstantInt[] = {P("Constant", "the whole number pushed")};
// Arithmetic opcode classes listed with {} find Kind here only if TExpOpBinaryBase is where it is
// declared.
constexpr KxPropertyDoc kOpBinary[] = {P("Kind", "the operation on the two top values").Named(kOperatorNames)};
constexpr KxPropertyDoc kPropValue[] = {P("Source", "the property word pushed")};
constexpr KxPropertyDoc kPropPtr[] = {P("Target", "the property word a following store writes")};
// Only Kind and OperandType are named, so only they have a range; Destination has none and
// PropertyRange returns false for it.
constexpr KxPropertyDoc kJump[] = {
    P("Kind", "the condition, on the two top values A and B").Named(kJumpConditionNames),
    P("Destination", "opcodes skipped when the jump is taken; negative goes back"),
    P("OperandType", "how A and B are compared: 0 as floats, other values as whole numbers").Named(kValueTypeNames),
};
// The dump and sources name the called function by its script name instead of its code.
constexpr KxPropertyDoc kFuncCall[] = {P("Kind", "the built-in function called").Named(kBuiltinNames)};
constexpr KxPropertyDoc kArrayRead[] = {P("TheArray", "the array whose cell value is pushed")};
constexpr KxPropertyDoc kArrayWrite[] = {P("TheArray", "the array whose cell a following store writes")};
constexpr KxPropertyDoc kStackFrame[] = {P("Size", "the number of locals")};
constexpr KxPropertyDoc kAccessLocal[] = {
    P("Kind", "read or write the local").Named(kLocalAccessNames),
    P("Index", "the local; arguments are negative"),
};
// None of these rows is named, so none has a range.
constexpr KxPropertyDoc kReturn[] = {
    P("HasFrame", "the code opened a frame of locals"),
    P("Reserved", "stored and never read"),
    P("HasReturnValue", "local 0 is handed back as the value"),
    P("ArgCount", "the number of arguments removed"),
};
constexpr KxPropertyDoc kMisc[] = {P("Kind", "the stack operation").Named(kStackOpNames)};
// FunctionIndex counts opcodes within the library's Source.
constexpr KxPropertyDoc kUserFuncCall[] = {
    P("Library", "the library holding the function"),
    P("FunctionIndex", "the position of the function's first opcode in the library's Source"),
};
constexpr KxPropertyDoc kConvert[] = {P("Kind", "the conversion of the top value").Named(kConversionNames)};

// ValueType is declared on the base shared by variables and arrays; TDefineVariable's rows hold
// the two values it selects between.
constexpr KxPropertyDoc kVariableBase[] = {
    P("ValueType", "the type code uses: Value for Float, IntValue for Int").Named(kValueTypeNames),
};
constexpr KxPropertyDoc kVariable[] = {
    P("Value", "the value, when the variable is a Float; 0 at the start"),
    P("IntValue", "the value, when the variable is an Int; 0 at the start"),
};
constexpr KxPropertyDoc kConstant[] = {P("Value", "the constant's value")};
// Extent2 and Extent3 matter only for the dimensions their meanings name.
constexpr KxPropertyDoc kArray[] = {
    P("Dimensions", "how many indices a cell has").Named(kDimensionNames),
    P("Extent1", "cells along the first index"),
    P("Extent2", "cells along the second index (2D and 3D)"),
    P("Extent3", "cells along the third index (3D)"),
};
constexpr KxPropertyDoc kLibrary[] = {P("Source", "functions that any code of the project may call")};

// Listed in the order ClassDocIndex scans them; a later duplicate of a class name would replace an
// earlier one.
constexpr KxClassDoc kScriptClasses[] = {
    {"TKExpression", "runs script code", kExpression},
    {"TDefineVariableBase", "a variable or array", kVariableBase},
    {"TDefineVariable", "a variable scripts read and write by its name", kVariable},
    {"TDefineConstant", "a constant scripts read by its name", kConstant},
    {"TDefineArray", "an array of numbers with one to three indices, zero at the start", kArray},
    {"TKLibrary", "script functions shared by all code", kLibrary},
    {"TExpBase", "an opcode of compiled code", {}},
    {"TExpConstantFloat", "opcode: push a float", kConstantFloat},
    {"TExpConstantInt", "opcode: push a whole number", kConstantInt},
    {"TExpOpBinaryBase", "an arithmetic opcode", kOpBinary},
    {"TExpOpBinaryFloat", "opcode: arithmetic on floats", {}},
    {"TExpOpBinaryInt", "opcode: arithmetic on whole numbers", {}},
    {"TExpPropValueBase", "an opcode that reads a property", kPropValue},
    {"TExpPropValue4", "opcode: push a property word", {}},
    {"TExpPropValue1", "opcode: push a property's first byte", {}},
    {"TExpPropPtr", "opcode: push the place of a property word", kPropPtr},
    {"TExpJump", "opcode: jump, always or on a comparison", kJump},
    {"TExpFuncCall", "opcode: call a built-in function", kFuncCall},
    {"TExpArrayRead", "opcode: push an array cell", kArrayRead},
    {"TExpArrayWrite", "opcode: push the place of an array cell", kArrayWrite},
    {"TExpStackFrame", "opcode: open a frame of locals", kStackFrame},
    {"TExpAccessLocal", "opcode: read or write a local", kAccessLocal},
    {"TExpReturn", "opcode: return from code or a function", kReturn},
    {"TExpMisc", "opcode: drop or duplicate the top value", kMisc},
    {"TExpUserFuncCall", "opcode: call a library function", kUserFuncCall},
    {"TExpConvert", "opcode: convert between float and whole number", kConvert},
    {"TExpAssign4", "opcode: store a value into the place below it (4 bytes)", {}},
    {"TExpAssign1", "opcode: store a value into the place below it (1 byte)", {}},
};

// --- Files -----------------------------------------------------------------------

constexpr KxValueName kEncodings[] = {
    {0, "Bytes", "one byte per value"},
    {1, "Words", "four bytes per value, the value's exact bits"},
};
// Bytes is 0 and Words 1.
constexpr KxValueNames kEncodingNames{kEncodings};

// Read is 0 and Write 1.
constexpr KxValueName kFileActions[] = {
    {0, "Read", "read the file and run its OnRead"},
    {1, "Write", "run the file's OnWrite and write the file"},
};
constexpr KxValueNames kFileActionNames{kFileActions};

// FileMoveData commands in OnRead and OnWrite each move one value, in the encoding Encoding
// selects.
constexpr KxPropertyDoc kFile[] = {
    P("FileName", "the file's name, in the game's data folder"),
    P("FileNameFloatRef", "a number appended to FileName as a whole number, for numbered files"),
    P("FileEmbedded", "bytes read instead of a file, when there are any"),
    P("Encoding", "how each value is kept in the file").Named(kEncodingNames),
    P("OnRead", "run when the file is read: FileMoveData commands, one per value"),
    P("OnWrite", "run when the file is written: FileMoveData commands, one per value"),
};

// Action's range is 0..1, from the two named values.
constexpr KxPropertyDoc kFileAction[] = {
    P("File", "the File read or written"),
    P("Action", "read or write").Named(kFileActionNames),
};

constexpr KxPropertyDoc kFileMoveData[] = {
    P("Property", "the property word the next value is read into or written from"),
};

// The file classes' rows; Encoding and Action are their only named properties.
constexpr KxClassDoc kFileClasses[] = {
    {"TKFile", "a small data file (settings, high scores) and how its values map to properties", kFile},
    {"TFileAction", "reads or writes a File", kFileAction},
    {"TFileMoveData", "moves one value between the file being read or written and a property", kFileMoveData},
};

}  // namespace

// Defined here and collected by ClassDocGroups with the other subsystems' groups, in the order
// that function lists them.
const KxClassGroup kAppClassDocs{"Application and states", kAppClasses};
const KxClassGroup kScriptClassDocs{"Scripts", kScriptClasses};
const KxClassGroup kFileClassDocs{"Files", kFileClasses};

}  // namespace kxc
