// Declarations of the file classes.
#include "files/kfiles.h"

namespace kx {

// Each entry pairs a TKFile field with its property kind; Encoding is stored as a byte, and OnRead
// and OnWrite hold the component lists that file actions run.
static constexpr KPropDecl kFileProps[] = {
    KX_PROP(TKFile, FileName, pkString),
    KX_PROP(TKFile, FileNameFloatRef, pkPropertyRef),
    KX_PROP(TKFile, FileEmbedded, pkBinary),
    KX_PROP(TKFile, Encoding, pkByte),
    KX_PROP(TKFile, OnRead, pkComponentList),
    KX_PROP(TKFile, OnWrite, pkComponentList),
};

// File may only refer to a component of class TKFile.
static constexpr KPropDecl kFileActionProps[] = {
    KX_PROP(TFileAction, File, pkComponentRef).RefClass("TKFile"),
    KX_PROP(TFileAction, Action, pkByte),
};

static constexpr KPropDecl kFileMoveDataProps[] = {
    KX_PROP(TFileMoveData, Property, pkPropertyRef),
};

// TKFile is a component, while the two file commands derive from TCommand.
KX_DEFINE_CLASS(TKFile, TKComponent, kFileProps);
KX_DEFINE_CLASS(TFileAction, TCommand, kFileActionProps);
KX_DEFINE_CLASS(TFileMoveData, TCommand, kFileMoveDataProps);

// Each Decl registered here comes from a KX_DEFINE_CLASS line above.
void RegisterFileClasses() {
  RegisterClass(&TKFile::Decl);
  RegisterClass(&TFileAction::Decl);
  RegisterClass(&TFileMoveData::Decl);
}

}  // namespace kx
