// The document's IPTC text: its 19 fields read from and written into the
// IPTC records of the picture's parameters. Texts are UTF-8; bytes that are
// not valid UTF-8 are read as Windows-1252, as older writers stored them.
// Records the user did not change keep their bytes.
#include <algorithm>

#include "app/main/frmchild.h"
#include "imaging/core/meta/ieiptc.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/strutils.h"

namespace {

// The dataset of each field, in the order the window keeps them, and the
// longest data IIM allows for it (bytes).
constexpr Integer FieldDataSet[19] = {5, 10, 15, 20, 90, 95, 101, 103, 25, 105, 120, 85, 80, 110, 122, 115, 116, 55, 40};
constexpr Integer KeywordsField = 8;
constexpr Integer WriteOrder[19] = {105, 122, 110, 116, 55, 40, 120, 80, 85, 115, 5, 10, 15, 20, 25, 90, 95, 101, 103};

size_t MaxBytes(Integer DataSet) {
  switch (DataSet) {
    case 10: return 1;
    case 15: return 3;
    case 55: return 8;
    case 5: case 25: case 101: return 64;
    case 116: return 128;
    case 40: case 105: return 256;
    case 120: return 2000;
    default: return 32;
  }
}

Integer FieldOf(Integer DataSet) {
  for (Integer I = 0; I < 19; ++I)
    if (FieldDataSet[I] == DataSet) return I;
  return -1;
}

const std::string Utf8Marker = "\x1B%G";

bool HasUtf8Marker(const TIEIPTCInfoList& L) {
  const Integer I = L.IndexOf(1, 90);
  if (I < 0) return false;
  const std::vector<Byte>& D = L.GetData(I);
  return std::string(D.begin(), D.end()) == Utf8Marker;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(const std::vector<Byte>& D) {
  size_t I = 0;
  while (I < D.size()) {
    const Byte B = D[I];
    size_t N = 0;
    uint32_t Min = 0, C = 0;
    if (B < 0x80) {
      ++I;
      continue;
    } else if ((B & 0xE0) == 0xC0) {
      N = 1, Min = 0x80, C = B & 0x1F;
    } else if ((B & 0xF0) == 0xE0) {
      N = 2, Min = 0x800, C = B & 0x0F;
    } else if ((B & 0xF8) == 0xF0) {
      N = 3, Min = 0x10000, C = B & 0x07;
    } else {
      return false;
    }
    for (size_t K = 1; K <= N; ++K) {
      if (I + K >= D.size() || (D[I + K] & 0xC0) != 0x80) return false;
      C = (C << 6) | (D[I + K] & 0x3F);
    }
    if (C < Min || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) return false;
    I += N + 1;
  }
  return true;
}

WideString Decode(const std::vector<Byte>& D) {
  const std::string S(D.begin(), D.end());
  return IsValidUtf8(D) ? Utf8ToWide(S) : AnsiToWide(S, 1252);
}

// Blanks and control characters at both ends removed.
WideString Trimmed(const WideString& S) {
  size_t A = 0, B = S.size();
  while (A < B && S[A] <= u' ') ++A;
  while (B > A && S[B - 1] <= u' ') --B;
  return S.substr(A, B - A);
}

// UTF-8 bytes cut to Max without splitting a character.
std::string Limited(const WideString& S, size_t Max) {
  std::string U = WideToUtf8(S);
  if (U.size() <= Max) return U;
  size_t N = Max;
  while (N > 0 && (static_cast<Byte>(U[N]) & 0xC0) == 0x80) --N;
  return U.substr(0, N);
}

// Keyword lines: split at CR LF, LF or CR; empty ones dropped.
std::vector<WideString> KeywordLines(const WideString& Text) {
  std::vector<WideString> Lines;
  WideString Cur;
  auto Push = [&] {
    if (!Trimmed(Cur).empty()) Lines.push_back(Cur);
    Cur.clear();
  };
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == u'\r') {
      Push();
      if (I + 1 < Text.size() && Text[I + 1] == u'\n') ++I;
    } else if (Text[I] == u'\n') {
      Push();
    } else {
      Cur += Text[I];
    }
  }
  Push();
  return Lines;
}

void DeleteAll(TIEIPTCInfoList& L, Integer DataSet, Integer From = 0) {
  for (Integer I = L.GetCount() - 1; I >= From; --I)
    if (L.GetRecordNumber(I) == 2 && L.GetDataSet(I) == DataSet) L.DeleteItem(I);
}

void Put(TIEIPTCInfoList& L, Integer DataSet, const std::string& V) {
  const Integer I = L.IndexOf(2, DataSet);
  if (I < 0) {
    L.AddBufferItem(2, DataSet, V.data(), static_cast<Integer>(V.size()));
    return;
  }
  // The first record takes the text; later ones would hide it on reading.
  DeleteAll(L, DataSet, I + 1);
  L.DeleteItem(I);
  L.AddBufferItem(2, DataSet, V.data(), static_cast<Integer>(V.size()));
}

// The fields as the records give them: a later record of a dataset wins.
void ReadFields(const TIEIPTCInfoList& L, WideString (&F)[19]) {
  for (WideString& S : F) S.clear();
  std::vector<WideString> Keywords;
  for (Integer I = 0; I < L.GetCount(); ++I) {
    if (L.GetRecordNumber(I) != 2) continue;
    const Integer DS = L.GetDataSet(I);
    const WideString T = Trimmed(Decode(L.GetData(I)));
    if (DS == 25) Keywords.push_back(T);
    else if (Integer Field = FieldOf(DS); Field >= 0) F[Field] = T;
  }
  WideString K;
  for (size_t I = 0; I < Keywords.size(); ++I) K += (I ? u"\r\n" : u"") + Keywords[I];
  F[KeywordsField] = Trimmed(K);
}

}  // namespace

AnsiString TfrmChild::UTF8(const WideString& Text) { return WideToUtf8(Text); }

void TfrmChild::GetIPTC() { ReadFields(IE1->GetIO()->Params().IPTC_LIST, IPTC); }

void TfrmChild::SetIPTC() {
  TIEIPTCInfoList& L = IE1->GetIO()->Params().IPTC_LIST;
  WideString Old[19];
  ReadFields(L, Old);
  std::vector<Integer> Edited;
  for (Integer F = 0; F < 19; ++F) {
    if (F == KeywordsField) {
      if (KeywordLines(Trimmed(IPTC[F])) != KeywordLines(Old[F])) Edited.push_back(F);
    } else if (Trimmed(IPTC[F]) != Old[F]) {
      Edited.push_back(F);
    }
  }
  if (Edited.empty()) return;
  for (Integer DS : WriteOrder) {
    const Integer F = FieldOf(DS);
    if (std::find(Edited.begin(), Edited.end(), F) == Edited.end()) continue;
    if (DS == 25) {
      DeleteAll(L, 25);
      for (const WideString& Line : KeywordLines(Trimmed(IPTC[F]))) {
        const std::string V = Limited(Line, MaxBytes(25));
        L.AddBufferItem(2, 25, V.data(), static_cast<Integer>(V.size()));
      }
      continue;
    }
    const WideString T = Trimmed(IPTC[F]);
    // An empty dataset is no valid record: a cleared field removes it.
    if (T.empty()) DeleteAll(L, DS);
    else Put(L, DS, Limited(T, MaxBytes(DS)));
  }
  // The block says it is UTF-8 when every text in it is: then readers that
  // follow the character set record read it right. A text kept in another
  // character set leaves the block unmarked, so that it still reads as before.
  if (!HasUtf8Marker(L)) {
    bool AllUtf8 = true;
    for (Integer I = 0; I < L.GetCount() && AllUtf8; ++I)
      if (L.GetRecordNumber(I) == 2) AllUtf8 = IsValidUtf8(L.GetData(I));
    if (AllUtf8) {
      struct TRec {
        Integer R, DS;
        std::vector<Byte> Data;
      };
      std::vector<TRec> Recs;
      for (Integer I = 0; I < L.GetCount(); ++I)
        if (!(L.GetRecordNumber(I) == 1 && L.GetDataSet(I) == 90))
          Recs.push_back({L.GetRecordNumber(I), L.GetDataSet(I), L.GetData(I)});
      L.Clear();
      L.AddBufferItem(1, 90, Utf8Marker.data(), static_cast<Integer>(Utf8Marker.size()));
      for (const TRec& R : Recs)
        L.AddBufferItem(R.R, R.DS, R.Data.data(), static_cast<Integer>(R.Data.size()));
    }
  }
  L.UserChanged = true;
}
