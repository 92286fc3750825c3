// How a document window and its view are sized to the picture at a zoom, the
// zoom levels and the status texts: pure functions of measured values, so
// the rules can be checked without windows.
#pragma once

#include "platform/base/types.h"

// The zoom submenu's levels in order; 0 is the fitting level at the end.
constexpr Integer ZoomLevels[] = {5, 10, 25, 50, 75, 100, 200, 300, 400, 500, 0};

struct TResizeInput {
  Integer PictureWidth = 0, PictureHeight = 0;
  bool KeepWindow = true;
  double Zoom = 0;  // 0 fits, else a percentage (the named values resolved)
  // The document window: outer and client size, position.
  Integer WindowWidth = 0, WindowHeight = 0, ClientWidth = 0, ClientHeight = 0, Left = 0, Top = 0;
  // The main window's client, its docks (left plus right, top plus bottom)
  // and its status bar.
  Integer MainClientWidth = 0, MainClientHeight = 0, DockWidths = 0, DockHeights = 0, StatusHeight = 0;
};

struct TResizeResult {
  bool FitMode = false;
  double Zoom = 100;
  Integer b = 0, e = 0, c = 0;
  Integer aw = 1, ah = 1;  // the available area, at least 1 x 1
  // With KeepWindow: the document's new client size.
  Integer ClientWidth = 0, ClientHeight = 0;
  Integer ViewLeft = 0, ViewTop = 0, ViewWidth = 0, ViewHeight = 0;
  bool ScrollBars = false;
};

TResizeResult ComputeResizeChild(const TResizeInput& In);

// The level the zoom in (In) or zoom out command goes to: the first level
// above the zoom, or the last below it; 0 when there is none.
Integer ZoomStepTarget(double Zoom, bool In);

// "Zoom: 23.33%": the zoom to two decimals in its shortest form with the
// locale's decimal separator.
WideString ZoomPaneText(double Zoom, WideChar DecimalSeparator);

// The first status pane's own width.
constexpr Integer FirstStatusPaneWidth = 160;

class TfrmChild;
// The first status pane when nothing is going on: "OK", or the note of a
// picture that loaded only in part (a cut or damaged file) in Active, until
// the next operation of its document.
WideString IdleStatusText(TfrmChild* Active);

// "X=.. Y=.. W=.. H=.. W/H=..": a selection's corners in picture pixels,
// inclusive; the ratio to four decimals, 0 when Y2 is above Y1.
WideString SelectionPaneText(Integer X1, Integer Y1, Integer X2, Integer Y2, WideChar DecimalSeparator);
