// The framed controls of the browsing dialogs (splitter, status panes,
// progress bars), reached through these routines so that their header never
// meets the list view's in one file: both name the sides of a rectangle.
#pragma once

#include "platform/base/types.h"

class TComponent;
class TControl;
class TWinControl;
class TFcSplitter;
class TFcStatusPane;
class TFcProgressBar;

// A vertical splitter filling Parent, its bar at Position; its left (Index
// 0) or right pane; where its bar is.
TFcSplitter* GtMakeSplitter(TComponent* Owner, TWinControl* Parent, const WideString& Name, Integer Position);
TWinControl* GtSplitterPane(TFcSplitter* Splitter, Integer Index);
Integer GtSplitterPosition(TFcSplitter* Splitter);

TFcStatusPane* GtMakeStatusPane(TComponent* Owner, TWinControl* Parent, const WideString& Name, Integer Left,
                                Integer Top, Integer Width, Integer Height);
void GtSetPaneText(TFcStatusPane* Pane, const WideString& Text);
WideString GtPaneText(TFcStatusPane* Pane);
TControl* GtAsControl(TFcStatusPane* Pane);

TFcProgressBar* GtMakeProgressBar(TComponent* Owner, TWinControl* Parent, const WideString& Name, Integer Left,
                                  Integer Top, Integer Width, Integer Height);
void GtSetBarPercent(TFcProgressBar* Bar, Integer Percent);
TControl* GtAsControl(TFcProgressBar* Bar);
