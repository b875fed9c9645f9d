// Inside the graphics library only: each thread's pango font map and context, and fonts as
// pango descriptions. Pango font maps are not safe to share between threads, and the tracking
// core measures text on background threads, so every thread gets its own.
#pragma once

#include "platform/graphics/font.h"

#include <pango/pangocairo.h>

namespace cg {

// Lives as long as the calling thread. Laid out at 72 dots per inch, so a pango point is a user
// unit, with unhinted metrics and unrounded glyph positions, so that layouts do not depend on
// the scale they are drawn at.
PangoContext* threadPangoContext();

struct FontDescription {
    PangoFontDescription* description;
    explicit FontDescription(const Font& font);
    ~FontDescription() { pango_font_description_free(description); }
    FontDescription(const FontDescription&) = delete;
    FontDescription& operator=(const FontDescription&) = delete;
};

} // namespace cg
