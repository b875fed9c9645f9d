/*
 * Draws the application's pictures in code rather than shipping them as image files. Each draw
 * function paints one picture into a context at a size in points, mostly from shared pen helpers
 * and a named palette. makeCatalogue pairs each function with the file name the screens ask for,
 * its size, a description, its stretch insets and a backdrop. catalogue() builds that table once.
 * render() opens an image context at a scale, runs one entry's function and returns the image, and
 * fileName() names the PNG it belongs in. Many functions are templates on a state flag or an
 * index, so that one body yields the normal and pressed variants, or one variant per platform.
 */
#include "tools/make-artwork/artwork.h"

#include "platform/graphics/font.h"
#include "platform/graphics/text.h"
#include "tools/make-artwork/pen.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace artwork {

namespace {

using cg::Context;
using cg::RectMake;
using cg::Size;

// π as a CGFloat, so that drawRefreshFrame's angles Frame * pi / 3 stay in the context's float
// type.
constexpr CGFloat pi = std::numbers::pi;

// The whole picture as a rectangle at the origin, which most functions fill, inset or stroke.
cg::Rect bounds(Size size) { return RectMake(0, 0, size.width, size.height); }

// A box of `width` x `height` points centred in a picture of `size`.
cg::Rect centred(Size size, CGFloat width, CGFloat height)
{
    // Centring can land on half points: a 14 x 14 box in a 52 x 31 button sits at (19, 8.5), and a
    // 16 x 16 box sits at (18, 7.5).
    return RectMake((size.width - width) / 2, (size.height - height) / 2, width, height);
}

// Insets of a picture stretched from its middle: caps of half its width and height, as the
// stretchable form cuts them (the one column and row after the caps stretch).
cg::EdgeInsets middle(CGFloat width, CGFloat height)
{
    // Insets come back in the order top, left, bottom, right. For 20 x 40 that gives left 10 and
    // top 20, and right 20 - 10 - 1 = 9 and bottom 40 - 20 - 1 = 19, so only column 10 and row 20
    // stretch. For 81 x 36 that gives caps of 40 on both sides and 18 over 17, which is why the
    // search field's magnifier fits in the left cap.
    CGFloat left = std::floor(width / 2), top = std::floor(height / 2);
    return { top, left, height - top - 1, width - left - 1 };
}

// --- title strip and navigation bar ------------------------------------------------------------

// The bar screens put their titles on: white fading to a pale blue-grey, a bright top edge and a
// hairline at the bottom. The title strip is 7 points taller than what shows: the content slides
// that far under it, and those points hold the bar's shadow.
void drawBar(Context& c, CGFloat width, CGFloat height)
{
    // The gradient covers the whole bar first. Then a one-point hairline is laid on its last row,
    // y = height - 1, so that it sits on top of the gradient.
    fillRectVertically(c, RectMake(0, 0, width, height), { 1, 1, 1 }, { 0.925, 0.945, 0.965 });
    c.setFillColor(palette::line);
    c.fillRect(RectMake(0, height - 1, width, 1));
}

void drawTitleStrip(Context& c, Size s)
{
    // For the 50-point strip, bar is 43. The shadow band takes rows 43 to 50 and the bar takes
    // rows 0 to 43, so the two never overlap. The shadow is near-black at 0.16 alpha, fading to 0.
    const CGFloat bar = s.height - 7;
    fillRectVertically(c, RectMake(0, bar, s.width, 7), { 0.1, 0.15, 0.2, 0.16 }, { 0.1, 0.15, 0.2, 0 });
    drawBar(c, s.width, bar);
}

// The same bar at the picture's full height, with no shadow band below it, for the 44-point
// navigation bar.
void drawNavigationBar(Context& c, Size s) { drawBar(c, s.width, s.height); }

void drawTitleLogo(Context& c, Size s)
{
    // A 24-point parcel mark 2 points from the left, centred vertically: in the 28-high picture
    // its top is at 2. The name starts at x 32, just past the mark, in a 28-high box raised one
    // point, so its top is at -1.
    glyphParcel(c, RectMake(2, (s.height - 24) / 2, 24, 24), palette::accent, 2);
    // The application's display name.
    c.setFillColor(palette::accent);
    // The name is clipped to the box rather than wrapped, so it stays on one line within the 92 -
    // 32 = 60 points left beside the mark.
    cg::drawInRect("酷瓦罗", RectMake(32, (s.height - 28) / 2 - 1, s.width - 32, 28), cg::Font::boldSystemFontOfSize(19),
        cg::LineBreakMode::Clip, cg::TextAlignment::Left);
}

void drawMainBackground(Context& c, Size s)
{
    // The wash covers the whole tile. The dot is 1.5 points wide around the centre, so on the 16 x
    // 16 tile it spans 7.25 to 8.75 on both axes.
    c.setFillColor(palette::wash);
    c.fillRect(bounds(s));
    // A faint dot per tile gives the wash a texture without a visible seam.
    c.setFillColor({ 0.88, 0.92, 0.96 });
    c.fillEllipseInRect(RectMake(s.width / 2 - 0.75, s.height / 2 - 0.75, 1.5, 1.5));
}

// --- title bar buttons -------------------------------------------------------------------------

template<bool Pressed>
void drawReturnButton(Context& c, Size s)
{
    // The title-bar buttons share one shape: a face of corner radius 5 over the whole picture,
    // told whether it is pressed, and a centred glyph whose colour turns to accentDark when
    // pressed. Each template gives the catalogue's _nor and _pressed pictures from one body.
    buttonFace(c, bounds(s), 5, Pressed);
    // The chevron box is 14 x 14, so on the 52 x 31 button it sits at (19, 8.5) with a 2.2-point
    // stroke.
    glyphChevron(c, centred(s, 14, 14), true, Pressed ? palette::accentDark : palette::ink, 2.2);
}

// The plus stays in the accent colour when not pressed, unlike the back button's ink glyph.
template<bool Pressed>
void drawAddButton(Context& c, Size s)
{
    buttonFace(c, bounds(s), 5, Pressed);
    glyphPlus(c, centred(s, 16, 16), Pressed ? palette::accentDark : palette::accent, 2.4);
}

// The check takes an 18-point box, which sits at (17, 6.5) on the 52 x 31 face.
template<bool Pressed>
void drawCompleteButton(Context& c, Size s)
{
    buttonFace(c, bounds(s), 5, Pressed);
    glyphCheck(c, centred(s, 18, 18), Pressed ? palette::accentDark : palette::accent, 2.4);
}

// The ellipsis takes a 20-point box and uses ink when not pressed.
template<bool Pressed>
void drawMoreButton(Context& c, Size s)
{
    buttonFace(c, bounds(s), 5, Pressed);
    glyphEllipsis(c, centred(s, 20, 20), Pressed ? palette::accentDark : palette::ink);
}

// A text button: its caption is centred over the whole face instead of a glyph.
template<bool Pressed>
void drawConfirmButton(Context& c, Size s)
{
    buttonFace(c, bounds(s), 5, Pressed);
    centredText(c, "确定", bounds(s), cg::Font::boldSystemFontOfSize(14), Pressed ? palette::accentDark : palette::accent);
}

// The caption is set in a plain 11-point system font, smaller than the confirm button's 14-point
// bold, over a 62-point-wide face.
template<bool Pressed>
void drawFavouritesButton(Context& c, Size s)
{
    buttonFace(c, bounds(s), 5, Pressed);
    centredText(c, "我的收藏", bounds(s), cg::Font::systemFontOfSize(11), Pressed ? palette::accentDark : palette::inkDark);
}

// Behind a title the button draws itself.
void drawPlainButton(Context& c, Size s) { buttonFace(c, RectInset(bounds(s), 0, 4), 5, false); }

// The edit button uses radius 4 and the On flag for the face's pressed look. Its glyph turns from
// ink to accent when on. On 24 x 26 the 16-point pencil box sits at (4, 5).
template<bool On>
void drawEditButton(Context& c, Size s)
{
    buttonFace(c, bounds(s), 4, On);
    glyphPencil(c, centred(s, 16, 16), On ? palette::accent : palette::ink, 1.5);
}

// --- tab bar -----------------------------------------------------------------------------------

void drawTabBar(Context& c, Size s)
{
    // After the gradient, the two top rows get a line-coloured hairline at y 0 and a white row at
    // y 1 under it.
    fillRectVertically(c, bounds(s), { 0.985, 0.99, 0.995 }, { 0.93, 0.95, 0.965 });
    c.setFillColor(palette::line);
    c.fillRect(RectMake(0, 0, s.width, 1));
    c.setFillColor({ 1, 1, 1, 1 });
    c.fillRect(RectMake(0, 1, s.width, 1));
}

// The gradient starts at y 1, so row 0 is left clear. Then a 2-point accent bar runs across the
// top, 6 points in from each side: on the 80-wide tab it spans x 6 to 74.
void drawTabSelected(Context& c, Size s)
{
    fillRectVertically(c, RectMake(0, 1, s.width, s.height - 1), palette::highlight, { 0.92, 0.945, 0.965 });
    c.setFillColor(palette::accent);
    c.fillRect(RectMake(6, 0, s.width - 12, 2));
}

// The tab icons fill their whole 20 x 20 picture with ink glyphs. Only the settings gear below is
// inset by one point.
void drawTabOrders(Context& c, Size s) { glyphClipboard(c, bounds(s), palette::ink, 1.7); }
void drawTabInfo(Context& c, Size s) { glyphNews(c, bounds(s), palette::ink, 1.6); }
void drawTabExpress(Context& c, Size s) { glyphTruck(c, bounds(s), palette::ink, 1.7); }
// The gear gets an 18 x 18 box at (1, 1).
void drawTabSetting(Context& c, Size s) { glyphGear(c, RectInset(bounds(s), 1, 1), palette::ink, 1.7); }

void drawNewBadge(Context& c, Size s)
{
    // Insetting by 0.5 keeps the one-point white stroke on the pill's edge inside the picture. The
    // corner radius is half the picture's height: 6 for the 12-high badge.
    cg::Path pill = roundedRect(RectInset(bounds(s), 0.5, 0.5), s.height / 2);
    // The fill comes before the stroke, so the white outline lies over the alert colour.
    fillPath(c, pill, palette::alert);
    strokePath(c, pill, palette::paper, 1);
    // The word is set in a 7-point bold font to fit the 12-point height.
    centredText(c, "new", bounds(s), cg::Font::boldSystemFontOfSize(7), palette::paper);
}

// --- courier kind menu bar ---------------------------------------------------------------------

void drawMenuBar(Context& c, Size s)
{
    // White over the whole picture, then a hairline on the last row. Stretched with middle(20,
    // 40), the hairline at y 39 lies in the 19-row bottom cap, so it stays one row at the bottom
    // however tall the bar becomes.
    c.setFillColor(palette::paper);
    c.fillRect(bounds(s));
    c.setFillColor(palette::line);
    c.fillRect(RectMake(0, s.height - 1, s.width, 1));
}

// Laid over the strip's rounded background: a soft sheen that keeps the items readable.
void drawMenuStrip(Context& c, Size s)
{
    // The sheen fades from white at 0.55 alpha to clear over every row but the last. The last row
    // gets the line colour at 80% of its alpha.
    fillRectVertically(c, RectMake(0, 0, s.width, s.height - 1), { 1, 1, 1, 0.55 }, { 1, 1, 1, 0 });
    c.setFillColor(palette::line.colorWithAlphaComponent(0.8));
    c.fillRect(RectMake(0, s.height - 1, s.width, 1));
}

void drawMenuUnderline(Context& c, Size s)
{
    // A solid accent fill with nothing else in it, so the 20 x 2 picture can be scaled to any
    // item's width without distortion.
    c.setFillColor(palette::accent);
    c.fillRect(bounds(s));
}

// A hairline fading out at both ends, with a lighter line beside it so that it reads as a groove.
void drawVerticalDivider(Context& c, Size s)
{
    // Each column fades in over the top half and out over the bottom half. For 30 points high, the
    // line is clear at rows 0 and 30 and full at row 15.
    auto fade = [&](CGFloat x, const cg::Color& color) {
        CGFloat h = s.height;
        fillRectVertically(c, RectMake(x, 0, 1, h / 2), color.colorWithAlphaComponent(0), color);
        fillRectVertically(c, RectMake(x, h / 2, 1, h / 2), color, color.colorWithAlphaComponent(0));
    };
    fade(0, palette::line);
    // The light companion column appears only when the picture is wider than one point. The 2 x 30
    // kind divider gets both columns; the 1 x 20 price divider gets only the dark line.
    if (s.width > 1)
        fade(1, palette::paper);
}

// --- order list --------------------------------------------------------------------------------

// The order card: a white rounded card with a soft shadow below and to the right, which is why
// the right and bottom caps are wider.
void drawOrderCard(Context& c, Size s)
{
    // The half-point origin puts the one-point stroke on whole pixels. On the 50 x 50 source the
    // card is 30 x 34, from x 8.5 to 38.5 and y 4.5 to 38.5. That leaves 11.5 points at right and
    // bottom for the shadow. The catalogue's insets are 20, 20, 25 and 25, so the shadow lands in
    // the wider right and bottom caps.
    cg::Rect card = RectMake(8.5, 4.5, s.width - 8 - 12, s.height - 4 - 12);
    cg::Path path = roundedRect(card, 6);
    // The shadow is painted before the fill and stroke, so the white card lies on top of whatever
    // it paints.
    dropShadow(c, path, { 1, 2 }, 4, 0.22);
    fillPath(c, path, palette::paper);
    strokePath(c, path, palette::line, 1);
}

// The card's last 30 points: its lower edge, cut as a receipt's tear under the last line.
void drawOrderCardBottom(Context& c, Size s)
{
    // left and right repeat the card's own edges: the card ends at 8.5 + (s.width - 20) = s.width
    // - 11.5. At 320 wide, right is 308.5. The path is left open at y 0, so no stroke closes its
    // top, and it continues the card above with corners of radius 6 at y 17.5.
    const CGFloat left = 8.5, right = s.width - 11.5, bottom = 17.5;
    cg::Path edge;
    edge.moveToPoint({ left, 0 });
    edge.addLineToPoint({ left, bottom - 6 });
    edge.addArcToPoint({ left, bottom }, { left + 6, bottom }, 6);
    edge.addLineToPoint({ right - 6, bottom });
    edge.addArcToPoint({ right, bottom }, { right, bottom - 6 }, 6);
    edge.addLineToPoint({ right, 0 });
    dropShadow(c, edge, { 1, 2 }, 4, 0.22);
    fillPath(c, edge, palette::paper);
    strokePath(c, edge, palette::line, 1);
    // A dotted perforation above the edge.
    c.setFillColor(palette::line);
    // Dashes are 3 wide and start every 6 points on row 6, from x 18.5 while x < right - 8. At 320
    // wide that bound is 300.5, so 47 dashes are drawn, the last at 294.5.
    for (CGFloat x = left + 10; x < right - 8; x += 6)
        c.fillRect(RectMake(x, 6, 3, 1));
}

void drawSelectedPattern(Context& c, Size s)
{
    // A plain highlight fill. Any tile size repeats evenly, so the size is free.
    c.setFillColor(palette::highlight);
    c.fillRect(bounds(s));
}

template<bool Pressed>
void drawRefreshButton(Context& c, Size s)
{
    // The face is inset 4 points across and 2 down: on 45 x 32 it is 37 x 28 at (4, 2). The arrows
    // are drawn at angle 0.
    buttonFace(c, RectInset(bounds(s), 4, 2), 5, Pressed);
    glyphRefresh(c, centred(s, 20, 20), 0, Pressed ? palette::accentDark : palette::ink, 1.8);
}

// The spinner's frames: the refresh arrows (symmetric under a half turn) a sixth of a turn further
// each time, in the accent.
template<int Frame>
void drawRefreshFrame(Context& c, Size s)
{
    // Every frame uses the pressed face and the accent colour, at angles 0, π/3 and 2π/3 for
    // frames 0 to 2. Since the arrows look the same after a half turn, a fourth step of π would
    // match frame 0, so the three frames loop.
    buttonFace(c, RectInset(bounds(s), 4, 2), 5, true);
    glyphRefresh(c, centred(s, 20, 20), Frame * pi / 3, palette::accent, 1.8);
}

// A round badge with the first character of the kind's name: 内 domestic, 外 foreign, 转
// forwarding; grey once the number is delivered or the order is done.
template<int Kind, bool Settled>
void drawKindIcon(Context& c, Size s)
{
    // Kind indexes both arrays and must be 0, 1 or 2, which are the only values the catalogue
    // passes. The arrays are function-local statics, built on the first call of each
    // instantiation.
    static const cg::Color colors[] = { palette::domestic, palette::foreign, palette::forwarding };
    static const char* const marks[] = { "内", "外", "转" };
    cg::Rect disc = RectInset(bounds(s), 1, 1);
    cg::Path path;
    path.addEllipseInRect(disc);
    // A settled order uses the single grey for every kind, so the kind then shows only by its
    // mark.
    cg::Color color = Settled ? palette::settled : colors[Kind];
    fillPath(c, path, color);
    // The text box is raised half a point from the full picture; the disc itself stays inset by
    // one point.
    centredText(c, marks[Kind], RectMake(0, -0.5, s.width, s.height), cg::Font::boldSystemFontOfSize(12), palette::paper);
}

void drawUpdateMark(Context& c, Size s)
{
    cg::Path dot;
    // The 0.5 inset keeps the one-point white ring inside the 8 x 8 picture, and the ring is drawn
    // over the alert fill.
    dot.addEllipseInRect(RectInset(bounds(s), 0.5, 0.5));
    fillPath(c, dot, palette::alert);
    strokePath(c, dot, palette::paper, 1);
}

// --- order detail ------------------------------------------------------------------------------

void drawNumberCard(Context& c, Size s)
{
    // Radius 4 on an inset rectangle. Under middle(20, 20) the caps are 10 and 9, so the rounded
    // corners stay whole and only the straight middle row and column stretch.
    cg::Path path = roundedRect(RectInset(bounds(s), 0.5, 0.5), 4);
    fillPath(c, path, palette::paper);
    strokePath(c, path, palette::line, 1);
}

void drawNumberFooter(Context& c, Size s)
{
    // The gradient spans the whole height, and the top row gets a hairline that separates the
    // footer from the card above.
    fillRectVertically(c, bounds(s), palette::wash, { 0.93, 0.955, 0.975 });
    c.setFillColor(palette::line);
    c.fillRect(RectMake(0, 0, s.width, 1));
}

template<bool Pressed>
void drawRoundAdd(Context& c, Size s)
{
    // The round face and plus are both sized from the picture: a 22-point plus with a 3-point
    // stroke, at (13, 13) on 48 x 48.
    roundAccentFace(c, bounds(s), Pressed);
    glyphPlus(c, centred(s, 22, 22), palette::paper, 3);
}

template<bool Pressed>
void drawRoundScan(Context& c, Size s)
{
    // Same face as the add button, with the code mark in a 20-point box.
    roundAccentFace(c, bounds(s), Pressed);
    glyphQRCode(c, centred(s, 20, 20), palette::paper);
}

// A row of the more menu, on the menu's own coloured bubble: a hairline under each row, a light
// wash while pressed.
template<bool Pressed>
void drawMenuItem(Context& c, Size s)
{
    // Only the pressed state gets the rounded wash, inset one point with radius 4. Both states get
    // a white separator on the last row, 4 points in from each end: on 90 wide it spans x 4 to 86.
    if (Pressed)
        fillPath(c, roundedRect(RectInset(bounds(s), 1, 1), 4), { 1, 1, 1, 0.22 });
    c.setFillColor({ 1, 1, 1, 0.28 });
    c.fillRect(RectMake(4, s.height - 1, s.width - 8, 1));
}

template<bool Up>
void drawOpenArrow(Context& c, Size s)
{
    // The caret stays one point inside each edge. On 14 x 9 the box is (1, 1, 12, 7): Up runs (1,
    // 8) to (7, 1) to (13, 8), and down runs (1, 1) to (7, 8) to (13, 1).
    cg::Rect box = RectMake(1, 1, s.width - 2, s.height - 2);
    cg::Path path;
    if (Up)
        path.addLines({ { box.origin.x, box.origin.y + box.size.height }, { s.width / 2, box.origin.y }, { box.origin.x + box.size.width, box.origin.y + box.size.height } });
    else
        path.addLines({ { box.origin.x, box.origin.y }, { s.width / 2, box.origin.y + box.size.height }, { box.origin.x + box.size.width, box.origin.y } });
    strokePath(c, path, palette::ink, 1.6);
}

// A hairline that fades in over its first third and out over its last: cut with a left cap of a
// third and a right cap of two thirds, the single middle column stretches solid.
void drawRowDivider(Context& c, Size s)
{
    // For the 31-wide source, third is 10. The fade-in covers x 0 to 10, solid line covers x 10 to
    // 11, and the fade-out covers x 11 to 31. That matches the catalogue's caps of 10 and 20,
    // which leave only column 10, the solid one, to stretch.
    CGFloat third = std::floor(s.width / 3);
    auto gradient = cg::Gradient::create({ palette::line.colorWithAlphaComponent(0), palette::line });
    // Each gradient is bracketed by save and restore so its clip does not carry into the next
    // step. Without that, the solid middle and the second gradient would be clipped to the first
    // third.
    c.saveGState();
    c.clipToRect(RectMake(0, 0, third, s.height));
    c.drawLinearGradient(*gradient, { 0, 0 }, { third, 0 }, 0);
    c.restoreGState();
    c.setFillColor(palette::line);
    c.fillRect(RectMake(third, 0, s.width - 2 * third, s.height));
    auto back = cg::Gradient::create({ palette::line, palette::line.colorWithAlphaComponent(0) });
    c.saveGState();
    // The clip starts where the solid column ends, s.width - 2 * third, so the fade-out takes
    // exactly the right cap.
    c.clipToRect(RectMake(s.width - 2 * third, 0, 2 * third, s.height));
    c.drawLinearGradient(*back, { s.width - 2 * third, 0 }, { s.width, 0 }, 0);
    c.restoreGState();
}

template<bool Pressed>
void drawActionButton(Context& c, Size s)
{
    // The ring is inset one point. Pressing swaps the fill to highlight and the stroke and glyph
    // to accent.
    cg::Path ring;
    ring.addEllipseInRect(RectInset(bounds(s), 1, 1));
    fillPath(c, ring, Pressed ? palette::highlight : palette::paper);
    strokePath(c, ring, Pressed ? palette::accent : palette::line, 1);
    glyphEllipsis(c, centred(s, 14, 14), Pressed ? palette::accent : palette::ink);
}

// The number input panel: white, its lower edge a hairline over a short shadow. The whole width
// stretches, so nothing in it varies across.
void drawInputPanel(Context& c, Size s)
{
    // For the 80-high source, edge is 74. The top 30 rows fade from wash to paper, rows 30 to 74
    // are paper, the hairline is on row 73 and the shadow takes rows 74 to 80. The insets 60 over
    // 19 leave row 60 to stretch, which lies in the plain paper band, so a taller panel adds only
    // white.
    const CGFloat edge = s.height - 6;
    fillRectVertically(c, RectMake(0, 0, s.width, 30), palette::wash, palette::paper);
    c.setFillColor(palette::paper);
    c.fillRect(RectMake(0, 30, s.width, edge - 30));
    c.setFillColor(palette::line);
    c.fillRect(RectMake(0, edge - 1, s.width, 1));
    fillRectVertically(c, RectMake(0, edge, s.width, 6), { 0.1, 0.15, 0.2, 0.18 }, { 0.1, 0.15, 0.2, 0 });
}

template<bool Pressed>
void drawInputScan(Context& c, Size s)
{
    // A smaller face-and-glyph pair: the code mark in a 16-point box, accent when not pressed.
    buttonFace(c, bounds(s), 5, Pressed);
    glyphQRCode(c, centred(s, 16, 16), Pressed ? palette::accentDark : palette::accent);
}

// --- courier catalogue, news, deals ------------------------------------------------------------

void drawQRAccessory(Context& c, Size s) { glyphQRCode(c, centred(s, 16, 16), palette::ink); }

// The chevron runs from the top-left to the right middle to the bottom-left, stroked 1.5 wide. On
// 6 x 11 it passes (1, 1), (4.8, 5.5) and (1, 10).
void drawDisclosure(Context& c, Size s)
{
    cg::Path path;
    path.addLines({ { 1, 1 }, { s.width - 1.2, s.height / 2 }, { 1, s.height - 1 } });
    strokePath(c, path, palette::ink, 1.5);
}

void drawUnreadBadge(Context& c, Size s)
{
    // The radius is half the height: 8 on 16 x 16. Under middle(16, 16) the caps are 8 and 7
    // across, so the round ends stay while the one middle column widens for longer counts.
    cg::Path pill = roundedRect(bounds(s), s.height / 2);
    fillPath(c, pill, palette::alert);
}

template<bool Selected>
void drawFavourite(Context& c, Size s)
{
    // The disc is a dark translucent backing that keeps the star visible over any photo. The star
    // uses a 17-point box either way; on or off changes only its colours and stroke width.
    cg::Path disc;
    disc.addEllipseInRect(RectInset(bounds(s), 0.5, 0.5));
    fillPath(c, disc, { 0.1, 0.15, 0.2, 0.35 });
    if (Selected)
        glyphStar(c, centred(s, 17, 17), palette::accent, palette::paper, 1.2);
    else
        glyphStar(c, centred(s, 17, 17), { 1, 1, 1, 0.15 }, palette::paper, 1.4);
}

template<bool Selected>
void drawLinkButton(Context& c, Size s)
{
    // The face is inset 0.5 with radius 5. Selected passes accentDark at both ends of the fill, so
    // the face is flat; otherwise it grades from an orange to the accent. Both states get an
    // accentDark outline.
    cg::Rect face = RectInset(bounds(s), 0.5, 0.5);
    cg::Path path = roundedRect(face, 5);
    if (Selected)
        fillPathVertically(c, path, face, palette::accentDark, palette::accentDark);
    else
        fillPathVertically(c, path, face, { 0.93, 0.44, 0.12 }, palette::accent);
    strokePath(c, path, palette::accentDark, 1);
}

// Shown until a courier's logo arrives: a quiet card with the parcel mark.
void drawLogoPlaceholder(Context& c, Size s)
{
    // The same inset-card recipe as the number card, with a 20-point parcel mark in the settled
    // grey.
    cg::Path path = roundedRect(RectInset(bounds(s), 0.5, 0.5), 4);
    fillPath(c, path, palette::wash);
    strokePath(c, path, palette::line, 1);
    glyphParcel(c, centred(s, 20, 20), palette::settled, 1.5);
}

// The search field's background: a white rounded field with the magnifier in its left cap.
void drawSearchField(Context& c, Size s)
{
    // Inset by 0.5 across and 3.5 down: on 81 x 36 the face is 80 x 29, and radius 14.5 makes its
    // ends full half circles.
    cg::Rect face = RectInset(bounds(s), 0.5, 3.5);
    cg::Path path = roundedRect(face, face.size.height / 2);
    fillPath(c, path, palette::paper);
    strokePath(c, path, palette::line, 1);
    cg::Path lens;
    // The lens and handle lie within the 40-point left cap of middle(81, 36). The lens is 11
    // across at x 14 to 25 and y 11 to 22 on a 36-high field, and the handle runs from (23.5,
    // 20.5) to (28, 25).
    lens.addEllipseInRect(RectMake(14, s.height / 2 - 7, 11, 11));
    strokePath(c, lens, palette::ink, 1.6);
    cg::Path handle;
    handle.addLines({ { 23.5, s.height / 2 + 2.5 }, { 28, s.height / 2 + 7 } });
    strokePath(c, handle, palette::ink, 2);
}

// The pop-up menu's marked row and its row separator, on the menu's dark bubble.
void drawMenuSelectedRow(Context& c, Size s)
{
    // Inset 3 with radius 5, in the accent at 85% alpha so the menu's bubble shows faintly through
    // it.
    fillPath(c, roundedRect(RectInset(bounds(s), 3, 3), 5), palette::accent.colorWithAlphaComponent(0.85));
}

void drawMenuRowLine(Context& c, Size s)
{
    // Only the left half of each tile is filled: on the 4 x 1 tile, x 0 to 2. Repeated as a
    // pattern, this gives a line of 2-point dashes with 2-point gaps.
    c.setFillColor({ 1, 1, 1, 0.35 });
    c.fillRect(RectMake(0, 0, s.width / 2, s.height));
}

template<bool Left>
void drawBrowserArrow(Context& c, Size s)
{
    // A filled triangle, 4 points in from the sides and 2 from top and bottom. On 18 x 18, Left
    // puts the tip at (4, 9) and the base at x 14, from y 2 to 16. Right mirrors this. The
    // catalogue's back entry passes true.
    cg::Path path;
    if (Left)
        path.addLines({ { 4, s.height / 2 }, { s.width - 4, 2 }, { s.width - 4, s.height - 2 } });
    else
        path.addLines({ { s.width - 4, s.height / 2 }, { 4, 2 }, { 4, s.height - 2 } });
    path.closeSubpath();
    fillPath(c, path, palette::paper);
}

// --- pull to refresh ---------------------------------------------------------------------------

template<bool Up>
void drawPullArrow(Context& c, Size s)
{
    // The arrow runs down the centre, 1.5 points from each end: on 15 x 19, from y 1.5 to 17.5 at
    // x 7.5. Up just swaps the two ends.
    CGFloat x = s.width / 2;
    if (Up)
        arrow(c, { x, s.height - 1.5 }, { x, 1.5 }, palette::ink, 1.8);
    else
        arrow(c, { x, 1.5 }, { x, s.height - 1.5 }, palette::ink, 1.8);
}

// --- tip window --------------------------------------------------------------------------------

void drawTipFailed(Context& c, Size s)
{
    cg::Path ring;
    // Inset 1.5 with a 2-point stroke puts the ring's outer edge half a point inside the 28 x 28
    // picture.
    ring.addEllipseInRect(RectInset(bounds(s), 1.5, 1.5));
    strokePath(c, ring, palette::paper, 2);
    glyphCross(c, centred(s, 16, 16), palette::paper, 2.2);
}

void drawTipSuccess(Context& c, Size s)
{
    cg::Path ring;
    ring.addEllipseInRect(RectInset(bounds(s), 1.5, 1.5));
    strokePath(c, ring, palette::paper, 2);
    glyphCheck(c, centred(s, 18, 18), palette::paper, 2.4);
}

// Both are single glyphs in a box inset one point, white for the tip window's dark box.
void drawTipWarning(Context& c, Size s) { glyphWarning(c, RectInset(bounds(s), 1, 1), palette::paper, 2); }
void drawTipWifi(Context& c, Size s) { glyphWifi(c, RectInset(bounds(s), 1, 1), palette::paper, 2.4); }

// --- first-run guides --------------------------------------------------------------------------

// A highlighted copy of a control with a dashed ring around it, for the guides' dark overlay.
void ring(Context& c, const cg::Path& path)
{
    // The dash is set between save and restore, so later strokes in the same picture stay solid.
    // The pattern is 4 points on and 3 off.
    c.saveGState();
    const CGFloat dash[] = { 4, 3 };
    c.setLineDash(0, dash);
    strokePath(c, path, palette::paper, 1.5);
    c.restoreGState();
}

void drawGuideMainButton(Context& c, Size s)
{
    // Where the orders screen's add button sits, seen from the guide's top-right corner: its
    // 52 x 31 picture stretched to the title bar's height less 7, at the top right.
    cg::Rect button = RectMake(s.width - 52, 0, 52, 43);
    // This draws the real add button at its 52 x 31 size, stretched down to 43 points. It moves
    // the origin to the button's corner, here x 20 in the 72-wide guide, and scales y by 43 / 31 ≈
    // 1.39. The restore ends that transform before the ring is drawn in the picture's own
    // coordinates.
    c.saveGState();
    c.translateCTM(button.origin.x, button.origin.y);
    c.scaleCTM(1, button.size.height / 31);
    drawAddButton<false>(c, Size { 52, 31 });
    c.restoreGState();
    // The ring stays inside the picture, whose top and right edges are the button's.
    ring(c, roundedRect(RectMake(button.origin.x - 4, 1, button.size.width + 3, button.size.height + 4), 8));
}

void drawGuideMainContent(Context& c, Size)
{
    // The arrow runs from just right of the caption up to the top right, at (234, 6), toward the
    // ringed add button.
    curvedArrow(c, { 150, 62 }, { 215, 56 }, { 234, 6 }, palette::paper, 2.2);
    c.setFillColor(palette::paper);
    cg::drawInRect("添加运单", RectMake(6, 48, 140, 30), cg::Font::boldSystemFontOfSize(20), cg::LineBreakMode::Clip, cg::TextAlignment::Left);
}

void drawGuideNumberButtons(Context& c, Size)
{
    // The add and scan buttons of the order screen's footer, 75 points apart, 8 points below
    // the picture's top.
    const std::pair<CGFloat, void (*)(Context&, Size)> buttons[] = { { 3, drawRoundAdd<false> }, { 78, drawRoundScan<false> } };
    // Each button is drawn by its own function at the origin after translating to (x, 8). A
    // 48-point button plus a ring inset -2 makes a 52-point circle. The second circle spans x 76
    // to 128, exactly the 128-wide picture's right edge.
    for (auto [x, draw] : buttons) {
        cg::Rect button = RectMake(x, 8, 48, 48);
        c.saveGState();
        c.translateCTM(x, 8);
        draw(c, button.size);
        c.restoreGState();
        cg::Path path;
        path.addEllipseInRect(RectInset(button, -2, -2));
        ring(c, path);
    }
}

void drawGuideNumberContent(Context& c, Size)
{
    // Arrows up towards the buttons' centres (106, -53) and (181, -53), captions below them.
    arrow(c, { 70, 58 }, { 100, 2 }, palette::paper, 2.2);
    // The two arrows start under the captions' centres and end at (100, 2) and (184, 2), near the
    // buttons above.
    arrow(c, { 205, 58 }, { 184, 2 }, palette::paper, 2.2);
    c.setFillColor(palette::paper);
    cg::Font font = cg::Font::boldSystemFontOfSize(18);
    // Both captions share one 18-point bold font. Each is centred in its own 120-wide box, at x 10
    // and x 150.
    cg::drawInRect("添加快递", RectMake(10, 66, 120, 28), font, cg::LineBreakMode::Clip, cg::TextAlignment::Center);
    cg::drawInRect("扫码添加", RectMake(150, 66, 120, 28), font, cg::LineBreakMode::Clip, cg::TextAlignment::Center);
}

void drawIKnowButton(Context& c, Size s)
{
    // On 100 x 36 the inset face is 98 x 34, and radius 36 / 2 - 1 = 17 is half its height, so the
    // ends are fully round.
    cg::Path path = roundedRect(RectInset(bounds(s), 1, 1), s.height / 2 - 1);
    fillPath(c, path, { 1, 1, 1, 0.12 });
    strokePath(c, path, palette::paper, 1.5);
    centredText(c, "我知道了", bounds(s), cg::Font::boldSystemFontOfSize(15), palette::paper);
}

// --- scanner and application icon --------------------------------------------------------------

void drawScanFrame(Context& c, Size s)
{
    // The frame is inset 2: on 220 x 220 it is 216 square at (2, 2). A faint white outline traces
    // it.
    cg::Rect frame = RectInset(bounds(s), 2, 2);
    strokePath(c, roundedRect(RectInset(frame, 0.5, 0.5), 2), { 1, 1, 1, 0.45 }, 1);
    const CGFloat arm = 26, w = 4;
    // The corner points sit half the 4-point stroke inside the frame, so each stroke's outer edge
    // lies on the frame edge. l and t are 4, and r and b are 216.
    CGFloat l = frame.origin.x + w / 2, t = frame.origin.y + w / 2;
    CGFloat r = frame.origin.x + frame.size.width - w / 2, b = frame.origin.y + frame.size.height - w / 2;
    // dx and dy point each corner's two 26-point arms into the frame: +1 runs right or down, -1
    // runs left or up.
    for (auto [x, y, dx, dy] : { std::tuple { l, t, 1.0, 1.0 }, std::tuple { r, t, -1.0, 1.0 }, std::tuple { l, b, 1.0, -1.0 }, std::tuple { r, b, -1.0, -1.0 } }) {
        cg::Path corner;
        corner.addLines({ { x, y + dy * arm }, { x, y }, { x + dx * arm, y } });
        strokePath(c, corner, palette::accent, w);
    }
}

// The chevron nearly fills the 18-point item, inset 2, in white for the reader's dark page.
void drawCodeBack(Context& c, Size s) { glyphChevron(c, RectInset(bounds(s), 2, 2), true, palette::paper, 2.2); }

// The sign-on page's close button: a dark disc with a white ring and cross, in the top-left
// corner of the page's frame.
void drawPageClose(Context& c, Size s)
{
    // On 29 x 29 the disc is 25 across with radius 12.5, so it is a full circle. The cross is
    // inset 30% of the disc on each side, a 10-point box.
    cg::Rect disc = RectInset(bounds(s), 2, 2);
    cg::Path round = roundedRect(disc, disc.size.width / 2);
    fillPath(c, round, { 0.18, 0.18, 0.2, 0.9 });
    strokePath(c, round, palette::paper, 1.6);
    glyphCross(c, RectInset(disc, disc.size.width * 0.3, disc.size.height * 0.3), palette::paper, 2.0);
}

void drawAppIcon(Context& c, Size s)
{
    // Every measure scales with the picture. At 57 points the corners are 10.26, the parcel's box
    // is inset 11.4 to 34.2 square, and its stroke is 3.135, so other icon sizes keep the same
    // proportions.
    cg::Path tile = roundedRect(bounds(s), s.width * 0.18);
    fillPathVertically(c, tile, bounds(s), { 0.96, 0.50, 0.16 }, palette::accentDark);
    glyphParcel(c, RectInset(bounds(s), s.width * 0.2, s.height * 0.2), palette::paper, s.width * 0.055);
}

// --- the partner kit's bundle -----------------------------------------------------------------

// Its web page's bar, taken whole at the bar's size: the house slate, dark enough for the
// platform's white bar titles, with a bright top edge and a dark hairline at the bottom.
void drawKitNavigationBar(Context& c, Size s)
{
    // The gradient goes from ink to inkDark. Then there is a white row at 0.25 alpha on top and a
    // dark hairline on the last row.
    fillRectVertically(c, RectMake(0, 0, s.width, s.height), palette::ink, palette::inkDark);
    c.setFillColor({ 1, 1, 1, 0.25 });
    c.fillRect(RectMake(0, 0, s.width, 1));
    c.setFillColor({ 0.16, 0.19, 0.22 });
    c.fillRect(RectMake(0, s.height - 1, s.width, 1));
}

// The messaging client's mark beside the nickname on the avatar screen: a rounded accent tile
// with a white speech bubble, on the screen's dark band.
void drawKitMessagingIcon(Context& c, Size s)
{
    // The tile is a square 92% of the width, centred vertically. On 36 x 40 it is inset 1.44
    // across and (40 - 33.12) / 2 = 3.44 down, so the tile is 33.12 square.
    cg::Rect tile = RectInset(bounds(s), s.width * 0.04, (s.height - s.width * 0.92) / 2);
    cg::Path face = roundedRect(tile, tile.size.width * 0.22);
    fillPathVertically(c, face, tile, { 0.96, 0.50, 0.16 }, palette::accentDark);
    // The bubble is inset 20% of the tile across and 26% down, then raised 4% of the tile to make
    // room for the tail below it.
    cg::Rect bubble = RectInset(tile, tile.size.width * 0.2, tile.size.height * 0.26);
    bubble.origin.y -= tile.size.height * 0.04;
    fillPath(c, roundedRect(bubble, bubble.size.height * 0.45), palette::paper);
    cg::Path tail;
    // The tail's two top corners sit one point above the bubble's bottom so they merge into its
    // fill. Its tip hangs 13% of the tile below the bubble, toward the left.
    tail.moveToPoint({ bubble.origin.x + bubble.size.width * 0.28, cg::RectGetMaxY(bubble) - 1 });
    tail.addLineToPoint({ bubble.origin.x + bubble.size.width * 0.18, cg::RectGetMaxY(bubble) + tile.size.height * 0.13 });
    tail.addLineToPoint({ bubble.origin.x + bubble.size.width * 0.5, cg::RectGetMaxY(bubble) - 1 });
    tail.closeSubpath();
    fillPath(c, tail, palette::paper);
}

// The toast's icons, white on its dark box: drawn at twice the size they show, since the
// toast halves its icon.
void drawKitToastError(Context& c, Size s)
{
    cg::Path ring;
    // Every measure is a fraction of the size. At 56 the ring is inset 3.36 and stroked 3.92, and
    // the cross is 22.4 square with a 4.48 stroke, so it reads the same once shown at 28.
    ring.addEllipseInRect(RectInset(bounds(s), s.width * 0.06, s.height * 0.06));
    strokePath(c, ring, palette::paper, s.width * 0.07);
    glyphCross(c, centred(s, s.width * 0.4, s.height * 0.4), palette::paper, s.width * 0.08);
}

void drawKitToastSuccess(Context& c, Size s)
{
    cg::Path ring;
    ring.addEllipseInRect(RectInset(bounds(s), s.width * 0.06, s.height * 0.06));
    strokePath(c, ring, palette::paper, s.width * 0.07);
    // Same ring as the error icon; the check's box is 46% of the size, 25.76 at 56.
    glyphCheck(c, centred(s, s.width * 0.46, s.height * 0.46), palette::paper, s.width * 0.085);
}

// --- the share kit's bundle ---------------------------------------------------------------------

// The kit's platforms in the order of its share types, each a tile of its own colour carrying the
// first character of the name the kit shows for it: our own plain marks, no service's logo.
struct SharePlatform {
    // The same word that ends this platform's file names in the catalogue.
    const char* type;
    // A single character drawn white in the middle of the tile.
    const char* mark;
    // The tile's base colour; drawPlatformTile lightens it by 18% at the top of its gradient.
    cg::Color colour;
};
// It fixes the table's length, and the templates below index the table by their I.
constexpr int sharePlatformCount = 8;
// Order matters: drawShareMenuButton<I>, drawShareSystemButton<I> and drawShareToggle<I, …> take
// entry I. Moving an entry changes which file gets which tile.
const SharePlatform sharePlatforms[sharePlatformCount] = {
    { "strandpipit", "S", { 0.85, 0.26, 0.22 } },
    { "kaixin", "开", { 0.93, 0.55, 0.13 } },
    { "kkdenglu", "K", { 0.95, 0.72, 0.15 } },
    { "kkpipit", "C", { 0.20, 0.55, 0.85 } },
    { "palaver_session", "P", { 0.24, 0.70, 0.34 } },
    { "palaver_timeline", "朋", { 0.18, 0.56, 0.50 } },
    { "sms", "短", { 0.36, 0.76, 0.30 } },
    { "email", "邮", { 0.38, 0.45, 0.80 } },
};

cg::Color lighter(const cg::Color& colour, CGFloat by)
{
    // Each channel moves the fraction by toward 1, and alpha is kept. For example, red 0.85
    // lightened by 0.18 becomes 0.85 + 0.15 × 0.18 = 0.877.
    return { colour.red + (1 - colour.red) * by, colour.green + (1 - colour.green) * by, colour.blue + (1 - colour.blue) * by, colour.alpha };
}

// A rounded tile in the platform's colour with its mark; `dimmed` greys it out.
void drawPlatformTile(Context& c, const cg::Rect& box, const SharePlatform& platform, bool dimmed)
{
    // Dimmed tiles use one shared grey instead of the platform's colour, and keep the mark.
    cg::Color colour = dimmed ? cg::Color { 0.72, 0.74, 0.77 } : platform.colour;
    // The radius and the mark's font size follow the shorter side. A 36-point tile gets radius
    // 7.92 and a 19.8-point mark.
    cg::Path tile = roundedRect(box, std::min(box.size.width, box.size.height) * 0.22);
    fillPathVertically(c, tile, box, lighter(colour, 0.18), colour);
    centredText(c, platform.mark, box, cg::Font::boldSystemFontOfSize(std::min(box.size.width, box.size.height) * 0.55), palette::paper);
}

// The tile fills the picture less one point: 36 square on the 38 x 38 button.
template <int I>
void drawShareMenuButton(Context& c, Size s) { drawPlatformTile(c, RectInset(bounds(s), 1, 1), sharePlatforms[I], false); }

template <int I>
void drawShareSystemButton(Context& c, Size s)
{
    // The system-styled menu sits on a dark panel: the tile gets a faint rim to stand off it.
    cg::Path rim = roundedRect(RectInset(bounds(s), 1, 1), s.width * 0.22);
    // The rim is a white 0.25-alpha rounded square inset 1, with radius 22% of the width: 12.54 on
    // 57. The tile drawn over it is inset 3, so two points of rim show around it.
    fillPath(c, rim, { 1, 1, 1, 0.25 });
    drawPlatformTile(c, RectInset(bounds(s), 3, 3), sharePlatforms[I], false);
}

template <int I, bool selected>
void drawShareToggle(Context& c, Size s)
{
    // A square two points shorter than the picture, centred: on 30 x 24 it is 22 square at (4, 1).
    // An unselected toggle draws it dimmed.
    CGFloat side = s.height - 2;
    drawPlatformTile(c, centred(s, side, side), sharePlatforms[I], !selected);
}

void drawShareHeader(Context& c, Size s)
{
    // The gradient goes from white to a pale grey, with a hairline on the last row.
    fillRectVertically(c, bounds(s), { 1, 1, 1 }, { 0.90, 0.925, 0.95 });
    c.setFillColor(palette::line);
    c.fillRect(RectMake(0, s.height - 1, s.width, 1));
}

void drawShareFooter(Context& c, Size s)
{
    // The gradient is a touch darker, with the hairline on the top row instead, where the footer
    // meets the content above.
    fillRectVertically(c, bounds(s), { 0.93, 0.945, 0.96 }, { 0.86, 0.885, 0.91 });
    c.setFillColor(palette::line);
    c.fillRect(RectMake(0, 0, s.width, 1));
}

// A bare face with no caption, inset 1 across and 2 down: 59 x 28 on 61 x 32.
void drawShareHeaderButton(Context& c, Size s) { buttonFace(c, RectInset(bounds(s), 1, 2), 5, false); }

void drawShareMenuHeaderIcon(Context& c, Size s)
{
    // A box with an arrow leaving it: "share".
    cg::Rect box = RectMake(1, s.height * 0.4, s.width * 0.62, s.height * 0.55);
    // On 19 x 17 the box is 11.78 x 9.35 at (1, 6.8). The arrow starts inside it and curves out to
    // the top right, just inside the edge.
    strokePath(c, roundedRect(box, 2), palette::accent, 1.6);
    curvedArrow(c, { s.width * 0.3, s.height * 0.62 }, { s.width * 0.42, s.height * 0.12 }, { s.width - 1.5, s.height * 0.2 }, palette::accent, 1.6);
}

void drawShareMenuCancelButton(Context& c, Size s)
{
    // Inset 0.5 with radius 2, matching the catalogue's 2-point side caps, so the corners stay in
    // the caps while the middle stretches.
    cg::Path face = roundedRect(RectInset(bounds(s), 0.5, 0.5), 2);
    fillPathVertically(c, face, bounds(s), { 1, 1, 1 }, { 0.90, 0.91, 0.93 });
    strokePath(c, face, palette::line, 1);
}

void drawShareReturnButton(Context& c, Size s)
{
    // The chevron's box is a square 56% of the height, starting 14 points from the left: on 50 x
    // 28 it is 15.68 square at (14, 6.16).
    glyphChevron(c, RectMake(14, s.height * 0.22, s.height * 0.56, s.height * 0.56), true, palette::inkDark, 2.6);
}

void drawShareDialogClose(Context& c, Size s)
{
    // Inset 3 on 30 x 30 gives a 24-point circle of radius 12. The cross box is inset 30%, 9.6
    // square, with a 2.2-point stroke.
    cg::Rect disc = RectInset(bounds(s), 3, 3);
    cg::Path round = roundedRect(disc, disc.size.width / 2);
    fillPath(c, round, { 0.15, 0.16, 0.18, 0.92 });
    strokePath(c, round, palette::paper, 2);
    glyphCross(c, RectInset(disc, disc.size.width * 0.3, disc.size.height * 0.3), palette::paper, 2.2);
}

void drawShareSystemBackground(Context& c, Size s)
{
    // A dark translucent sheet with a lighter top edge (the 60-point top cap holds the sheen).
    cg::Path sheet = roundedRect(bounds(s), 4);
    // The sheet grades from a lighter to a darker near-black, both at 0.94 alpha, with radius 4.
    fillPathVertically(c, sheet, bounds(s), { 0.22, 0.24, 0.28, 0.94 }, { 0.08, 0.09, 0.11, 0.94 });
    c.setFillColor({ 1, 1, 1, 0.35 });
    // The sheen runs from x 4 to width - 4. On the 16-wide source that is exactly the columns
    // between the 4-point side caps, so it stretches with the panel while the rounded corners stay
    // in the caps.
    c.fillRect(RectMake(4, 0, s.width - 8, 1));
}

void drawShareSystemCancelButton(Context& c, Size s)
{
    // The radius of 10 plus the one-point inset fits within the catalogue's 12-point caps, so the
    // corners never stretch.
    cg::Path face = roundedRect(RectInset(bounds(s), 1, 1), 10);
    fillPathVertically(c, face, bounds(s), { 0.36, 0.38, 0.42 }, { 0.18, 0.19, 0.22 });
    strokePath(c, face, { 0, 0, 0, 0.6 }, 1);
}

void drawShareRemoveImage(Context& c, Size s)
{
    // An 18-point circle centred in 30 x 30, at (6, 6) with radius 9. The cross is inset 5 to an
    // 8-point box.
    cg::Rect disc = centred(s, 18, 18);
    fillPath(c, roundedRect(disc, 9), { 0.25, 0.27, 0.30, 0.85 });
    glyphCross(c, RectInset(disc, 5, 5), palette::paper, 1.8);
}

// One gradient from a faint shadow to clear over the whole tile; as a pattern it repeats across
// the panel.
void drawShareMiddleShadow(Context& c, Size s) { fillRectVertically(c, bounds(s), { 0.1, 0.15, 0.2, 0.14 }, { 0.1, 0.15, 0.2, 0 }); }

void drawShareToggleCheck(Context& c, Size s)
{
    // On 15 x 15 the inset face is 14 square with radius 7, so it is a circle. The check takes the
    // middle 7 x 7.
    cg::Path disc = roundedRect(RectInset(bounds(s), 0.5, 0.5), s.width / 2 - 0.5);
    fillPath(c, disc, palette::success);
    strokePath(c, disc, palette::paper, 1);
    glyphCheck(c, RectInset(bounds(s), 4, 4), palette::paper, 1.6);
}

template <bool enabled>
void drawShareAddImage(Context& c, Size s)
{
    // A small picture frame with a plus: add the screenshot again.
    cg::Color ink = enabled ? palette::inkDark : palette::settled;
    // On 30 x 25 the frame is 20 x 18 at (2, 3). The hill runs from (4, 19) to a peak at (10,
    // 11.1) and down to (20, 19), inside the frame.
    cg::Rect frame = RectMake(2, 3, s.width - 10, s.height - 7);
    strokePath(c, roundedRect(frame, 2), ink, 1.5);
    cg::Path hill;
    hill.moveToPoint({ frame.origin.x + 2, frame.origin.y + frame.size.height - 2 });
    hill.addLineToPoint({ frame.origin.x + frame.size.width * 0.4, frame.origin.y + frame.size.height * 0.45 });
    hill.addLineToPoint({ frame.origin.x + frame.size.width - 2, frame.origin.y + frame.size.height - 2 });
    strokePath(c, hill, ink, 1.3);
    // The plus badge is 11 points across at (18, 13), in the bottom-right corner, with radius 5.5,
    // so it is a circle. It overlaps the frame's corner. Disabled turns both the frame and the
    // badge to the settled grey.
    cg::Rect badge = RectMake(s.width - 12, s.height - 12, 11, 11);
    fillPath(c, roundedRect(badge, 5.5), enabled ? palette::accent : palette::settled);
    glyphPlus(c, RectInset(badge, 2.5, 2.5), palette::paper, 1.5);
}

// --- the table ---------------------------------------------------------------------------------

constexpr cg::EdgeInsets none {};

// Each entry lists its name, its size in points, a description, stretch insets in the order top,
// left, bottom, right, a backdrop and a draw function. Dark marks the pictures drawn for dark
// surfaces. Names go into file names unchanged. Several entries share one function at different
// sizes: for example, drawVerticalDivider serves both the 2 x 30 and the 1 x 20 divider, and
// drawLogoPlaceholder serves two names.
std::vector<Artwork> makeCatalogue()
{
    using B = Backdrop;
    // Sizes come from the frames the pictures are shown in; where a picture is shown at its own
    // size and no frame says how large, the size is this artwork's choice and says so.
    return {
        // Title strip and navigation bar.
        { "title_bg", { 320, 50 }, "title strip behind every screen's title and bar buttons (layer contents)", none, B::Light, drawTitleStrip },
        { "bar_top_bg_", { 320, 44 }, "navigation bar background, drawn at its origin (44: a bar's height)", none, B::Light, drawNavigationBar },
        { "title_icon_ex", { 92, 28 }, "logo centred in the title strip of a screen without a title (size chosen)", none, B::Light, drawTitleLogo },
        { "main_bg", { 16, 16 }, "pattern tile of the window and screen backgrounds (size chosen)", none, B::Light, drawMainBackground },
        { "btn_return_nor", { 52, 31 }, "back button, normal (title-bar buttons are 31 high)", none, B::Light, drawReturnButton<false> },
        { "btn_return_pressed", { 52, 31 }, "back button, pressed", none, B::Light, drawReturnButton<true> },
        { "title_add_btn_nor", { 52, 31 }, "new-order button of the orders and couriers screens, normal", none, B::Light, drawAddButton<false> },
        { "title_add_btn_pressed", { 52, 31 }, "new-order button, pressed", none, B::Light, drawAddButton<true> },
        { "btn_complete_nor", { 52, 31 }, "complete button of a new order, normal (frame 51.5 x 31)", none, B::Light, drawCompleteButton<false> },
        { "btn_complete_pressed", { 52, 31 }, "complete button, pressed", none, B::Light, drawCompleteButton<true> },
        { "btn_more_nor", { 52, 31 }, "more button of an order, normal (frame 51.5 x 31)", none, B::Light, drawMoreButton<false> },
        { "btn_more_pressed", { 52, 31 }, "more button, pressed", none, B::Light, drawMoreButton<true> },
        { "btn_comfirm_nor", { 52, 31 }, "confirm button of the number input, normal (frame 51.5 x 31)", none, B::Light, drawConfirmButton<false> },
        { "btn_comfirm_pressed", { 52, 31 }, "confirm button, pressed", none, B::Light, drawConfirmButton<true> },
        { "fav_btn_bg_nor", { 62, 31 }, "favourites button of the news screen, normal (62 wide, bar height 31)", none, B::Light, drawFavouritesButton<false> },
        { "fav_btn_bg_pressed", { 62, 31 }, "favourites button, pressed", none, B::Light, drawFavouritesButton<true> },
        { "icon_clear_", { 53, 36 }, "background of a titled right bar button, normal and highlighted (frame 53 x 36)", none, B::Light, drawPlainButton },
        { "bianji_off", { 24, 26 }, "edit bar button, normal (24 x 26)", none, B::Light, drawEditButton<false> },
        { "bianji_on", { 24, 26 }, "edit bar button, highlighted", none, B::Light, drawEditButton<true> },

        // Tab bar.
        { "bottom_bar_bg_e", { 320, 45 }, "tab bar background (the bar is 45 high)", none, B::Light, drawTabBar },
        { "tabs_btn_bg_pressed_e", { 80, 45 }, "selected tab button background (a quarter of the bar)", none, B::Light, drawTabSelected },
        { "tab_orders_icon", { 20, 20 }, "tab icon: my orders (20: leaves room for the 12 pt title below it in 45)", none, B::Light, drawTabOrders },
        { "tab_info_icon", { 20, 20 }, "tab icon: overseas shopping news", none, B::Light, drawTabInfo },
        { "tab_express_icon", { 20, 20 }, "tab icon: courier information", none, B::Light, drawTabExpress },
        { "tab_icon_setting_icon", { 20, 20 }, "tab icon: settings", none, B::Light, drawTabSetting },
        { "new_notify", { 20, 12 }, "new-item badge at a tab button's top right (20 x 12)", none, B::Light, drawNewBadge },

        // Courier kind menu bar.
        { "tab_bg", { 20, 40 }, "kind menu bar background, stretched from its middle (bar 40 high)", middle(20, 40), B::Light, drawMenuBar },
        { "express_tab_bg", { 20, 40 }, "sheen over the kind menu's strip, stretched from its middle", middle(20, 40), B::Light, drawMenuStrip },
        { "tab_xian_on", { 20, 2 }, "underline of the selected kind (2 high, scaled to the item)", none, B::Light, drawMenuUnderline },
        { "express_tab_divider", { 2, 30 }, "divider between kinds, 2 wide, bottom-aligned (height chosen)", none, B::Light, drawVerticalDivider },

        // Order list.
        { "order_item_bg", { 50, 50 }, "order card, resizable", { 20, 20, 25, 25 }, B::Light, drawOrderCard },
        { "order_item_bottom_img", { 320, 30 }, "order card's lower edge (30 high, scaled to the row's width)", none, B::Light, drawOrderCardBottom },
        { "my_order_list_selector_item", { 8, 8 }, "pattern tile of a selected order row (size chosen)", none, B::Light, drawSelectedPattern },
        { "order_refresh_nor", { 45, 32 }, "refresh button of an order row, normal (45 x 32)", none, B::Light, drawRefreshButton<false> },
        { "order_refresh_pressed", { 45, 32 }, "refresh button, pressed", none, B::Light, drawRefreshButton<true> },
        { "order_refresh_01", { 45, 32 }, "refresh spinner frame 1 of 3", none, B::Light, drawRefreshFrame<0> },
        { "order_refresh_02", { 45, 32 }, "refresh spinner frame 2 of 3", none, B::Light, drawRefreshFrame<1> },
        { "order_refresh_03", { 45, 32 }, "refresh spinner frame 3 of 3", none, B::Light, drawRefreshFrame<2> },
        { "icon_domestic_l_nor", { 23, 23 }, "domestic courier, in transit (23 x 23, also drawn at 17)", none, B::Light, drawKindIcon<0, false> },
        { "icon_domestic_l_tag", { 23, 23 }, "domestic courier, delivered or order done", none, B::Light, drawKindIcon<0, true> },
        { "icon_foreign_l_nor", { 23, 23 }, "foreign courier, in transit", none, B::Light, drawKindIcon<1, false> },
        { "icon_foreign_l_tag", { 23, 23 }, "foreign courier, delivered or order done", none, B::Light, drawKindIcon<1, true> },
        { "icon_trans_l_nor", { 23, 23 }, "forwarding courier, in transit", none, B::Light, drawKindIcon<2, false> },
        { "icon_trans_l_tag", { 23, 23 }, "forwarding courier, delivered or order done", none, B::Light, drawKindIcon<2, true> },
        { "order_item_update", { 8, 8 }, "update mark after a courier's name (size chosen)", none, B::Light, drawUpdateMark },

        // Order detail and number input.
        { "exnum_item_bg", { 20, 20 }, "order title card, stretched from its middle", middle(20, 20), B::Light, drawNumberCard },
        { "exnum_bottom_bg", { 20, 61 }, "footer under the card, stretched from its middle (61 high)", middle(20, 61), B::Light, drawNumberFooter },
        { "exnum_add_btn_nor", { 48, 48 }, "add-number button, normal (48 x 48)", none, B::Light, drawRoundAdd<false> },
        { "exnum_add_btn_pressed", { 48, 48 }, "add-number button, pressed", none, B::Light, drawRoundAdd<true> },
        { "exnum_add_qr_btn_nor", { 48, 48 }, "scan-number button, normal (48 x 48)", none, B::Light, drawRoundScan<false> },
        { "exnum_add_qr_btn_pressed", { 48, 48 }, "scan-number button, pressed", none, B::Light, drawRoundScan<true> },
        { "more_btn_bg_nor", { 90, 30 }, "row of the order's more menu, normal (90 x 30)", none, B::Dark, drawMenuItem<false> },
        { "more_btn_bg_pressed", { 90, 30 }, "row of the more menu, pressed", none, B::Dark, drawMenuItem<true> },
        { "open_arrow_down", { 14, 9 }, "expand mark of a number row (size chosen)", none, B::Light, drawOpenArrow<false> },
        { "open_arrow_top", { 14, 9 }, "collapse mark of a number row (highlighted)", none, B::Light, drawOpenArrow<true> },
        { "add_order_item_divider", { 31, 1 }, "row divider, resizable: left cap a third, right cap two thirds", { 0, 10, 0, 20 }, B::Light, drawRowDivider },
        { "action_btn_nor", { 22, 22 }, "action button of a number row, normal (size chosen)", none, B::Light, drawActionButton<false> },
        { "action_btn_pressed", { 22, 22 }, "action button, pressed", none, B::Light, drawActionButton<true> },
        { "add_exnum_bg", { 20, 80 }, "number input panel, stretched: whole width, top cap 60", { 60, 0, 19, 0 }, B::Light, drawInputPanel },
        { "add_exnum_qr_btn_nor", { 30, 30 }, "scan button of the number input, normal (size chosen)", none, B::Light, drawInputScan<false> },
        { "add_exnum_qr_btn_pressed", { 30, 30 }, "scan button of the number input, pressed", none, B::Light, drawInputScan<true> },

        // Courier catalogue, news and deals.
        { "express_qr_icon", { 20, 20 }, "accessory of a courier whose numbers scan (size chosen)", none, B::Light, drawQRAccessory },
        { "web_info_item_arrow", { 6, 11 }, "disclosure arrow of news rows (6 x 11)", none, B::Light, drawDisclosure },
        { "tab_unread_bg", { 16, 16 }, "unread count badge, stretched from its middle (16 high)", middle(16, 16), B::Light, drawUnreadBadge },
        { "devide", { 1, 20 }, "price divider of a deal, stretched below a top cap of half (1 wide)", { 10, 0, 9, 0 }, B::Light, drawVerticalDivider },
        { "favour_normal", { 24, 24 }, "favourite toggle on a deal's picture, off (size chosen)", none, B::Light, drawFavourite<false> },
        { "favour_sel", { 24, 24 }, "favourite toggle, on", none, B::Light, drawFavourite<true> },
        { "url_bg_nor", { 20, 36 }, "direct-link button of a deal, stretched from its middle (36 high)", middle(20, 36), B::Light, drawLinkButton<false> },
        { "url_bg_sel", { 20, 36 }, "direct-link button, highlighted", middle(20, 36), B::Light, drawLinkButton<true> },
        { "default_logo", { 86, 31 }, "courier logo until the real one loads (logo view 86 x 31)", none, B::Light, drawLogoPlaceholder },
        { "deafault_logo", { 86, 31 }, "the same placeholder under the name buttons ask for", none, B::Light, drawLogoPlaceholder },
        { "search_bg_nor", { 81, 36 }, "search field background, stretched from its middle; magnifier in the 40-point indent", middle(81, 36), B::Light, drawSearchField },
        { "cate_selected_bg", { 120, 40 }, "marked row of the pop-up menu (rows 40 high; width chosen)", none, B::Dark, drawMenuSelectedRow },
        { "category_sub_line", { 4, 1 }, "pattern of the pop-up menu's row separators", none, B::Dark, drawMenuRowLine },
        { "back", { 18, 18 }, "in-app browser toolbar: back (item 18 wide)", none, B::Dark, drawBrowserArrow<true> },
        { "forward", { 18, 18 }, "in-app browser toolbar: forward", none, B::Dark, drawBrowserArrow<false> },

        // Pull to refresh.
        { "arrow_down", { 15, 19 }, "pull-down arrow of a list's header (15 x 19)", none, B::Light, drawPullArrow<false> },
        { "arrow_up", { 15, 19 }, "pull-up arrow of a list's footer", none, B::Light, drawPullArrow<true> },

        // Tip window.
        { "tips_failed", { 28, 28 }, "tip icon: failure (image view 28 x 28)", none, B::Dark, drawTipFailed },
        { "tips_success", { 28, 28 }, "tip icon: success", none, B::Dark, drawTipSuccess },
        { "warning", { 28, 28 }, "tip icon: warning, no network", none, B::Dark, drawTipWarning },
        { "wifi", { 28, 28 }, "tip icon: Wi-Fi connected", none, B::Dark, drawTipWifi },

        // First-run guides, on a black overlay at 0.7.
        { "guide_main_add_btn", { 72, 50 }, "orders guide: the add button ringed, at the overlay's top right (size chosen)", none, B::Dark, drawGuideMainButton },
        { "guide_main_content", { 260, 96 }, "orders guide: caption and arrow, at (20, 30) (size chosen)", none, B::Dark, drawGuideMainContent },
        { "guide_addexnum_btn", { 128, 80 }, "new-order guide: add and scan buttons ringed, centred at y 90 (size chosen)", none, B::Dark, drawGuideNumberButtons },
        { "guide_addexnum_content", { 286, 130 }, "new-order guide: captions and arrows, at (17, 175) (size chosen)", none, B::Dark, drawGuideNumberContent },
        { "i_know_btn", { 100, 36 }, "the guides' dismiss button (size chosen)", none, B::Dark, drawIKnowButton },

        // Scanner and application icon.
        { "qr_border", { 220, 220 }, "scan frame centred on the code reader's view (size chosen)", none, B::Dark, drawScanFrame },
        { "code-back", { 18, 18 }, "back item of the code reader's help page (size chosen)", none, B::Dark, drawCodeBack },
        { "Icon", { 57, 57 }, "application icon (57: the phone's icon size)", none, B::Light, drawAppIcon },

        // Pictures of bundles inside the application's.
        { "PipitSDK.bundle/images/close", { 29, 29 }, "close button of the microblog's sign-on page, at (2, 2)", none, B::Light, drawPageClose },
        // The partner kit's bundle. Its screens read the plain files by path, so each is drawn at
        // the pixel size those screens need: the bar at 320 x 44, the mark shown at 18 x 20 from
        // twice that, the toast icons shown at half their size.
        { "CorvoOpenApi_IOS_Bundle.bundle/corvoSDKNavigationBar", { 320, 44 }, "the partner kit's web page bar, taken whole", none, B::Light, drawKitNavigationBar },
        { "CorvoOpenApi_IOS_Bundle.bundle/kkicon", { 36, 40 }, "messaging client's mark beside the avatar screen's nickname, shown at 18 x 20", none, B::Dark, drawKitMessagingIcon },
        { "CorvoOpenApi_IOS_Bundle.bundle/error", { 56, 56 }, "the partner kit's toast icon for a failure, shown at 28 x 28", none, B::Dark, drawKitToastError },
        { "CorvoOpenApi_IOS_Bundle.bundle/success", { 56, 56 }, "the partner kit's toast icon for success, shown at 28 x 28", none, B::Dark, drawKitToastSuccess },

        // The share kit's bundle, read by relative path. Sizes follow the frames the kit's
        // screens show them in.
        { "VavarSocialShareSource.bundle/common_normal/VVSocialShareHeader", { 320, 45 }, "header bar of the grid menu, edit panel and sign-in form (scaled to the bar)", none, B::Light, drawShareHeader },
        { "VavarSocialShareSource.bundle/common_normal/VVSocialShareFooter", { 8, 62 }, "pattern tile of the grid menu's footer (62 high)", none, B::Light, drawShareFooter },
        { "VavarSocialShareSource.bundle/editmodal_normal/VVSocialShareEditButton", { 61, 32 }, "edit panel's header buttons \"取消\" and \"分享\" (61 x 32)", none, B::Light, drawShareHeaderButton },
        { "VavarSocialShareSource.bundle/sharemenu_normal/VVSocialShareMenuHeaderIcon", { 19, 17 }, "icon beside the grid menu's title (19 x 17)", none, B::Light, drawShareMenuHeaderIcon },
        { "VavarSocialShareSource.bundle/sharemenu_normal/VVSocialShareMenuCancelButton", { 10, 42 }, "grid menu's cancel button, stretched between 2-point side caps (42 high)", { 0, 2, 0, 2 }, B::Light, drawShareMenuCancelButton },
        { "VavarSocialShareSource.bundle/authorizemodal/VVSocialShareAuthorizeReturnButton", { 50, 28 }, "back button of the sign-in form's header (50 x 28)", none, B::Light, drawShareReturnButton },
        { "VavarSocialShareSource.bundle/authrizedialog/VVSocialShareAuthorizeCloseButton", { 30, 30 }, "close button in the sign-in dialog's corner (30 x 30)", none, B::Light, drawShareDialogClose },
        { "VavarSocialShareSource.bundle/common_system/VVSocialShareSystemBackground", { 16, 80 }, "system-styled menu's panel, stretched: top 60, sides 4, bottom 8", { 60, 4, 8, 4 }, B::Light, drawShareSystemBackground },
        { "VavarSocialShareSource.bundle/common_system/VVSocialShareSystemMenuCancelButton", { 30, 47 }, "system-styled menu's cancel button, caps of 12 (47 high)", { 12, 12, 12, 12 }, B::Light, drawShareSystemCancelButton },
        { "VavarSocialShareSource.bundle/editmodal_normal/VVSocialShareEditCancelImage", { 30, 30 }, "edit panel: remove the picture (30 x 30)", none, B::Light, drawShareRemoveImage },
        { "VavarSocialShareSource.bundle/editmodal_normal/VVSocialShareEditMiddleShadow", { 4, 8 }, "pattern of the edit panel's shadow strip (8 high)", none, B::Light, drawShareMiddleShadow },
        { "VavarSocialShareSource.bundle/editmodal_normal/VVSocialShareEditPlatformSelect", { 15, 15 }, "check mark on a selected platform toggle (15 x 15)", none, B::Light, drawShareToggleCheck },
        { "VavarSocialShareSource.bundle/editmodal_normal/VVSocialShareEditImageEnableSelect", { 30, 25 }, "edit panel: add the picture again (30 x 25)", none, B::Light, drawShareAddImage<true> },
        { "VavarSocialShareSource.bundle/editmodal_normal/VVSocialShareEditImageUnableSelect", { 30, 25 }, "add-picture button, disabled", none, B::Light, drawShareAddImage<false> },
        { "VavarSocialShareSource.bundle/sharemenu_normal/VVSocialShareMenuButton_strandpipit", { 38, 38 }, "grid menu button of strandpipit (the 38 x 38 left by the image insets)", none, B::Light, drawShareMenuButton<0> },
        { "VavarSocialShareSource.bundle/sharemenu_normal/VVSocialShareMenuButton_kaixin", { 38, 38 }, "grid menu button of kaixin (the 38 x 38 left by the image insets)", none, B::Light, drawShareMenuButton<1> },
        { "VavarSocialShareSource.bundle/sharemenu_normal/VVSocialShareMenuButton_kkdenglu", { 38, 38 }, "grid menu button of kkdenglu (the 38 x 38 left by the image insets)", none, B::Light, drawShareMenuButton<2> },
        { "VavarSocialShareSource.bundle/sharemenu_normal/VVSocialShareMenuButton_kkpipit", { 38, 38 }, "grid menu button of kkpipit (the 38 x 38 left by the image insets)", none, B::Light, drawShareMenuButton<3> },
        { "VavarSocialShareSource.bundle/sharemenu_normal/VVSocialShareMenuButton_palaver_session", { 38, 38 }, "grid menu button of palaver_session (the 38 x 38 left by the image insets)", none, B::Light, drawShareMenuButton<4> },
        { "VavarSocialShareSource.bundle/sharemenu_normal/VVSocialShareMenuButton_palaver_timeline", { 38, 38 }, "grid menu button of palaver_timeline (the 38 x 38 left by the image insets)", none, B::Light, drawShareMenuButton<5> },
        { "VavarSocialShareSource.bundle/sharemenu_normal/VVSocialShareMenuButton_sms", { 38, 38 }, "grid menu button of sms (the 38 x 38 left by the image insets)", none, B::Light, drawShareMenuButton<6> },
        { "VavarSocialShareSource.bundle/sharemenu_normal/VVSocialShareMenuButton_email", { 38, 38 }, "grid menu button of email (the 38 x 38 left by the image insets)", none, B::Light, drawShareMenuButton<7> },
        { "VavarSocialShareSource.bundle/sharemenu_system/VVSocialShareSystemMenuButton_strandpipit", { 57, 57 }, "system-styled menu button of strandpipit (57 x 57 inside the image insets)", none, B::Dark, drawShareSystemButton<0> },
        { "VavarSocialShareSource.bundle/sharemenu_system/VVSocialShareSystemMenuButton_kaixin", { 57, 57 }, "system-styled menu button of kaixin (57 x 57 inside the image insets)", none, B::Dark, drawShareSystemButton<1> },
        { "VavarSocialShareSource.bundle/sharemenu_system/VVSocialShareSystemMenuButton_kkdenglu", { 57, 57 }, "system-styled menu button of kkdenglu (57 x 57 inside the image insets)", none, B::Dark, drawShareSystemButton<2> },
        { "VavarSocialShareSource.bundle/sharemenu_system/VVSocialShareSystemMenuButton_kkpipit", { 57, 57 }, "system-styled menu button of kkpipit (57 x 57 inside the image insets)", none, B::Dark, drawShareSystemButton<3> },
        { "VavarSocialShareSource.bundle/sharemenu_system/VVSocialShareSystemMenuButton_palaver_session", { 57, 57 }, "system-styled menu button of palaver_session (57 x 57 inside the image insets)", none, B::Dark, drawShareSystemButton<4> },
        { "VavarSocialShareSource.bundle/sharemenu_system/VVSocialShareSystemMenuButton_palaver_timeline", { 57, 57 }, "system-styled menu button of palaver_timeline (57 x 57 inside the image insets)", none, B::Dark, drawShareSystemButton<5> },
        { "VavarSocialShareSource.bundle/sharemenu_system/VVSocialShareSystemMenuButton_sms", { 57, 57 }, "system-styled menu button of sms (57 x 57 inside the image insets)", none, B::Dark, drawShareSystemButton<6> },
        { "VavarSocialShareSource.bundle/sharemenu_system/VVSocialShareSystemMenuButton_email", { 57, 57 }, "system-styled menu button of email (57 x 57 inside the image insets)", none, B::Dark, drawShareSystemButton<7> },
        { "VavarSocialShareSource.bundle/editmodal_normal/VVSocialShareEditPlatformSelected_strandpipit", { 30, 24 }, "edit panel toggle of strandpipit, selected (30 x 24)", none, B::Light, drawShareToggle<0, true> },
        { "VavarSocialShareSource.bundle/editmodal_normal/VVSocialShareEditPlatformUnselected_strandpipit", { 30, 24 }, "edit panel toggle of strandpipit, not selected", none, B::Light, drawShareToggle<0, false> },
        { "VavarSocialShareSource.bundle/editmodal_normal/VVSocialShareEditPlatformSelected_kaixin", { 30, 24 }, "edit panel toggle of kaixin, selected (30 x 24)", none, B::Light, drawShareToggle<1, true> },
        { "VavarSocialShareSource.bundle/editmodal_normal/VVSocialShareEditPlatformUnselected_kaixin", { 30, 24 }, "edit panel toggle of kaixin, not selected", none, B::Light, drawShareToggle<1, false> },
        { "VavarSocialShareSource.bundle/editmodal_normal/VVSocialShareEditPlatformSelected_kkdenglu", { 30, 24 }, "edit panel toggle of kkdenglu, selected (30 x 24)", none, B::Light, drawShareToggle<2, true> },
        { "VavarSocialShareSource.bundle/editmodal_normal/VVSocialShareEditPlatformUnselected_kkdenglu", { 30, 24 }, "edit panel toggle of kkdenglu, not selected", none, B::Light, drawShareToggle<2, false> },
        { "VavarSocialShareSource.bundle/editmodal_normal/VVSocialShareEditPlatformSelected_kkpipit", { 30, 24 }, "edit panel toggle of kkpipit, selected (30 x 24)", none, B::Light, drawShareToggle<3, true> },
        { "VavarSocialShareSource.bundle/editmodal_normal/VVSocialShareEditPlatformUnselected_kkpipit", { 30, 24 }, "edit panel toggle of kkpipit, not selected", none, B::Light, drawShareToggle<3, false> },
    };
}

} // namespace

// The table is a function-local static. It is built on the first call, with C++ guaranteeing a
// single initialisation, and every call returns a reference to that same table for the rest of the
// program.
const std::vector<Artwork>& catalogue()
{
    static const std::vector<Artwork> table = makeCatalogue();
    return table;
}

std::string fileName(const Artwork& artwork, int scale)
{
    return std::string(artwork.name) + (scale == 2 ? "@2x" : "") + ".png";
}

std::shared_ptr<cg::Image> render(const Artwork& artwork, int scale)
{
    // The context is sized in points and multiplied by scale, so the 57 x 57 icon at scale 2 is
    // 114 x 114 pixels. Passing false for opaque keeps everything a function does not paint
    // transparent.
    cg::GraphicsBeginImageContextWithOptions(artwork.size, false, scale);
    // The draw function runs only if a current context exists. It gets the artwork's own size,
    // which is the Size argument every function measures from.
    if (Context* context = cg::GraphicsGetCurrentContext())
        artwork.draw(*context, artwork.size);
    // The image is taken before the context is ended. Ending first would leave no current context
    // to take it from.
    auto image = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    return image;
}

} // namespace artwork
