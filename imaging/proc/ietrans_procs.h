// The step procedures of the transition table, by family: block transfers
// (copies and stretches of rectangles), bands and grids, and shapes. Each
// draws what its Percent adds on the retained frame of Canvas.
#pragma once

#include <vector>

#include "imaging/view/ietransitions.h"

// Gives the step procedures one common signature, so that a caller can run any of them through the
// same kind of function pointer, and declares the region and mirroring helpers beside them. A
// caller passes the same Canvas from tick to tick with a Percent that grows. The block transfers
// keep no state of their own: they take their geometry from Rect and Percent, and what earlier
// ticks drew is found again in the frame. Because they do not restore the start picture, going
// back to a smaller Percent needs a fresh frame.
class TCanvas;
// Matches the handle type that the Windows headers declare for HRGN under STRICT, so this header
// can name regions without including them.
struct HRGN__;
using HRGN = HRGN__*;

// Expands to a function head without semicolon or body, so the same macro serves the declarations
// here and the definitions in the source files. The parameter names are part of the contract:
// bodies use Canvas, ToBitmap, Rect and Percent without spelling them out, and a renamed parameter
// breaks them.
#define IE_TRANSITION_PROC(Name) \
  void Name(TCanvas* Canvas, TBitmap* FromBitmap, TBitmap* ToBitmap, const TRect& Rect, Integer Density, Integer Percent)

// Block transfers.
IE_TRANSITION_PROC(ExpandFromLeft);
// The ExpandFrom group scales the whole end picture into a box that grows from one edge or corner.
// With a width of 100 and an extent of 30, this one fills columns 70 to 99.
IE_TRANSITION_PROC(ExpandFromRight);
IE_TRANSITION_PROC(ExpandFromTop);
IE_TRANSITION_PROC(ExpandFromBottom);
IE_TRANSITION_PROC(ExpandFromTopLeft);
IE_TRANSITION_PROC(ExpandFromTopRight);
IE_TRANSITION_PROC(ExpandFromBottomLeft);
IE_TRANSITION_PROC(ExpandFromBottomRight);
// The ExpandIn procedures named for one edge or for a centre line cover the whole frame with an
// enlarged part of the end picture, so nothing of the start picture shows once the extent is above
// zero.
IE_TRANSITION_PROC(ExpandInFromLeft);
IE_TRANSITION_PROC(ExpandInFromRight);
IE_TRANSITION_PROC(ExpandInFromTop);
IE_TRANSITION_PROC(ExpandInFromBottom);
IE_TRANSITION_PROC(ExpandInToVerticalCenter);
IE_TRANSITION_PROC(ExpandInToHorizon);
IE_TRANSITION_PROC(ExpandInFromSides);
IE_TRANSITION_PROC(ExpandInFromTopAndBottom);
IE_TRANSITION_PROC(ExpandOutFromHorizon);
IE_TRANSITION_PROC(ExpandOutFromVerticalCenter);
// The wipes copy pixels to their final place without scaling, so drawing an area again on a later
// tick changes nothing.
IE_TRANSITION_PROC(WipeFromTopLeft);
IE_TRANSITION_PROC(WipeFromTopRight);
IE_TRANSITION_PROC(WipeFromBottomLeft);
IE_TRANSITION_PROC(WipeFromBottomRight);
IE_TRANSITION_PROC(WipeInFromTopAndBottom);
IE_TRANSITION_PROC(WipeFromHorizon);
IE_TRANSITION_PROC(WipeInFromSides);
IE_TRANSITION_PROC(WipeOutFromVerticalCenter);
// The BuildUp group moves towards the named edge: from the left, the finished part lies at the
// right and the smeared strip reaches to column 0.
IE_TRANSITION_PROC(BuildUpFromLeft);
IE_TRANSITION_PROC(BuildUpFromRight);
IE_TRANSITION_PROC(BuildUpFromTop);
IE_TRANSITION_PROC(BuildUpFromBottom);
IE_TRANSITION_PROC(UnrollFromLeft);
IE_TRANSITION_PROC(UnrollFromRight);
IE_TRANSITION_PROC(UnrollFromTop);
IE_TRANSITION_PROC(UnrollFromBottom);
// The slides move the whole end picture and let the frame cut it. With a width of 100 and an
// extent of 25 it starts at column -75, so its columns 75 to 99 show in 0 to 24.
IE_TRANSITION_PROC(SlideInFromLeft);
IE_TRANSITION_PROC(SlideInFromRight);
IE_TRANSITION_PROC(SlideInFromTop);
IE_TRANSITION_PROC(SlideInFromBottom);
// The Shrink group starts enlarged and falls to natural size about a fixed corner or the centre.
// With a width of 100 and an extent of 50, 50 source columns spread over 150, a factor of 3; at
// full extent the factor is 1.
IE_TRANSITION_PROC(ShrinkToTopLeft);
IE_TRANSITION_PROC(ShrinkToTopRight);
IE_TRANSITION_PROC(ShrinkToBottomLeft);
IE_TRANSITION_PROC(ShrinkToBottomRight);
IE_TRANSITION_PROC(ShrinkToCenter);
IE_TRANSITION_PROC(QuartersWipeInToCenter);
IE_TRANSITION_PROC(QuartersExpandToCenter);
// The quarters enter over different edges: top left from the left, top right from the top, bottom
// right from the right and bottom left from the bottom. None crosses into another's quarter, so
// their drawing order does not matter.
IE_TRANSITION_PROC(QuartersSlideInToCenter);
// The pushes and squeezes use the frame as their source, so running the same Percent twice moves
// the picture twice. The frame must show the start picture before the first tick.
IE_TRANSITION_PROC(PushLeftAndSlideOut);
IE_TRANSITION_PROC(PushRightAndSlideOut);
IE_TRANSITION_PROC(PushUpAndSlideOut);
IE_TRANSITION_PROC(PushDownAndSlideOut);
IE_TRANSITION_PROC(PushAndSqueezeLeft);
IE_TRANSITION_PROC(PushAndSqueezeRight);
IE_TRANSITION_PROC(PushAndSqueezeUp);
IE_TRANSITION_PROC(PushAndSqueezeDown);
// Both page flips read FromBitmap, which the other block transfers ignore, and differ in whether a
// black line marks the edge of the turning leaf.
IE_TRANSITION_PROC(PageFlipEffect);
IE_TRANSITION_PROC(PageFlipEffect2);

// Bands and grids through clipping regions.
IE_TRANSITION_PROC(BarsInFromLeft);
IE_TRANSITION_PROC(BarsInFromRight);
IE_TRANSITION_PROC(BarsFromTop);
IE_TRANSITION_PROC(BarsFromBottom);
IE_TRANSITION_PROC(BarsLeftThenRight);
IE_TRANSITION_PROC(BarsRightThenLeft);
IE_TRANSITION_PROC(BarsTopThenBottom);
IE_TRANSITION_PROC(BarsBottomThenTop);
IE_TRANSITION_PROC(BarsFrombothSides);
IE_TRANSITION_PROC(BarsFromTopAndBottom);
IE_TRANSITION_PROC(ShreddedFromLeft);
IE_TRANSITION_PROC(ShreddedFromRight);
IE_TRANSITION_PROC(ShreddedFromTop);
IE_TRANSITION_PROC(ShreddedFromBottom);
IE_TRANSITION_PROC(ShreddedFromTopAndLeft);
IE_TRANSITION_PROC(ShreddedFromTopAndRight);
IE_TRANSITION_PROC(ShreddedFromBottomAndLeft);
IE_TRANSITION_PROC(ShreddedFromBottomAndRight);
IE_TRANSITION_PROC(ShreddedFromHorizonAndLeft);
IE_TRANSITION_PROC(ShreddedFromHorizonAndRight);
IE_TRANSITION_PROC(ShreddedFromTopAndVerticalCenter);
IE_TRANSITION_PROC(ShreddedFromBottomAndVerticalCenter);
IE_TRANSITION_PROC(ShreddedFromCenter);
IE_TRANSITION_PROC(ShreddedToCenter);
IE_TRANSITION_PROC(ShreddedInToHorizon);
IE_TRANSITION_PROC(ShreddedInToVerticalCenter);
IE_TRANSITION_PROC(ShreddedOutFromHorizon);
IE_TRANSITION_PROC(ShreddedOutFromVerticalCenter);
IE_TRANSITION_PROC(CrisscrossWipeFromTopLeft);
IE_TRANSITION_PROC(CrisscrossWipeFromTopRight);
IE_TRANSITION_PROC(CrisscrossWipeFromBottomLeft);
IE_TRANSITION_PROC(CrisscrossWipeFromBottomRight);
IE_TRANSITION_PROC(CrisscrossWipeBounceFromTopLeft);
IE_TRANSITION_PROC(CrisscrossWipeBounceFromTopRight);
IE_TRANSITION_PROC(CrisscrossWipeBounceFromBottomLeft);
IE_TRANSITION_PROC(CrisscrossWipeBounceFromBottomRight);
IE_TRANSITION_PROC(CrisscrossWipeFromLeftRightAndTop);
IE_TRANSITION_PROC(CrisscrossWipeFromLeftRightAndBottom);
IE_TRANSITION_PROC(CrisscrossWipeFromLeftTopAndBottom);
IE_TRANSITION_PROC(CrisscrossWipeFromTopLeftRightAndBottom);
IE_TRANSITION_PROC(CrisscrossWipeFromRightTopAndBottom);
IE_TRANSITION_PROC(SpeckledWipeFromLeft);
IE_TRANSITION_PROC(SpeckledWipeFromRight);
IE_TRANSITION_PROC(SpeckledWipeFromTop);
IE_TRANSITION_PROC(SpeckledWipeFromBottom);
IE_TRANSITION_PROC(CrisscrossWipeFromBottomLeftTopRight);
IE_TRANSITION_PROC(HorizontalBlinds);
IE_TRANSITION_PROC(VerticalBlinds);
IE_TRANSITION_PROC(UnevenBlindsFromLeft);
IE_TRANSITION_PROC(UnevenBlindsFromRight);
IE_TRANSITION_PROC(UnevenBlindsFromTop);
IE_TRANSITION_PROC(UnevenBlindsFromBottom);
IE_TRANSITION_PROC(RectanglesFromTheLeft);
IE_TRANSITION_PROC(RectanglesFromTheRight);
IE_TRANSITION_PROC(RectanglesFromTheTop);
IE_TRANSITION_PROC(RectanglesFromTheBottom);
IE_TRANSITION_PROC(ExpandingRectangles);
IE_TRANSITION_PROC(ExpandingTriangles);
IE_TRANSITION_PROC(ExpandingCircles);
IE_TRANSITION_PROC(ExpandingDiamonds);
IE_TRANSITION_PROC(RandomBigBoxesEffect);

// Shapes through clipping regions.
IE_TRANSITION_PROC(CurvedWipeFromLeft);
IE_TRANSITION_PROC(CurvedWipeFromRight);
IE_TRANSITION_PROC(CurvedWipeFromTop);
IE_TRANSITION_PROC(CurvedWipeFromBottom);
IE_TRANSITION_PROC(CurvedWipeFromTopLeft);
IE_TRANSITION_PROC(CurvedWipeFromTopRight);
IE_TRANSITION_PROC(CurvedWipeFromBottomLeft);
IE_TRANSITION_PROC(CurvedWipeFromBottomRight);
IE_TRANSITION_PROC(CircularWipeFromCenter);
IE_TRANSITION_PROC(CircularWipeToCenter);
IE_TRANSITION_PROC(WipeDiagonalFromTopLeft);
IE_TRANSITION_PROC(WipeDiagonalFromTopRight);
IE_TRANSITION_PROC(WipeDiagonalFromBottomLeft);
IE_TRANSITION_PROC(WipeDiagonalFromBottomRight);
IE_TRANSITION_PROC(DiagonalSweepClockwise);
IE_TRANSITION_PROC(DiagonalSweepCounterClockwise);
IE_TRANSITION_PROC(SweepClockwise);
IE_TRANSITION_PROC(SweepCounterClockwise);
IE_TRANSITION_PROC(StarburstClockwiseFromCenter);
IE_TRANSITION_PROC(StarburstCounterClockwiseFromCenter);
IE_TRANSITION_PROC(RotationalRectangle);
IE_TRANSITION_PROC(RotationalRectangleCounterClockwise);
IE_TRANSITION_PROC(RotationalStar);
IE_TRANSITION_PROC(RotationalStarCounterClockwise);
IE_TRANSITION_PROC(SpirallingRectangleClockwise);
IE_TRANSITION_PROC(SpirallingRectangleCounterClockwise);
IE_TRANSITION_PROC(ArrowWipeFromLeft);
IE_TRANSITION_PROC(ArrowWipeFromRight);
IE_TRANSITION_PROC(ArrowWipeFromTop);
IE_TRANSITION_PROC(ArrowWipeFromBottom);
IE_TRANSITION_PROC(HorizontalBowTieWipe);
IE_TRANSITION_PROC(VerticalBowTieWipe);
IE_TRANSITION_PROC(DiagonalCrossFromCenter);
IE_TRANSITION_PROC(DiagonalCrossToCenter);
IE_TRANSITION_PROC(ZigzagWipeFromHorizon);
IE_TRANSITION_PROC(ZigzagWipeFromVerticalCenter);
IE_TRANSITION_PROC(DiamondWipeFromCenter);
IE_TRANSITION_PROC(DiamondWipeToCenter);
IE_TRANSITION_PROC(DiagonalBoxWipe);
IE_TRANSITION_PROC(TriangularWipeEffect);
// A fan from (CX, CY): Count points on the arc from StartAngle, one step
// short of EndAngle (angles clockwise on the screen); Count 0 covers nothing.
HRGN PieRegion(Integer CX, Integer CY, Integer Radius, long double StartAngle, long double EndAngle, Integer Count);
// The union of polygons of Corners points each, laid one after the other in
// Points and all of one orientation, filled in one pass; null when empty.
HRGN PolygonsUnion(const std::vector<TPoint>& Points, Integer Corners);

// Draws the Source area (left, top, right, bottom) of Bitmap, cut to the
// bitmap, scaled into Dest; a mirrored axis swaps the destination's edges
// (Left := Right + 1, Right := Left - 1), a negative extent.
void StretchDrawRect(TCanvas* Canvas, TRect Dest, TBitmap* Bitmap, TRect Source, bool MirrorH, bool MirrorV);
