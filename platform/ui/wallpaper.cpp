// The desktop wallpaper by desktop: settings tools run as child processes,
// and the X root window's background for a bare server.
#include "platform/ui/wallpaper.h"

#include <xcb/xcb.h>

#include <QImage>
#include <QPainter>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/base/process.h"
#include "platform/base/sysutils.h"
#include "platform/registry/registry.h"

namespace {

std::function<bool(const std::vector<std::string>&)> g_Hook;

bool Run(const std::vector<std::string>& Args, std::string* Output = nullptr) {
  if (g_Hook) return g_Hook(Args);
  return GtRunProgram(Args, Output);
}

std::string Lower(std::string S) {
  std::transform(S.begin(), S.end(), S.begin(), [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  return S;
}

// GNOME, Budgie, Cinnamon and MATE keep the picture in GSettings.
bool ApplyGSettings(const std::string& Schema, bool UsesUri, const std::string& Path, TWallpaperPlacement Placement) {
  if (Path.empty()) return Run({"gsettings", "set", Schema, "picture-options", "none"});
  static const char* const Options[] = {"centered", "wallpaper", "stretched"};
  bool Ok = Run({"gsettings", "set", Schema, "picture-options", Options[Placement]});
  if (UsesUri) {
    const std::string Uri = QUrl::fromLocalFile(QString::fromStdString(Path)).toString(QUrl::FullyEncoded).toStdString();
    Ok = Run({"gsettings", "set", Schema, "picture-uri", Uri}) && Ok;
    // Newer GNOME shows this one under the dark style; older ones lack the key.
    if (Schema == "org.gnome.desktop.background") Run({"gsettings", "set", Schema, "picture-uri-dark", Uri});
  } else {
    Ok = Run({"gsettings", "set", Schema, "picture-filename", Path}) && Ok;
  }
  return Ok;
}

// KDE Plasma: a script for the shell sets every desktop's picture and fill mode.
bool ApplyPlasma(const std::string& Path, TWallpaperPlacement Placement) {
  static const char* const FillModes[] = {"6", "3", "0"};  // padded (centred), tiled, stretched
  std::string Quoted;
  for (char C : Path.empty() ? std::string() : "file://" + Path) {
    if (C == '\\' || C == '"') Quoted += '\\';
    Quoted += C;
  }
  const std::string Script =
      "var ds = desktops(); for (var i = 0; i < ds.length; i++) { var d = ds[i]; "
      "d.wallpaperPlugin = \"org.kde.image\"; d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"]; "
      "d.writeConfig(\"Image\", \"" + Quoted + "\"); d.writeConfig(\"FillMode\", " + FillModes[Placement] + "); }";
  return Run({"dbus-send", "--session", "--type=method_call", "--dest=org.kde.plasmashell", "/PlasmaShell",
              "org.kde.PlasmaShell.evaluateScript", "string:" + Script});
}

// XFCE keeps a picture and a style per monitor and workspace.
bool ApplyXfce(const std::string& Path, TWallpaperPlacement Placement) {
  static const char* const Styles[] = {"1", "2", "3"};  // centred, tiled, stretched
  std::string List;
  if (!Run({"xfconf-query", "-c", "xfce4-desktop", "-l"}, &List)) return false;
  std::vector<std::string> Images;
  size_t At = 0;
  while (At < List.size()) {
    size_t End = List.find('\n', At);
    if (End == std::string::npos) End = List.size();
    const std::string P = List.substr(At, End - At);
    if (P.size() > 11 && P.compare(P.size() - 11, 11, "/last-image") == 0) Images.push_back(P);
    At = End + 1;
  }
  if (Images.empty()) Images.push_back("/backdrop/screen0/monitor0/workspace0/last-image");
  bool Ok = true;
  for (const std::string& P : Images) {
    const std::string Style = P.substr(0, P.size() - 10) + "image-style";
    if (!Path.empty())
      Ok = Run({"xfconf-query", "-c", "xfce4-desktop", "-p", P, "-n", "-t", "string", "-s", Path}) && Ok;
    Ok = Run({"xfconf-query", "-c", "xfce4-desktop", "-p", Style, "-n", "-t", "int", "-s",
              Path.empty() ? "0" : Styles[Placement]}) && Ok;
  }
  return Ok;
}

xcb_atom_t Atom(xcb_connection_t* C, const char* Name) {
  xcb_intern_atom_reply_t* R =
      xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, static_cast<uint16_t>(std::strlen(Name)), Name), nullptr);
  const xcb_atom_t A = R ? R->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(R);
  return A;
}

xcb_pixmap_t PixmapProperty(xcb_connection_t* C, xcb_window_t Root, xcb_atom_t Property) {
  xcb_get_property_reply_t* R =
      xcb_get_property_reply(C, xcb_get_property(C, 0, Root, Property, XCB_ATOM_PIXMAP, 0, 1), nullptr);
  xcb_pixmap_t P = XCB_NONE;
  if (R && R->type == XCB_ATOM_PIXMAP && R->format == 32 && xcb_get_property_value_length(R) == 4)
    std::memcpy(&P, xcb_get_property_value(R), 4);
  std::free(R);
  return P;
}

// The root window's background, as root-window setters leave it: a
// screen-sized pixmap kept after we disconnect, named by _XROOTPMAP_ID and
// ESETROOT_PMAP_ID so that the next setter can free it.
bool ApplyRootWindow(const std::string& Path, TWallpaperPlacement Placement) {
  QImage Picture;
  if (!Path.empty() && !Picture.load(QString::fromStdString(Path))) return false;
  int ScreenNumber = 0;
  xcb_connection_t* C = xcb_connect(nullptr, &ScreenNumber);
  if (xcb_connection_has_error(C)) {
    xcb_disconnect(C);
    return false;
  }
  xcb_screen_iterator_t It = xcb_setup_roots_iterator(xcb_get_setup(C));
  for (int I = 0; I < ScreenNumber && It.rem; ++I) xcb_screen_next(&It);
  xcb_screen_t* S = It.data;
  const xcb_setup_t* Setup = xcb_get_setup(C);
  // Pixels go over as 32-bit words in the server's byte order: true colour only.
  if (!S || (S->root_depth != 24 && S->root_depth != 32) || Setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
    xcb_disconnect(C);
    return false;
  }
  const xcb_window_t Root = S->root;
  const xcb_atom_t RootPmap = Atom(C, "_XROOTPMAP_ID"), ESetRoot = Atom(C, "ESETROOT_PMAP_ID");
  // The pixmap an earlier setter left behind is freed only when both names agree on it.
  const xcb_pixmap_t Old = PixmapProperty(C, Root, ESetRoot);
  if (Old != XCB_NONE && Old == PixmapProperty(C, Root, RootPmap)) xcb_kill_client(C, Old);

  if (Path.empty()) {
    const uint32_t Black = S->black_pixel;
    xcb_change_window_attributes(C, Root, XCB_CW_BACK_PIXEL, &Black);
    xcb_delete_property(C, Root, RootPmap);
    xcb_delete_property(C, Root, ESetRoot);
    xcb_clear_area(C, 0, Root, 0, 0, 0, 0);
    // A round trip, as when setting: a flush alone leaves the server free to
    // answer another client's look at the root before it has read ours.
    std::free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));
    xcb_disconnect(C);
    return true;
  }
  const int W = S->width_in_pixels, H = S->height_in_pixels;
  QImage Screen(W, H, QImage::Format_RGB32);
  Screen.fill(Qt::black);
  {
    QPainter P(&Screen);
    P.setRenderHint(QPainter::SmoothPixmapTransform);
    if (Placement == wpStretch)
      P.drawImage(QRect(0, 0, W, H), Picture);
    else if (Placement == wpTile)
      P.fillRect(Screen.rect(), QBrush(Picture));
    else
      P.drawImage((W - Picture.width()) / 2, (H - Picture.height()) / 2, Picture);
  }
  const xcb_pixmap_t Pixmap = xcb_generate_id(C);
  xcb_create_pixmap(C, S->root_depth, Pixmap, Root, static_cast<uint16_t>(W), static_cast<uint16_t>(H));
  const xcb_gcontext_t GC = xcb_generate_id(C);
  xcb_create_gc(C, GC, Pixmap, 0, nullptr);
  // In strips that fit one request.
  const uint32_t MaxBytes = xcb_get_maximum_request_length(C) * 4 - 64;
  const int Rows = std::max<int>(1, static_cast<int>(MaxBytes / (uint32_t(W) * 4)));
  for (int Y = 0; Y < H; Y += Rows) {
    const int N = std::min(Rows, H - Y);
    xcb_put_image(C, XCB_IMAGE_FORMAT_Z_PIXMAP, Pixmap, GC, static_cast<uint16_t>(W), static_cast<uint16_t>(N), 0,
                  static_cast<int16_t>(Y), 0, S->root_depth, static_cast<uint32_t>(W) * 4 * N, Screen.constScanLine(Y));
  }
  xcb_free_gc(C, GC);
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, Root, RootPmap, XCB_ATOM_PIXMAP, 32, 1, &Pixmap);
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, Root, ESetRoot, XCB_ATOM_PIXMAP, 32, 1, &Pixmap);
  xcb_change_window_attributes(C, Root, XCB_CW_BACK_PIXMAP, &Pixmap);
  xcb_clear_area(C, 0, Root, 0, 0, 0, 0);
  xcb_set_close_down_mode(C, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
  // A round trip, so that everything has reached the server before we go.
  std::free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));
  xcb_disconnect(C);
  return true;
}

}  // namespace

void GtSetWallpaperCommandHook(const std::function<bool(const std::vector<std::string>& Args)>& Hook) {
  g_Hook = Hook;
}

bool GtApplyWallpaper(const WideString& Path, TWallpaperPlacement Placement) {
  const std::string File = WideToUtf8(Path);
  const char* Env = std::getenv("XDG_CURRENT_DESKTOP");
  const std::string Desktop = Lower(Env ? Env : "");
  auto Is = [&](const char* Name) { return Desktop.find(Name) != std::string::npos; };
  if (Is("cinnamon")) return ApplyGSettings("org.cinnamon.desktop.background", true, File, Placement);
  if (Is("mate")) return ApplyGSettings("org.mate.background", false, File, Placement);
  if (Is("kde")) return ApplyPlasma(File, Placement);
  if (Is("xfce")) return ApplyXfce(File, Placement);
  if (Is("gnome") || Is("budgie") || Is("unity"))
    return ApplyGSettings("org.gnome.desktop.background", true, File, Placement);
  return ApplyRootWindow(File, Placement);
}

bool GtApplyDesktopWallpaper() {
  WideString Path;
  TWallpaperPlacement Placement = wpCenter;
  try {
    TRegistry R;
    if (!R.OpenKeyReadOnly(u"Control Panel\\Desktop")) return false;
    Path = R.ReadString(u"Wallpaper");
    if (R.ReadString(u"WallpaperStyle") == u"2")
      Placement = wpStretch;
    else if (R.ReadString(u"TileWallpaper") == u"1")
      Placement = wpTile;
  } catch (const Exception&) {
    return false;  // a value of another type: nothing sensible to show
  }
  return GtApplyWallpaper(Path, Placement);
}
