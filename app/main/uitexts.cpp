// The lookup runs over the rows on every call, English first, then the
// current language's own rows: nothing is cached, so a language change shows
// in every text fetched afterwards.
#include "app/main/uitexts.h"

#include "app/main/uitexts_rows.h"
#include "imaging/core/messages/iemessages.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/windows/winuser.h"

TSysLanguage SysLanguage;

TSysLanguage& TSysLanguage::operator=(Integer Value) {
  FValue = Value;
  IESetMessageLocale(static_cast<Word>(Value == 7 || Value == 25 ? Value : 9));
  // The toolkit's own buttons and dialogs speak the same language.
  GtSetToolkitLanguage(Value == 7 ? "de" : Value == 25 ? "ru" : "");
  return *this;
}

WideString SetString(const std::string& Key) {
  const std::string K = Key.size() > 255 ? Key.substr(0, 255) : Key;
  WideString Text;
  for (const TUITextRow& R : UITextRowsEnglish) {
    if (K != R.Key) continue;
    Text = R.English ? WideString(R.English) : IEGetMessage(static_cast<Byte>(R.MsgIndex), msSystem);
  }
  const TUITextPair* Rows = SysLanguage == 7 ? UITextRowsGerman : SysLanguage == 25 ? UITextRowsRussian : nullptr;
  if (Rows)
    for (int I = 0; I < UITextTranslatedCount; ++I)
      if (K == Rows[I].Key) Text = Rows[I].Text;
  return Text;
}

WideString ReplaceF1(const WideString& Text, const WideString& Value) {
  WideString Out;
  size_t I = 0;
  while (I < Text.size()) {
    if (I + 3 <= Text.size() && Text[I] == u'%' && (Text[I + 1] == u'f' || Text[I + 1] == u'F') && Text[I + 2] == u'1') {
      Out += Value;
      I += 3;
    } else {
      Out += Text[I++];
    }
  }
  return Out;
}

WideString SetStringF1(const std::string& Key, const WideString& F1) { return ReplaceF1(SetString(Key), F1); }

Integer ShowMessageF1(const std::string& Key, const WideString& F1, Cardinal Type) {
  return MessageBox(nullptr, SetStringF1(Key, F1), u"Gimro-Tal", Type);
}
