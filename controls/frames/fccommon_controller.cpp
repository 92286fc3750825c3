// The frame controller that shares one look among many controls, the inert
// settings-store component, the shared blink timer and the colour-name tables.
#include <algorithm>
#include <typeindex>
#include <unordered_map>

#include "controls/frames/fccommon.h"

namespace {

// Holds one property table per control class. The function-local static is built on first use, so
// RegisterFcFramedProperties also works from another file's static initialiser, whatever order
// those run in.
std::unordered_map<std::type_index, TFcFramedProperties>& FramedTables() {
  static std::unordered_map<std::type_index, TFcFramedProperties> m;
  return m;
}

}  // namespace

// A second registration for the same class replaces the first table as a whole; the two are not
// merged. UpdateFramedControl looks the table up afresh on each call, so attached controls use the
// new one from their next update on.
void RegisterFcFramedProperties(const std::type_info& Class, TFcFramedProperties Properties) {
  FramedTables()[std::type_index(Class)] = std::move(Properties);
}

TFcFrameController::TFcFrameController(TComponent* AOwner) : TComponent(AOwner) {}

TFcFrameController::~TFcFrameController() = default;

// Brings one control up to date by one of two routes. A control that implements
// IFrameSettingsListener is told that something changed and has to fetch the values itself; for
// others the setters registered for their class are called by name. A control with neither is left
// alone without an error.
void TFcFrameController::UpdateFramedControl(TControl* Control, TFcFrameControllerProperty Property) {
  if (!Control) return;
  auto& tables = FramedTables();
  // typeid of the dereferenced pointer gives the run-time class, and the lookup wants exactly that
  // class. A class derived from a registered one finds no table here and needs its own
  // registration.
  auto it = tables.find(std::type_index(typeid(*Control)));
  const TFcFramedProperties* props = it == tables.end() ? nullptr : &it->second;
  const TFcFrameControllerNotifications n =
      props && props->Notifications ? props->Notifications(Control) : fcnAll;
  // Tested ahead of the table, so a listener whose class is also registered gets this one call and
  // none of its setters run.
  if (auto* listener = dynamic_cast<IFrameSettingsListener*>(Control)) {
    listener->FrameSettingsChanged();
    return;
  }
  if (!props) return;
  // Sends one value if the control's mask lets it through. A missing name or an empty
  // std::function is passed over silently, so a class may register just the properties it has, but
  // a misspelt name also shows up as nothing more than an unchanged control. Values of every type
  // travel as int64_t and the setter has to convert them back.
  auto set = [&](TFcFrameControllerProperty P, const char* Name, int64_t Value) {
    if (!HasNotification(n, P)) return;
    auto s = props->Setters.find(Name);
    if (s != props->Setters.end() && s->second) s->second(Control, Value);
  };
  auto one = [&](TFcFrameControllerProperty P) {
    switch (P) {
      case fcpColor: set(P, "Color", FColor); break;
      case fcpFocusColor: set(P, "FocusColor", FFocusColor); break;
      case fcpDisabledColor: set(P, "DisabledColor", FDisabledColor); break;
      case fcpReadOnlyColor: set(P, "ReadOnlyColor", FReadOnlyColor); break;
      case fcpReadOnlyColorOnFocus: set(P, "ReadOnlyColorOnFocus", FReadOnlyColorOnFocus); break;
      case fcpParentColor: set(P, "ParentColor", FParentColor); break;
      case fcpFlatButtonColor: set(P, "FlatButtonColor", FFlatButtonColor); break;
      case fcpFlatButtons: set(P, "FlatButtons", FFlatButtons); break;
      case fcpFrameColor: set(P, "FrameColor", FFrameColor); break;
      case fcpFrameHotColor: set(P, "FrameHotColor", FFrameHotColor); break;
      case fcpFrameHotTrack: set(P, "FrameHotTrack", FFrameHotTrack); break;
      case fcpFrameHotStyle: set(P, "FrameHotStyle", FFrameHotStyle); break;
      case fcpFrameSides: set(P, "FrameSides", FFrameSides); break;
      case fcpFrameStyle: set(P, "FrameStyle", FFrameStyle); break;
      case fcpFrameVisible: set(P, "FrameVisible", FFrameVisible); break;
      case fcpFramingPreference: set(P, "FramingPreference", FFramingPreference); break;
      case fcpAll: break;
    }
  };
  if (Property != fcpAll) {
    one(Property);
    return;
  }
  // ParentColor goes first and Color follows only when it is off, because assigning a VCL
  // control's colour ends its parent-colour state. With FParentColor true, a Color sent afterwards
  // would undo the flag just set.
  one(fcpParentColor);
  if (!FParentColor) one(fcpColor);
  // A new property has to be added to this list as well as to the switch above, or full updates
  // will leave it out.
  for (TFcFrameControllerProperty p :
       {fcpDisabledColor, fcpReadOnlyColor, fcpReadOnlyColorOnFocus, fcpFocusColor, fcpFlatButtonColor,
        fcpFlatButtons, fcpFrameColor, fcpFrameHotColor, fcpFrameHotTrack, fcpFrameHotStyle, fcpFrameSides,
        fcpFrameStyle, fcpFrameVisible, fcpFramingPreference})
    one(p);
}

// Changes made while FUpdateCount is above zero are not queued but dropped here; the
// EndFrameUpdate that brings the count back to zero makes up for them with the full set.
void TFcFrameController::UpdateFramedControls(TFcFrameControllerProperty Property) {
  if (FUpdateCount > 0 || !FControls) return;
  // A control may leave the list while it is updated; walk a copy.
  const std::vector<TControl*> list = *FControls;
  for (TControl* c : list) UpdateFramedControl(c, Property);
}

// Null and already listed controls are ignored, so a control is updated once per change. A new
// control gets the full set at once, even while updates are held back, because this calls
// UpdateFramedControl directly and not the guarded UpdateFramedControls.
void TFcFrameController::AddFramedControl(TControl* Control) {
  if (!Control) return;
  if (!FControls) FControls = std::make_unique<std::vector<TControl*>>();
  if (std::find(FControls->begin(), FControls->end(), Control) != FControls->end()) return;
  FControls->push_back(Control);
  // The controller hears when the control goes, even without its own help.
  FreeNotification(Control);
  UpdateFramedControl(Control, fcpAll);
}

// The control keeps the look it was last given. An emptied list is freed, which keeps the rule
// that FControls is either null or has at least one entry.
void TFcFrameController::RemoveFramedControl(TControl* Control) {
  if (!FControls) return;
  FControls->erase(std::remove(FControls->begin(), FControls->end(), Control), FControls->end());
  if (FControls->empty()) FControls.reset();
}

// With a count of 2, the first call lowers it to 1 and sends nothing; the second reaches 0 and
// sends the full set once. A surplus call falls to -1, is put back to 0 and still sends an update.
void TFcFrameController::EndFrameUpdate() {
  --FUpdateCount;
  if (FUpdateCount <= 0) {
    FUpdateCount = 0;
    UpdateFramedControls(fcpAll);
  }
}

// Fields are copied directly because some setters touch their neighbours: SetColor clears
// FParentColor and may move FFocusColor, and SetFrameHotTrack turns the frame on. The list of
// controls and FRegIniFile keep their own values.
void TFcFrameController::Assign(TPersistent* Source) {
  auto* s = dynamic_cast<TFcFrameController*>(Source);
  if (!s) {
    TComponent::Assign(Source);
    return;
  }
  // The closing EndFrameUpdate does the sending. If the caller already holds updates back, that
  // waits for the caller's own last EndFrameUpdate.
  BeginFrameUpdate();
  FColor = s->FColor;
  FDisabledColor = s->FDisabledColor;
  FFlatButtonColor = s->FFlatButtonColor;
  FFlatButtons = s->FFlatButtons;
  FFocusColor = s->FFocusColor;
  FFrameColor = s->FFrameColor;
  FFrameHotColor = s->FFrameHotColor;
  FFrameHotStyle = s->FFrameHotStyle;
  FFrameHotTrack = s->FFrameHotTrack;
  FFrameSides = s->FFrameSides;
  FFrameStyle = s->FFrameStyle;
  FFrameVisible = s->FFrameVisible;
  FFramingPreference = s->FFramingPreference;
  FParentColor = s->FParentColor;
  FReadOnlyColor = s->FReadOnlyColor;
  FReadOnlyColorOnFocus = s->FReadOnlyColorOnFocus;
  EndFrameUpdate();
}

void TFcFrameController::Loaded() { UpdateFramedControls(fcpAll); }

// Drops the controller's pointers to a component that is being destroyed; otherwise the next
// update would call into a freed control.
void TFcFrameController::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FRegIniFile) FRegIniFile = nullptr;
  // Compared as components: a control being destroyed is no TControl any more.
  if (FControls) {
    auto same = [&](TControl* c) { return static_cast<TComponent*>(c) == AComponent; };
    FControls->erase(std::remove_if(FControls->begin(), FControls->end(), same), FControls->end());
    if (FControls->empty()) FControls.reset();
  }
}

void TFcFrameController::SetColor(TColor Value) {
  if (FColor == Value) return;
  // A focus colour equal to the normal colour moves along with it, while a different one stays.
  // With both white, setting silver makes both silver; with a yellow focus colour, yellow remains.
  // The test has to come before FColor is overwritten.
  if (FColor == FFocusColor) FFocusColor = Value;
  FColor = Value;
  // An explicit colour ends the parent colour, so that a later full update sends Color instead of
  // skipping it.
  FParentColor = false;
  UpdateFramedControls(fcpColor);
}

// Uses the order of the full update: the flag first, then the controller's own colour once the
// flag is off, since a control that was showing its parent's colour has to be given a new one.
void TFcFrameController::SetParentColor(bool Value) {
  if (FParentColor == Value) return;
  FParentColor = Value;
  UpdateFramedControls(fcpParentColor);
  if (!Value) UpdateFramedControls(fcpColor);
}

// Makes the setters that change one field and announce one property. An equal value returns early,
// which saves needless repaints. Setters that also touch other fields are written out by hand.
#define FC_SETTER(Name, Type, Field, Prop)                   \
  void TFcFrameController::Set##Name(Type Value) {           \
    if (Field == Value) return;                              \
    Field = Value;                                           \
    UpdateFramedControls(Prop);                              \
  }
FC_SETTER(FlatButtonColor, TColor, FFlatButtonColor, fcpFlatButtonColor)
FC_SETTER(FlatButtons, bool, FFlatButtons, fcpFlatButtons)
FC_SETTER(DisabledColor, TColor, FDisabledColor, fcpDisabledColor)
FC_SETTER(ReadOnlyColor, TColor, FReadOnlyColor, fcpReadOnlyColor)
FC_SETTER(ReadOnlyColorOnFocus, bool, FReadOnlyColorOnFocus, fcpReadOnlyColorOnFocus)
FC_SETTER(FocusColor, TColor, FFocusColor, fcpFocusColor)
FC_SETTER(FrameColor, TColor, FFrameColor, fcpFrameColor)
FC_SETTER(FrameHotColor, TColor, FFrameHotColor, fcpFrameHotColor)
FC_SETTER(FrameHotStyle, TFrameStyle, FFrameHotStyle, fcpFrameHotStyle)
FC_SETTER(FrameSides, TSides, FFrameSides, fcpFrameSides)
FC_SETTER(FrameStyle, TFrameStyle, FFrameStyle, fcpFrameStyle)
FC_SETTER(FrameVisible, bool, FFrameVisible, fcpFrameVisible)
FC_SETTER(FramingPreference, TFramingPreference, FFramingPreference, fcpFramingPreference)
#undef FC_SETTER

void TFcFrameController::SetFrameHotTrack(bool Value) {
  if (FFrameHotTrack == Value) return;
  FFrameHotTrack = Value;
  // Hot tracking needs a frame to highlight, so turning it on also shows the frame, through the
  // setter so that the controls hear of it. Turning it off leaves the frame visible.
  if (Value) {
    SetFrameVisible(true);
    // While loading, the sides are left alone, because a streamed FrameSides may already have been
    // read and would be overwritten.
    if (!ComponentState().Contains(csLoading)) FFrameSides = sdAll;
  }
  UpdateFramedControls(fcpFrameHotTrack);
}

// The store is referenced, not owned. FreeNotification makes its destruction reach Notification,
// which sets FRegIniFile back to null.
void TFcFrameController::SetRegIniFile(TFcRegIniFile* Value) {
  if (FRegIniFile == Value) return;
  FRegIniFile = Value;
  if (Value) Value->FreeNotification(this);
}

// ---------------------------------------------------------------------------

#define FC_INI_SETTER(Name, Type, Field)                \
  void TFcRegIniFile::Set##Name(Type Value) {           \
    if (Field == Value) return;                         \
    Field = Value;                                      \
    FReopen = true;                                     \
  }
// These setters open nothing themselves; a real change just raises FReopen, and setting the same
// value again leaves the flag as it was.
FC_INI_SETTER(Path, const WideString&, FPath)
FC_INI_SETTER(PathType, TFcPathType, FPathType)
FC_INI_SETTER(RegKey, TFcRegKey, FRegKey)
FC_INI_SETTER(RegAccess, TFcRegAccess, FRegAccess)
FC_INI_SETTER(SpecialFolder, TFcSpecialFolder, FSpecialFolder)
FC_INI_SETTER(FileEncoding, TFcIniFileEncoding, FFileEncoding)
#undef FC_INI_SETTER

// ---------------------------------------------------------------------------

TFcBlinkingControlsList* BlinkingControls = nullptr;

// The timer has no owner component, as the unique_ptr frees it. Its handler captures this, so it
// must not outlive the list.
TFcBlinkingControlsList::TFcBlinkingControlsList() : FTimer(std::make_unique<TTimer>(nullptr)) {
  FTimer->SetInterval(FIntervalOff);
  FTimer->OnTimer = [this](TObject* Sender) { OnBlinkTimer(Sender); };
  FTimer->SetEnabled(true);
}

// Stops the timer before dropping the handler, so no tick can arrive in a list that is half torn
// down.
TFcBlinkingControlsList::~TFcBlinkingControlsList() {
  FTimer->SetEnabled(false);
  FTimer->OnTimer = nullptr;
}

void TFcBlinkingControlsList::AddBlinkingControl(TControl* Control) {
  if (Control && std::find(FControls.begin(), FControls.end(), Control) == FControls.end())
    FControls.push_back(Control);
}

void TFcBlinkingControlsList::RemoveBlinkingControl(TControl* Control) {
  FControls.erase(std::remove(FControls.begin(), FControls.end(), Control), FControls.end());
}

void TFcBlinkingControlsList::OnBlinkTimer(TObject*) {
  // The blink colour shows for IntervalOn, the normal colour for IntervalOff.
  if (FPhase == 1) {
    FPhase = 0;
    FTimer->SetInterval(FIntervalOff);
  } else {
    FPhase = 1;
    FTimer->SetInterval(FIntervalOn);
  }
  // Perform runs the control's own code, which may add or remove entries, so the walk uses a copy.
  // Each control is asked first, and only one that answers 1 is sent the new phase.
  const std::vector<TControl*> list = FControls;
  for (TControl* c : list)
    if (c->Perform(FC_BLINK_QUERY, 0, 0) == 1) c->Perform(FC_BLINK_PHASE, FPhase, 0);
}

// Meant to follow RemoveBlinkingControl, which leaves an empty list and its running timer in
// place. Resetting the global to null makes a second call harmless.
void ReleaseBlinkListIfEmpty() {
  if (BlinkingControls && BlinkingControls->BlinkControlCount() == 0) {
    delete BlinkingControls;
    BlinkingControls = nullptr;
  }
}

// ---------------------------------------------------------------------------

const TFcColorRec FcDefaultColor{u"Default", 0};
const TFcColorRec FcCustomColor{u"Custom", 0};
// Values are in TColor order, blue-green-red from the high byte down, so 0x0000FF is red and
// 0xFF0000 is blue. Names do not carry over to FcColorData: 0x00FF00 is Lime here but Bright Green
// there.
const TFcColorRec FcStandardColors[16] = {
    {u"Black", 0x000000},  {u"Maroon", 0x000080}, {u"Green", 0x008000},  {u"Olive", 0x008080},
    {u"Navy", 0x800000},   {u"Purple", 0x800080}, {u"Teal", 0x808000},   {u"Gray", 0x808080},
    {u"Silver", 0xC0C0C0}, {u"Red", 0x0000FF},    {u"Lime", 0x00FF00},   {u"Yellow", 0x00FFFF},
    {u"Blue", 0xFF0000},   {u"Fuchsia", 0xFF00FF}, {u"Aqua", 0xFFFF00},  {u"White", 0xFFFFFF},
};
const TFcColorRec FcSystemColors[25] = {
    {u"ScrollBar", SysColor(0)},        {u"Background", SysColor(1)},     {u"ActiveCaption", SysColor(2)},
    {u"InactiveCaption", SysColor(3)},  {u"Menu", SysColor(4)},           {u"Window", SysColor(5)},
    {u"WindowFrame", SysColor(6)},      {u"MenuText", SysColor(7)},       {u"WindowText", SysColor(8)},
    {u"CaptionText", SysColor(9)},      {u"ActiveBorder", SysColor(10)},  {u"InactiveBorder", SysColor(11)},
    {u"AppWorkSpace", SysColor(12)},    {u"Highlight", SysColor(13)},     {u"HighlightText", SysColor(14)},
    {u"BtnFace", SysColor(15)},         {u"BtnShadow", SysColor(16)},     {u"GrayText", SysColor(17)},
    {u"BtnText", SysColor(18)},         {u"InactiveCaptionText", SysColor(19)},
    {u"BtnHighlight", SysColor(20)},    {u"3DDkShadow", SysColor(21)},    {u"3DLight", SysColor(22)},
    {u"InfoText", SysColor(23)},        {u"InfoBk", SysColor(24)},
};
const WideString FcEmptyColorName;

// Built once, on the first call: 40 fixed colours followed by 30 system colours, 70 entries in
// all. Callers share the one table by reference.
const std::vector<TColorData>& FcColorData() {
  static const std::vector<TColorData> table = [] {
    std::vector<TColorData> t = {
        {0x000000, u"Black"},        {0x003399, u"Brown"},         {0x003333, u"Olive Green"},
        {0x003300, u"Dark Green"},   {0x663300, u"Dark Teal"},     {0x800000, u"Dark Blue"},
        {0x993333, u"Indigo"},       {0x333333, u"Gray 80%"},      {0x000080, u"Dark Red"},
        {0x0066FF, u"Orange"},       {0x008080, u"Dark Yellow"},   {0x008000, u"Green"},
        {0x808000, u"Teal"},         {0xFF0000, u"Blue"},          {0x996666, u"Blue Gray"},
        {0x808080, u"Gray 50%"},     {0x0000FF, u"Red"},           {0x0099FF, u"Light Orange"},
        {0x00CC99, u"Lime"},         {0x669933, u"Sea Green"},     {0x999933, u"Aqua"},
        {0xFF6633, u"Light Blue"},   {0x800080, u"Violet"},        {0x999999, u"Gray 40%"},
        {0xFF00FF, u"Pink"},         {0x00CCFF, u"Gold"},          {0x00FFFF, u"Yellow"},
        {0x00FF00, u"Bright Green"}, {0xFFFF00, u"Turquoise"},     {0xFFCC00, u"Sky Blue"},
        {0x663399, u"Plum"},         {0xC0C0C0, u"Gray 25%"},      {0xCC99FF, u"Rose"},
        {0x99CCFF, u"Tan"},          {0x99FFFF, u"Light Yellow"},  {0xCCFFCC, u"Light Green"},
        {0xFFFFCC, u"Light Turquoise"}, {0xFFCC99, u"Pale Blue"},  {0xFF99CC, u"Lavender"},
        {0xFFFFFF, u"White"},
    };
    const char16_t* names[30] = {
        u"Scroll Bar",       u"Background",    u"Active Caption",  u"Inactive Caption",
        u"Menu",             u"Window",        u"Window Frame",    u"Menu Text",
        u"Window Text",      u"Caption Text",  u"Active Border",   u"Inactive Border",
        u"App WorkSpace",    u"Highlight",     u"Highlight Text",  u"Button Face",
        u"Button Shadow",    u"Gray Text",     u"Button Text",     u"Inactive Caption Text",
        u"Button Highlight", u"3D Dark Shadow", u"3D Light",       u"Info Text",
        u"Info Background",  u"Hot Light",     u"Gradient Active Caption", u"Gradient Inactive Caption",
        u"Menu Highlight",   u"Menu Bar",
    };
    // System colour 25 has no colour of its own and is left out.
    for (Integer i = 0; i < 30; ++i) t.push_back({SysColor(i < 25 ? i : i + 1), names[i]});
    return t;
  }();
  return table;
}

// The first ten entries sit at the index of their digit. The divide key is the character U+00F7,
// so comparing it with a typed slash finds no match.
const WideString FcCalculatorKeys[19] = {
    u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9",
    u".", u"+", u"-", u"*", u"\u00F7", u"C", u"=", u"", u"",
};

// ---------------------------------------------------------------------------
// The framed controls' side of the tie

void TFcFrameLink::Attach(TControl* Control, TFcFrameController* Value) {
  if (FController == Value) return;
  if (FController) FController->RemoveFramedControl(Control);
  // Stored before AddFramedControl, which updates the control at once; a listener that answers by
  // calling ApplyCommon must already find the new controller here.
  FController = Value;
  if (Value) {
    Value->AddFramedControl(Control);
    Value->FreeNotification(Control);
  }
}

void TFcFrameLink::Detach(TControl* Control) {
  if (FController) FController->RemoveFramedControl(Control);
  FController = nullptr;
}

// No RemoveFramedControl here, unlike Detach: the controller itself is going away, so the link
// just lets go of the pointer.
void TFcFrameLink::Forget(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent == FController) FController = nullptr;
}

// Returns false and changes nothing when there is no controller or its frame is not visible, so
// the caller can fall back on its own settings. True means the controller was consulted, even if
// Has turned down every property.
bool TFcFrameLink::ApplyCommon(TControl* Control, const std::function<void(TFrameStyleEx)>& SetStyle,
                               TColor& FlatColor, Integer& FlatAdjustment,
                               const std::function<void(TColor)>& SetColor) const {
  TFcFrameController* fc = FController;
  if (!fc || !fc->FrameVisible()) return false;
  if (Has(fcpFrameStyle)) SetStyle(fc->FrameStyle());
  if (Has(fcpFrameColor)) {
    FlatColor = fc->FrameColor();
    // Cleared so that an adjustment meant for the control's own colour does not shift the
    // controller's.
    FlatAdjustment = 0;
  }
  if (Has(fcpColor)) SetColor(fc->Color());
  // Comes after SetColor for the same reason as in UpdateFramedControl: a colour assigned later
  // would switch the parent colour off again.
  if (Has(fcpParentColor)) Control->SetParentColor(fc->ParentColor());
  return true;
}

// An opaque control promises to cover its whole area, so a see-through one must drop csOpaque or
// what lies behind it may not get painted.
void SetFcOpaque(TControl* Control, bool Transparent) {
  TControlStyle st = Control->ControlStyle();
  if (Transparent)
    st.Exclude(csOpaque);
  else
    st.Include(csOpaque);
  Control->SetControlStyle(st);
}
