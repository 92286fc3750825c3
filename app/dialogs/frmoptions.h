// The options dialog: the program's settings on seven pages (two of them
// reached only from the slideshow and album dialog, one never shown) and the
// picture types the program opens from the file manager. It only shows what
// the main window loads into it and reports OK or Cancel; the associations
// are written by ReWriteExtensions after OK.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ui/windows/forms.h"

class TPageControl;
class TTabSheet;
class TGroupBox;
class TTrackBar;
class TUpDown;
class TEdit;
class TLabel;
class TButton;
class TCheckBox;
class TRadioButton;
class TComboBox;
class TPanel;
class TStaticText;
class TFcPanel;
class TZiduzUvView;
class TZiduzUvMView;

// One extension box: its name (the extension), caption, file-type
// identifier, MIME type, and the visible box it follows ("" for a visible box).
struct TExtensionInfo {
  const char16_t* Name;
  const char16_t* Caption;
  const char16_t* Identifier;
  const char16_t* MimeType;
  const char16_t* Leader;
};
// The 58 boxes in their list order.
extern const std::vector<TExtensionInfo> ExtensionTable;
const TExtensionInfo* FindExtension(const WideString& Name);
// Types the program cannot read: their boxes stay disabled and unchecked.
bool ExtensionUnreadable(const TExtensionInfo& E);

class TfrmOptions : public TForm {
 public:
  explicit TfrmOptions(TComponent* AOwner);

  TPageControl* PageControls = nullptr;
  TTabSheet *JPEG_Settings = nullptr, *Th = nullptr, *HTML = nullptr, *Extensions = nullptr, *SMTP = nullptr,
            *Others1 = nullptr, *FS = nullptr;
  TGroupBox *GrJPEG = nullptr, *GrTh = nullptr, *GrHTML = nullptr, *GrExtensions = nullptr, *GrSMTP = nullptr,
            *Gr_Main = nullptr, *GrFS1 = nullptr;
  // JPEG and JPEG 2000.
  TTrackBar *TB13 = nullptr, *TB1 = nullptr;
  TEdit *E22 = nullptr, *E15 = nullptr;
  TLabel *L23 = nullptr, *L66 = nullptr, *L65 = nullptr;
  // Thumbnails.
  TFcPanel *colBackgr = nullptr, *colCell = nullptr, *colSelected = nullptr, *colFileBackgr = nullptr,
           *colRow = nullptr, *colFN = nullptr;
  TEdit* E1 = nullptr;
  TUpDown* E1UD = nullptr;
  TCheckBox *CB_showrow1 = nullptr, *CB_showrow2 = nullptr;
  TLabel *L4 = nullptr, *L5 = nullptr, *L6 = nullptr, *L7 = nullptr, *L8 = nullptr, *L9 = nullptr, *L10 = nullptr;
  TZiduzUvMView* ThExample = nullptr;
  // HTML album.
  TEdit *EColumns = nullptr, *ERows = nullptr, *ThSize = nullptr, *ImSize = nullptr;
  TUpDown *EColumnsUD = nullptr, *ERowsUD = nullptr, *ThSizeUD = nullptr, *ImSizeUD = nullptr;
  TCheckBox* CBResize = nullptr;
  TFcPanel *colBackgr2 = nullptr, *colCell2 = nullptr, *colFileBackgr2 = nullptr, *colHeadline = nullptr,
           *colFN2 = nullptr;
  TLabel *LIsize = nullptr, *LTSize = nullptr, *LColumns = nullptr, *LRows = nullptr, *LHeadline = nullptr,
         *L42 = nullptr, *L52 = nullptr, *L72 = nullptr, *L102 = nullptr, *LAlbName = nullptr;
  TZiduzUvMView* HTMLExample = nullptr;
  // Mail (never shown; its texts pass through unchanged).
  TEdit *E4 = nullptr, *E5 = nullptr, *E6 = nullptr, *E7 = nullptr;
  TLabel *L_SMTP = nullptr, *L_UserID = nullptr, *L_From = nullptr, *L_Address = nullptr;
  // Others.
  TComboBox *CB_Zoom = nullptr, *CB_DefaultZoom = nullptr, *CB_OpenAfter = nullptr;
  TCheckBox *CB_Sound = nullptr, *CB_ConfirmDel = nullptr, *CB_JumpToNext = nullptr, *CB_OneInstance = nullptr;
  TLabel *L1 = nullptr, *L11 = nullptr, *L3 = nullptr;
  TButton* btnClear = nullptr;
  // Full screen.
  TComboBox* CB_effects = nullptr;
  TEdit* E2 = nullptr;
  TUpDown* E2UD = nullptr;
  TCheckBox *CB_Randomize = nullptr, *CB_showinfo = nullptr;
  TRadioButton *RB_LT = nullptr, *RB_RT = nullptr, *RB_LB = nullptr, *RB_RB = nullptr;
  TFcPanel *colTxtFs = nullptr, *colBackgrFS = nullptr;
  TPanel* P_FS = nullptr;
  TZiduzUvView* FXExample = nullptr;
  TStaticText* Text = nullptr;
  TButton *btnPlay = nullptr, *btnStop = nullptr;
  TLabel *L_Delay = nullptr, *L_TextColor = nullptr, *L_BackgrCol = nullptr, *L_alignment = nullptr,
         *L_Test = nullptr;
  // Beneath the pages.
  TButton *btnOK = nullptr, *btnCancel = nullptr, *btnSelectAll = nullptr;
  TLabel* Label1 = nullptr;
  // The extension boxes in list order.
  std::vector<TCheckBox*> ExtensionBoxes;

  // The select-all texts, the bulk flag, the form's help context.
  WideString SelectAllText, UnSelectAllText;
  bool Bulk = false;
  Integer HelpContextValue = 16;
  // Where the desktop entry template and the MIME package are read from
  // (the folder "desktop" beside the program).
  WideString DesktopTemplateDir;

  void FormShow(TObject* Sender);
  void PageControlsChange(TObject* Sender);
  void DrawTExample();
  void LoadImage();
  void CheckPlayButtons();
  void CBResizeClick(TObject* Sender);
  void btnPlayClick(TObject* Sender);
  void btnOKClick(TObject* Sender);
  void E22Change(TObject* Sender);
  void E15Change(TObject* Sender);
  void EditCheck(TEdit* Edit);

  // Associations.
  TCheckBox* ExtensionBox(const WideString& Name) const;
  void ReflectExtensions();
  void SetButton();
  void btnSelectAllClick(TObject* Sender);
  void BMPClick(TObject* Sender);
  void ReWriteExtensions();

 private:
  void BuildPages();
  void BuildExtensions();
  // The states the boxes had when they were reflected: only boxes the user
  // changed since are written.
  std::map<TCheckBox*, bool> FReflected;
};
