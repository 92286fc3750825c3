// The reasons the codecs give for a picture cut or damaged part way:
//   cut|damaged  after row N of H | after the last row | in pass P of N |
//                in scan N | , N of H rows decoded
// followed by ", from the bottom", ", without its palette",
// ", in its palette: N of 256 colours" (a palette cut short) or ": " and a
// decoder's message. Each piece has its own row in the interface texts.
#include "app/main/incompletenote.h"

#include <regex>
#include <string>

#include "app/main/uitexts.h"
#include "platform/base/sysutils.h"

namespace {

WideString NoteOutOf(const std::string& N, const std::string& Of) {
  return Utf8ToWide(N) + u" " + SetString("IncOf") + u" " + Utf8ToWide(Of);
}

}  // namespace

WideString IncompleteNoteText(const WideString& Note) {
  static const WideString Prefix = u"incomplete picture: ";
  if (Note.compare(0, Prefix.size(), Prefix) != 0) return Note;
  const std::string Reason = WideToUtf8(Note.substr(Prefix.size()));
  static const std::regex Head(
      "^(cut|damaged)(?:( after the last row)| after row (\\d+) of (\\d+)| in pass (\\d+) of (\\d+)| in scan (\\d+)|"
      ", (\\d+) of (\\d+) rows decoded)");
  std::smatch M;
  if (!std::regex_search(Reason, M, Head)) return SetStringF1("IncNote", Utf8ToWide(Reason));
  WideString Text = SetString(M[1] == "cut" ? "IncCut" : "IncDamaged");
  if (M[2].matched) Text += u" " + SetString("IncAfterLastRow");
  else if (M[3].matched) Text += u" " + SetStringF1("IncAfterRow", NoteOutOf(M[3], M[4]));
  else if (M[5].matched) Text += u" " + SetStringF1("IncInPass", NoteOutOf(M[5], M[6]));
  else if (M[7].matched) Text += u" " + SetStringF1("IncInScan", Utf8ToWide(M[7]));
  else Text += u", " + SetStringF1("IncRowsDecoded", NoteOutOf(M[8], M[9]));
  static const std::pair<std::string, const char*> Tails[] = {{", from the bottom", "IncFromBottom"},
                                                               {", without its palette", "IncNoPalette"}};
  // A palette that arrived in part: how many of its colours did.
  static const std::regex InPalette("^, in its palette: (\\d+) of (\\d+) colours");
  std::string Rest = M.suffix();
  for (bool More = true; More;) {
    More = false;
    for (const auto& [Piece, Key] : Tails)
      if (Rest.rfind(Piece, 0) == 0) {
        Text += u", " + SetString(Key);
        Rest.erase(0, Piece.size());
        More = true;
      }
    std::smatch P;
    if (std::regex_search(Rest, P, InPalette)) {
      Text += u", " + SetStringF1("IncInPalette", NoteOutOf(P[1], P[2]));
      Rest = P.suffix();
      More = true;
    }
  }
  return SetStringF1("IncNote", Text + Utf8ToWide(Rest));
}
