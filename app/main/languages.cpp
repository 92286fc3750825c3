// Choosing the interface language and re-captioning the menu bar and the
// tool bar; help.
#include "app/main/languages.h"

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "app/main/frmmain.h"
#include "app/main/uitexts.h"
#include "controls/common/helprouter.h"
#include "controls/toolbar/tbitem.h"
#include "controls/toolbar/tbtoolbar.h"
#include "platform/base/fileutils.h"
#include "platform/devices/htmlhelp.h"
#include "platform/registry/registry.h"

// Maps the stored language code to a number and puts the texts of that language on the menu bar
// and the tool bar. A click in the language menu stores the code, SetSysLanguage reads it back
// into SysLanguage, ResetLanguage captions the items anew, and Readini then reads the settings
// again. Item names double as text keys, so renaming an item also changes the text it looks up.
Integer LanguageIdOf(const WideString& Value) {
  if (Value == u"de") return 7;
  if (Value == u"ru") return 25;
  return 9;
}

bool SystemLocaleIsCyrillic() {
  std::string Locale;
  for (const char* Var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* V = std::getenv(Var);
    if (V && *V) {
      Locale = V;
      // The first variable that is not empty decides alone: LC_ALL=en_US hides LANG=ru_RU.
      break;
    }
  }
  // Cuts territory, encoding and modifier: "ru_RU.UTF-8" becomes "ru". Without a separator the
  // whole value stays.
  const std::string Lang = Locale.substr(0, Locale.find_first_of("_.@"));
  for (const char* L : {"ru", "uk", "be", "bg", "sr", "mk", "kk", "ky", "tt", "mn", "uz"})
    if (Lang == L) return true;
  return false;
}

namespace {
// Compares the dynamic class itself, so an item of a derived class does not match as it would with
// dynamic_cast.
bool IsExactly(TTBCustomItem* It, const std::type_info& T) { return typeid(*It) == T; }
}  // namespace

void TfrmMain::SetSysLanguage() {
  WideString Value = u"en";
  SysLanguage = 9;
  TRegistry Reg;
  if (Reg.OpenKey(GtSettingsKey, true)) {
    try {
      Value = Reg.ReadString(u"Language");
    } catch (const Exception&) {
      Value = u"en";
    }
    Reg.CloseKey();
  }
  if (Value.empty()) Value = u"en";
  SysLanguage = LanguageIdOf(Value);
}

void TfrmMain::ResetLanguage() {
  auto Caption = [](TTBCustomItem* It) { It->SetCaption(SetString(WideToUtf8(It->Name()))); };
  TTBCustomItem* Bar = MenuToolBar->Items();
  for (Integer I = 0; I < Bar->Count(); ++I) {
    TTBCustomItem* Top = Bar->Items(I);
    if (IsExactly(Top, typeid(TTBSubmenuItem))) Caption(Top);
    for (Integer J = 0; J < Top->Count(); ++J) {
      TTBCustomItem* Second = Top->Items(J);
      if (!IsExactly(Second, typeid(TTBItem)) && !IsExactly(Second, typeid(TTBSubmenuItem))) continue;
      Caption(Second);
      // An item with a tag gets its own caption, but the items below it keep theirs.
      if (Second->Tag() != 0) continue;
      const bool Zoom = Second->Name() == u"mnuZoom";
      for (Integer K = 0; K < Second->Count(); ++K) {
        TTBCustomItem* Third = Second->Items(K);
        if (!IsExactly(Third, typeid(TTBItem))) continue;
        if (Zoom && Third->Tag() != 0) continue;
        Caption(Third);
      }
    }
  }
  TTBCustomItem* Tools = TBToolbar1->Items();
  for (Integer I = 0; I < Tools->Count(); ++I) {
    TTBCustomItem* B = Tools->Items(I);
    if (!IsExactly(B, typeid(TTBItem))) continue;
    WideString Text;
    if (B->Name() == u"btn90clock" || B->Name() == u"btn90anticlock") Text += SetString("mnuRotate2") + u" ";
    // Swaps the three-letter prefix for "mnu", so "btn90clock" looks up "mnu90clock". The minimum
    // keeps substr from throwing on a shorter name.
    Text += SetString("mnu" + WideToUtf8(B->Name().substr(std::min<size_t>(3, B->Name().size()))));
    Text.erase(std::remove(Text.begin(), Text.end(), u'&'), Text.end());
    B->SetHint(Text + u"|");
  }
  Item("mnuRedEye")->SetHint(u"|" + SetString("mnuRedEyeHint"));
  Item("mnuBalance")->SetHint(u"|" + SetString("mnuBalanceHint"));
  Application->SetHelpFile(ExtractFilePath(Application->ExeName()) + u"Gimro-Tal.chm");
}

void TfrmMain::EnglishClick(TObject* Sender) {
  auto* It = dynamic_cast<TTBCustomItem*>(Sender);
  {
    TRegistry Reg;
    if (It && Reg.OpenKey(GtSettingsKey, true)) {
      const intptr_t Tag = It->Tag();
      // Any other tag gives null: nothing is stored, and the steps below apply the choice already
      // in the registry.
      const char16_t* Value = Tag == 0 ? u"en" : Tag == 5 ? u"de" : Tag == 6 ? u"ru" : nullptr;
      try {
        if (Value) Reg.WriteString(u"Language", Value);
      } catch (const Exception& E) {
        // Not stored: the interface keeps the language it has.
        ReportSettingsWriteFailure(E.what(), rwNow);
      }
      // Takes the language from the registry, not from the tag, so after a failed write the
      // captions match what is stored.
      SetSysLanguage();
      ResetLanguage();
      Reg.CloseKey();
    }
  }
  Readini();
}

void TfrmMain::mnuLanguagePopup(TTBCustomItem*, bool) {
  Item("Russian")->SetVisible(SystemLocaleIsCyrillic());
  TTBCustomItem* Menu = Item("mnuLanguage");
  // Clears every mark first, so that only the current language ends up checked.
  for (Integer I = 0; I < Menu->Count(); ++I) Menu->Items(I)->SetChecked(false);
  if (SysLanguage == 9) Item("English")->SetChecked(true);
  if (SysLanguage == 7) Item("German")->SetChecked(true);
  if (SysLanguage == 25) Item("Russian")->SetChecked(true);
}

void TfrmMain::mnuContentClick(TObject*) {
  // The callback is tested before the call because calling an empty std::function throws.
  if (OpenOrFullScreenVisible && OpenOrFullScreenVisible()) return;
  Application->HelpCommand(HELP_FINDER, 0);
}
