// The file operation component. It lives apart from the dialogs so that a
// program that copies without windows does not link them.
#include "browse/shell/nsdialogs.h"

#include "platform/shell/shellapi.h"

TNsFileOperation::TNsFileOperation(TComponent* AOwner)
    : TNsBaseComponent(AOwner), FSourceFiles(std::make_unique<TStringList>()) {
  SetEnabledValue(true);
}

TNsFileOperation::~TNsFileOperation() = default;

void TNsFileOperation::SetSourceFiles(TStrings* Value) {
  FSourceFiles->Clear();
  if (Value) FSourceFiles->AddStrings(Value);
}

Word TNsFileOperation::FlagsOf(TNsShowOptions Options) {
  static const Word kFlags[] = {FOF_ALLOWUNDO,   FOF_FILESONLY,         FOF_NOCONFIRMATION, FOF_NOCONFIRMMKDIR,
                                FOF_NOERRORUI,   FOF_RENAMEONCOLLISION, FOF_SILENT,         FOF_SIMPLEPROGRESS};
  Word f = 0;
  for (int i = 0; i < 8; ++i)
    if (Options & NsOption(TNsShowOption(i))) f |= kFlags[i];
  return f;
}

bool TNsFileOperation::Execute() {
  static const UINT kFunc[] = {FO_COPY, FO_DELETE, FO_MOVE, FO_RENAME};
  // The sources travel as given: a path list would sort them and take two
  // names that differ only in letter case for one.
  WideString from;
  for (Integer i = 0; i < FSourceFiles->Count(); ++i) from += FSourceFiles->Strings(i) + WideString(1, 0);
  from += WideString(1, 0);
  WideString to = Destination + WideString(2, 0);
  SHFILEOPSTRUCTW op;
  op.wFunc = kFunc[Operation];
  op.pFrom = from.c_str();
  op.pTo = to.c_str();
  op.fFlags = FlagsOf(Options);
  op.lpszProgressTitle = Title.c_str();
  FResult = SHFileOperationW(&op);
  FAborted = op.fAnyOperationsAborted;
  return FResult == 0 && !FAborted;
}
