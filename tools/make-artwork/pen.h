// The drawing vocabulary of the application's artwork: one palette and a few shapes and glyphs,
// so that every picture make-artwork writes shares one look.
//
// For: the artwork generator only. Not for: the application's views, which load the written
// pictures by name (ui::imageNamed).
// Rules: everything draws into a y-down image context in points (the generator renders each
// picture at scale 1 and 2 from the same calls); glyphs are centred in the box they are given
// and scale with it; nothing here keeps state between calls.
#pragma once

#include "platform/graphics/color.h"
#include "platform/graphics/context.h"
#include "platform/graphics/font.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/path.h"

#include <string_view>

namespace artwork {

using cg::CGFloat;

namespace palette {
// The screens' own colours: the accent is the title text's orange, the ink the slate grey of
// tab titles and details, the wash the list background, the highlight the selected rows'.
inline const cg::Color accent { 0.859375, 0.32421875, 0.01171875 };
inline const cg::Color accentDark { 0.70, 0.25, 0.0 };
inline const cg::Color ink { 0.40625, 0.46484375, 0.54296875 };
inline const cg::Color inkDark { 0.31640625, 0.36328125, 0.40234375 };
inline const cg::Color wash { 0.953125, 0.9765625, 0.99609375 };
inline const cg::Color highlight { 0.87109375, 0.91015625, 0.9453125 };
inline const cg::Color line { 0.80, 0.84, 0.88 };
inline const cg::Color paper { 1, 1, 1 };
inline const cg::Color success { 0.22, 0.64, 0.36 };
inline const cg::Color domestic { 0.22, 0.50, 0.80 };
inline const cg::Color foreign { 0.22, 0.64, 0.42 };
inline const cg::Color forwarding { 0.90, 0.55, 0.12 };
inline const cg::Color settled { 0.66, 0.70, 0.75 };
inline const cg::Color alert { 0.88, 0.20, 0.16 };
} // namespace palette

cg::Path roundedRect(const cg::Rect& rect, CGFloat radius);
void fillPath(cg::Context&, const cg::Path&, const cg::Color&);
void strokePath(cg::Context&, const cg::Path&, const cg::Color&, CGFloat width);
// Fills the path with a gradient from `top` at the box's top to `bottom` at its bottom.
void fillPathVertically(cg::Context&, const cg::Path&, const cg::Rect& box, const cg::Color& top, const cg::Color& bottom);
void fillRectVertically(cg::Context&, const cg::Rect&, const cg::Color& top, const cg::Color& bottom);
// A soft shadow under the path (drawn first, the caller fills the path over it).
void dropShadow(cg::Context&, const cg::Path&, cg::Size offset, CGFloat blur, CGFloat alpha);

// The two button faces every pressable picture uses: a light raised face, sunk when pressed.
void buttonFace(cg::Context&, const cg::Rect&, CGFloat radius, bool pressed);
// A round accent button, darker when pressed.
void roundAccentFace(cg::Context&, const cg::Rect&, bool pressed);

// Text centred in the rectangle, one line, in the CJK face.
void centredText(cg::Context&, std::string_view text, const cg::Rect&, const cg::Font&, const cg::Color&);

// Glyphs, stroked with round ends; `weight` is the stroke width in points.
void glyphPlus(cg::Context&, const cg::Rect& box, const cg::Color&, CGFloat weight);
void glyphCheck(cg::Context&, const cg::Rect& box, const cg::Color&, CGFloat weight);
void glyphCross(cg::Context&, const cg::Rect& box, const cg::Color&, CGFloat weight);
// Pointing left (back) or right (forward).
void glyphChevron(cg::Context&, const cg::Rect& box, bool left, const cg::Color&, CGFloat weight);
void glyphEllipsis(cg::Context&, const cg::Rect& box, const cg::Color&);
// Two arcs with arrow heads chasing each other, turned by `angle` radians.
void glyphRefresh(cg::Context&, const cg::Rect& box, CGFloat angle, const cg::Color&, CGFloat weight);
void glyphQRCode(cg::Context&, const cg::Rect& box, const cg::Color&);
void glyphPencil(cg::Context&, const cg::Rect& box, const cg::Color&, CGFloat weight);
void glyphParcel(cg::Context&, const cg::Rect& box, const cg::Color&, CGFloat weight);
void glyphClipboard(cg::Context&, const cg::Rect& box, const cg::Color&, CGFloat weight);
void glyphNews(cg::Context&, const cg::Rect& box, const cg::Color&, CGFloat weight);
void glyphTruck(cg::Context&, const cg::Rect& box, const cg::Color&, CGFloat weight);
void glyphGear(cg::Context&, const cg::Rect& box, const cg::Color&, CGFloat weight);
void glyphWifi(cg::Context&, const cg::Rect& box, const cg::Color&, CGFloat weight);
void glyphWarning(cg::Context&, const cg::Rect& box, const cg::Color&, CGFloat weight);
void glyphStar(cg::Context&, const cg::Rect& box, const cg::Color& fill, const cg::Color& outline, CGFloat weight);
// A straight arrow from `from` to `to` with an open head at `to`.
void arrow(cg::Context&, cg::Point from, cg::Point to, const cg::Color&, CGFloat weight);
// A curved arrow bending through `control`.
void curvedArrow(cg::Context&, cg::Point from, cg::Point control, cg::Point to, const cg::Color&, CGFloat weight);

} // namespace artwork
