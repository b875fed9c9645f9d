// The contact sheet: every picture of the table, or those a filter picks, in one image to look at.
#include "tools/make-artwork/artwork.h"

#include "platform/graphics/font.h"
#include "platform/graphics/text.h"
#include "tools/make-artwork/pen.h"

#include <algorithm>
#include <string>
#include <vector>

namespace artwork {

using cg::Context;
using cg::RectMake;
using cg::Size;

// An empty `filter` matches every name, because find of an empty view returns 0 and never npos, so
// the default sheet holds the whole table in catalogue order.
std::shared_ptr<cg::Image> contactSheet(std::string_view filter)
{
    // Cells of 200 x 150 points, four across; each picture is zoomed (up to three times) or
    // shrunk to fill its cell so that details show.
    const CGFloat cellWidth = 200, cellHeight = 150, label = 18;
    const int columns = 4;
    std::vector<const Artwork*> shown;
    for (const auto& artwork : catalogue())
        if (artwork.name.find(filter) != std::string_view::npos)
            shown.push_back(&artwork);
    if (shown.empty())
        return nullptr;
    // Rows round up: 9 pictures in 4 columns give (9 + 3) / 4 = 3 rows, the last with one cell
    // filled and the rest left paper.
    int rows = (static_cast<int>(shown.size()) + columns - 1) / columns;
    Size sheet { cellWidth * columns, cellHeight * rows };
    // An opaque context at scale 2 matches the @2x pictures drawn into it, so they are not
    // resampled below their own pixels.
    cg::GraphicsBeginImageContextWithOptions(sheet, true, 2);
    Context* c = cg::GraphicsGetCurrentContext();
    if (!c) {
        cg::GraphicsEndImageContext();
        return nullptr;
    }
    c->setFillColor(palette::paper);
    c->fillRect(RectMake(0, 0, sheet.width, sheet.height));
    cg::Font font = cg::Font::systemFontOfSize(10);
    for (size_t i = 0; i < shown.size(); ++i) {
        const Artwork& artwork = *shown[i];
        cg::Rect cell = RectMake(cellWidth * (i % columns), cellHeight * (i / columns), cellWidth, cellHeight);
        // The well is the cell minus the 18-point caption strip at its foot, inset 4 on each side:
        // 192 x 124 points.
        cg::Rect well = RectInset(RectMake(cell.origin.x, cell.origin.y, cell.size.width, cell.size.height - label), 4, 4);
        c->setFillColor(artwork.backdrop == Backdrop::Dark ? cg::Color(0.22, 0.24, 0.27) : cg::Color(0.86, 0.88, 0.9));
        c->fillRect(well);
        if (auto image = render(artwork, 2)) {
            // The 4-point margin inside the well leaves 184 x 116. A 44 x 44 picture gets min(3,
            // 4.18, 2.64) = 2.64. A 320 x 44 one is shrunk to 0.575. Only tiny pictures hit the
            // cap of 3.
            CGFloat fit = std::min({ 3.0, (well.size.width - 8) / artwork.size.width, (well.size.height - 8) / artwork.size.height });
            Size size { artwork.size.width * fit, artwork.size.height * fit };
            image->drawInRect(RectMake(well.origin.x + (well.size.width - size.width) / 2,
                well.origin.y + (well.size.height - size.height) / 2, size.width, size.height));
        }
        c->setFillColor(palette::inkDark);
        std::string caption = std::string(artwork.name) + "  " + std::to_string(static_cast<int>(artwork.size.width)) + "x"
            + std::to_string(static_cast<int>(artwork.size.height));
        // Middle truncation keeps both the start of a long name and the size at its end visible in
        // the cell's width less 8.
        cg::drawInRect(caption, RectMake(cell.origin.x + 4, cell.origin.y + cell.size.height - label, cell.size.width - 8, label),
            font, cg::LineBreakMode::MiddleTruncation, cg::TextAlignment::Center);
    }
    auto image = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    return image;
}

} // namespace artwork
