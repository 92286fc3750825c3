// The image save dialog: the save-file dialog with the preview panel, an
// advanced button that opens the save-parameters dialog for the chosen
// format, and the file name's extension following the chosen type. It edits
// the saving options of one imaging component and restores them on Cancel.
#pragma once

#include <memory>

#include "browse/ieopensavedlg.h"
#include "imaging/io/ieformats.h"

class TIOParamsVals;

enum TIESaveDlgOptItem { sdShowPreview, sdShowAdvanced };
using TIESaveDlgOpt = TEnumSet<TIESaveDlgOptItem>;

class TSaveZiduzUvDialog : public TOpenZiduzUvDialog {
 public:
  explicit TSaveZiduzUvDialog(TComponent* AOwner);
  ~TSaveZiduzUvDialog() override;

  // True when the user confirmed a name. EInOutError without an attached
  // component; false at once for a multi-image component without frames.
  bool Execute() override;

  TIESaveDlgOpt ExOptions() const { return FExOptions; }
  void SetExOptions(TIESaveDlgOpt Value) { FExOptions = Value; }
  // A TZiduzUvIO, TZiduzUvMIO, TZiduzUvMView or TZiduzUvView whose saving
  // options the dialog edits; anything else (nil too) is ignored.
  TComponent* AttachedZiduzUvIO() const { return FAttached; }
  void SetAttachedZiduzUvIO(TComponent* Value);

  // The advanced button: the save-parameters dialog for the chosen format.
  void AdvancedClick();
  // Enables the advanced button for formats with options and tells an
  // attached I/O component the chosen file type.
  void UpdateAdvancedButton();
  // Gives the name in the file-name box the extension of the chosen type.
  virtual void ReplaceExtension();
  // Ticks every 100 ms while the dialog shows, running UpdateAdvancedButton.
  TTimer* Timer() const { return FTimer; }

 protected:
  void DoTypeChange() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  // The saving options the dialog protects: those of the I/O component, of
  // frame 0 of a multi-image one, or of a view's; nil without any.
  TIOParamsVals* AttachedParams() const;
  // The registry's page set and file type for the name in the dialog (its
  // extension, else DefaultExt, else the chosen pattern's); 0 and 0 when
  // no format knows it.
  void FormatOfCurrentName(TIEParamsDialogPages& Pages, TIEFileType& FileType) const;

  std::unique_ptr<TIOParamsVals> FBackup;
  TComponent* FAttached = nullptr;
  TIESaveDlgOpt FExOptions{sdShowPreview, sdShowAdvanced};
};

// The name with the extension Ext (with its dot) in place of its own: only
// the text after the last dot that follows a non-empty stem is replaced, so
// "holiday.2024.png" becomes "holiday.2024.tif"; a name without one gains Ext.
WideString IEReplaceFileExt(const WideString& Name, const WideString& Ext);
