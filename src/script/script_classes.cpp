// Declarations and registration of the scripting classes.
#include <cstdlib>

#include "script/kscript.h"

namespace kx {

namespace {

// Each table lists the fields a class adds as properties, each with its kind. Subclasses that add
// none are defined with the NOPROPS forms below.
constexpr KPropDecl kExpressionProps[] = {
    KX_PROP(TKExpression, Expression, pkExpression),
};
constexpr KPropDecl kConstantFloatProps[] = {
    KX_PROP(TExpConstantFloat, Constant, pkFloat),
};
constexpr KPropDecl kConstantIntProps[] = {
    KX_PROP(TExpConstantInt, Constant, pkInteger),
};
// Kind is declared once on the shared base, so both the float and the integer binary opcodes store
// it.
constexpr KPropDecl kOpBinaryProps[] = {
    KX_PROP(TExpOpBinaryBase, Kind, pkByte),
};
// Source lives on the base shared by the four-byte and one-byte property reads.
constexpr KPropDecl kPropValueProps[] = {
    KX_PROP(TExpPropValueBase, Source, pkPropertyRef),
};
constexpr KPropDecl kPropPtrProps[] = {
    KX_PROP(TExpPropPtr, Target, pkPropertyRef),
};
// Kind, Destination and OperandType are the three fields TExpJump::Execute reads to test and jump.
constexpr KPropDecl kJumpProps[] = {
    KX_PROP(TExpJump, Kind, pkByte),
    KX_PROP(TExpJump, Destination, pkInteger),
    KX_PROP(TExpJump, OperandType, pkByte),
};
constexpr KPropDecl kFuncCallProps[] = {
    KX_PROP(TExpFuncCall, Kind, pkByte),
};
// The array reference names TDefineArray as the class it refers to, which is the type
// TExpArrayRead holds in TheArray.
constexpr KPropDecl kArrayReadProps[] = {
    KX_PROP(TExpArrayRead, TheArray, pkComponentRef).RefClass("TDefineArray"),
};
constexpr KPropDecl kArrayWriteProps[] = {
    KX_PROP(TExpArrayWrite, TheArray, pkComponentRef).RefClass("TDefineArray"),
};
constexpr KPropDecl kStackFrameProps[] = {
    KX_PROP(TExpStackFrame, Size, pkInteger),
};
constexpr KPropDecl kAccessLocalProps[] = {
    KX_PROP(TExpAccessLocal, Kind, pkByte),
    KX_PROP(TExpAccessLocal, Index, pkInteger),
};
// HasFrame, HasReturnValue and ArgCount are passed straight to ReturnFromFunction by
// TExpReturn::Execute.
constexpr KPropDecl kReturnProps[] = {
    KX_PROP(TExpReturn, HasFrame, pkBoolean),
    KX_PROP(TExpReturn, Reserved, pkBoolean),
    KX_PROP(TExpReturn, HasReturnValue, pkBoolean),
    KX_PROP(TExpReturn, ArgCount, pkInteger),
};
constexpr KPropDecl kMiscProps[] = {
    KX_PROP(TExpMisc, Kind, pkByte),
};
constexpr KPropDecl kUserFuncCallProps[] = {
    KX_PROP(TExpUserFuncCall, Library, pkComponentRef).RefClass("TKLibrary"),
    KX_PROP(TExpUserFuncCall, FunctionIndex, pkInteger),
};
constexpr KPropDecl kConvertProps[] = {
    KX_PROP(TExpConvert, Kind, pkByte),
};
constexpr KPropDecl kVariableBaseProps[] = {
    KX_PROP(TDefineVariableBase, ValueType, pkByte),
};
// Value is a float and IntValue an integer, and both are marked NotStored.
constexpr KPropDecl kVariableProps[] = {
    KX_PROP(TDefineVariable, Value, pkFloat).NotStored(),
    KX_PROP(TDefineVariable, IntValue, pkInteger).NotStored(),
};
constexpr KPropDecl kConstantProps[] = {
    KX_PROP(TDefineConstant, Value, pkFloat),
};
// Dimensions is a byte, followed by one extent per possible dimension, up to three.
constexpr KPropDecl kArrayProps[] = {
    KX_PROP(TDefineArray, Dimensions, pkByte),
    KX_PROP(TDefineArray, Extent1, pkInteger),
    KX_PROP(TDefineArray, Extent2, pkInteger),
    KX_PROP(TDefineArray, Extent3, pkInteger),
};
constexpr KPropDecl kLibraryProps[] = {
    KX_PROP(TKLibrary, Source, pkExpression),
};

}  // namespace

// Each class is defined with its parent and its table. Abstract bases are defined too, so their
// properties are shared by the concrete classes.
KX_DEFINE_CLASS(TKExpression, TCommand, kExpressionProps);
KX_DEFINE_ABSTRACT_CLASS_NOPROPS(TExpBase, TKComponent);
KX_DEFINE_CLASS(TExpConstantFloat, TExpBase, kConstantFloatProps);
KX_DEFINE_CLASS(TExpConstantInt, TExpBase, kConstantIntProps);
KX_DEFINE_ABSTRACT_CLASS(TExpOpBinaryBase, TExpBase, kOpBinaryProps);
KX_DEFINE_CLASS_NOPROPS(TExpOpBinaryFloat, TExpOpBinaryBase);
KX_DEFINE_CLASS_NOPROPS(TExpOpBinaryInt, TExpOpBinaryBase);
KX_DEFINE_ABSTRACT_CLASS(TExpPropValueBase, TExpBase, kPropValueProps);
KX_DEFINE_CLASS_NOPROPS(TExpPropValue4, TExpPropValueBase);
KX_DEFINE_CLASS_NOPROPS(TExpPropValue1, TExpPropValueBase);
KX_DEFINE_CLASS(TExpPropPtr, TExpBase, kPropPtrProps);
KX_DEFINE_CLASS(TExpJump, TExpBase, kJumpProps);
KX_DEFINE_ABSTRACT_CLASS(TDefineVariableBase, TKComponent, kVariableBaseProps);
KX_DEFINE_CLASS(TDefineVariable, TDefineVariableBase, kVariableProps);
KX_DEFINE_CLASS(TExpFuncCall, TExpBase, kFuncCallProps);
KX_DEFINE_CLASS(TExpArrayRead, TExpBase, kArrayReadProps);
KX_DEFINE_CLASS(TExpArrayWrite, TExpBase, kArrayWriteProps);
KX_DEFINE_CLASS(TExpStackFrame, TExpBase, kStackFrameProps);
KX_DEFINE_CLASS(TExpAccessLocal, TExpBase, kAccessLocalProps);
KX_DEFINE_CLASS(TExpReturn, TExpBase, kReturnProps);
KX_DEFINE_CLASS(TExpMisc, TExpBase, kMiscProps);
KX_DEFINE_CLASS(TExpUserFuncCall, TExpBase, kUserFuncCallProps);
KX_DEFINE_CLASS(TExpConvert, TExpBase, kConvertProps);
KX_DEFINE_CLASS_NOPROPS(TExpAssign4, TExpBase);
KX_DEFINE_CLASS_NOPROPS(TExpAssign1, TExpBase);
KX_DEFINE_CLASS(TDefineConstant, TKComponent, kConstantProps);
KX_DEFINE_CLASS(TDefineArray, TDefineVariableBase, kArrayProps);
KX_DEFINE_CLASS(TKLibrary, TKComponent, kLibraryProps);

void RegisterScriptClasses() {
  // The list holds all 24 concrete classes defined above. The abstract bases TExpBase,
  // TExpOpBinaryBase, TExpPropValueBase and TDefineVariableBase are left out.
  static const KClassDecl* const kClasses[] = {
      &TKExpression::Decl,      &TExpConstantFloat::Decl, &TExpConstantInt::Decl,  &TExpOpBinaryFloat::Decl,
      &TExpOpBinaryInt::Decl,   &TExpPropValue4::Decl,    &TExpPropValue1::Decl,   &TExpPropPtr::Decl,
      &TExpJump::Decl,          &TDefineVariable::Decl,   &TExpFuncCall::Decl,     &TExpArrayRead::Decl,
      &TExpArrayWrite::Decl,    &TExpStackFrame::Decl,    &TExpAccessLocal::Decl,  &TExpReturn::Decl,
      &TExpMisc::Decl,          &TExpUserFuncCall::Decl,  &TExpConvert::Decl,      &TExpAssign4::Decl,
      &TExpAssign1::Decl,       &TDefineConstant::Decl,   &TDefineArray::Decl,     &TKLibrary::Decl,
  };
  // Classes are registered in the order of the list.
  for (const KClassDecl* decl : kClasses) RegisterClass(decl);
}

// std::free of a null pointer does nothing, so an array whose Data is null is destroyed without
// special handling.
TDefineArray::~TDefineArray() { std::free(Data); }

// With nothing attached: no joystick, no cursor, quit ignored, frame 0.
const KScriptHost NoScriptHost = {
    [](int32_t, int32_t) {}, [] { return int32_t{0}; }, [] { return int32_t{0}; }, [] {},
    [] { return int32_t{0}; }, [](int32_t, int32_t) { return 0.0f; }, [](int32_t) { return 0u; },
    [](int32_t) { return -1.0f; }, [] { return false; }, [] { return int32_t{0}; },
};
// ScriptHooks starts as a copy of the do-nothing host, so replacing hooks in it leaves
// NoScriptHost itself unchanged.
KScriptHost ScriptHooks = NoScriptHost;

}  // namespace kx
