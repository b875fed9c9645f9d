/*
 * Builds fonts from a name and a size and measures them through Pango, with a font map and context
 * of its own for each thread. Whatever the name, each font draws with one fixed family at normal
 * or bold weight, so the name only sets boldness at creation. Ascender and descender are measured
 * once per weight and size and kept in a cache that all threads share.
 */
#include "platform/graphics/font.h"

#include "platform/foundation/sanitizers.h"
#include "platform/graphics/pango_bridge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>

namespace cg {

namespace {

constexpr const char* faceFamily = "Noto Sans CJK SC";

struct ThreadPango {
    PangoFontMap* map;
    PangoContext* context;

    ThreadPango()
    {
        map = pango_cairo_font_map_new();
        // At 72 dots per inch one point is one unit, so Pango sizes and metrics come out directly
        // in points.
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);
        context = pango_font_map_create_context(map);
        cairo_font_options_t* options = cairo_font_options_create();
        // Metrics unhinted so that widths do not change with scale; outlines lightly hinted
        // and grey-antialiased so that small Chinese stays crisp without colour fringes.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        // Glyph positions keep their fractions, matching the unhinted metrics above.
        pango_context_set_round_glyph_positions(context, FALSE);
    }
    ~ThreadPango()
    {
        g_object_unref(context);
        g_object_unref(map);
    }
    ThreadPango(const ThreadPango&) = delete;
    ThreadPango& operator=(const ThreadPango&) = delete;
};

CGFloat sanitizedSize(CGFloat size)
{
    // For example, 0.5 becomes 1, 2000 becomes 1000, and NaN or -3 becomes the default of 12.
    if (!std::isfinite(size) || size <= 0)
        return Font::systemFontSize();
    return std::clamp(size, CGFloat(1), CGFloat(1000));
}

struct Metrics {
    CGFloat ascender;
    CGFloat descender;
};

Metrics metricsFor(const Font& font)
{
    static std::mutex lock;
    // Keyed by weight and size alone, since the family never varies.
    static std::map<std::pair<bool, CGFloat>, Metrics> cache;
    auto key = std::make_pair(font.isBold(), font.pointSize());
    {
        std::lock_guard guard(lock);
        if (auto found = cache.find(key); found != cache.end())
            return found->second;
    }
    // The lock is not held while Pango measures, so two threads may measure the same key at once.
    // emplace then keeps the entry already there, which is equal anyway.
    FontDescription description(font);
    PangoFontMetrics* metrics = pango_context_get_metrics(threadPangoContext(), description.description, nullptr);
    // Pango gives metrics in Pango units with the descent positive. Dividing by PANGO_SCALE gives
    // points, and negating makes the descender negative.
    Metrics result { pango_font_metrics_get_ascent(metrics) / CGFloat(PANGO_SCALE),
        -pango_font_metrics_get_descent(metrics) / CGFloat(PANGO_SCALE) };
    pango_font_metrics_unref(metrics);
    std::lock_guard guard(lock);
    cache.emplace(key, result);
    return result;
}

} // namespace

PangoContext* threadPangoContext()
{
    // Built on a thread's first call and destroyed when that thread exits.
    thread_local ThreadPango pango;
    return pango.context;
}

FontDescription::FontDescription(const Font& font)
    : description(pango_font_description_new())
{
    pango_font_description_set_family(description, faceFamily);
    pango_font_description_set_weight(description, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // At the 72 dpi set above, absolute size in Pango units is points times PANGO_SCALE.
    pango_font_description_set_absolute_size(description, font.pointSize() * PANGO_SCALE);
}

Font::Font(std::string name, CGFloat size, bool bold)
    : m_name(std::move(name))
    , m_size(sanitizedSize(size))
    , m_bold(bold)
{
}

Font Font::systemFontOfSize(CGFloat size) { return Font("Helvetica", size, false); }
Font Font::boldSystemFontOfSize(CGFloat size) { return Font("Helvetica-Bold", size, true); }

std::optional<Font> Font::fontWithName(std::string_view name, CGFloat size)
{
    static constexpr std::array<std::string_view, 9> families = { "Helvetica", "HelveticaNeue", "Helvetica Neue", "Arial",
        "ArialMT", "STHeitiSC", "STHeitiTC", "Heiti SC", "Heiti TC" };
    static constexpr std::array<std::string_view, 7> regularStyles = { "", "Regular", "Roman", "Light", "Oblique", "Italic", "ItalicMT" };
    static constexpr std::array<std::string_view, 4> boldStyles = { "Bold", "BoldMT", "Medium", "BoldOblique" };
    // The name splits at its first dash. With no dash the style is empty, which counts as regular:
    // "Arial-BoldMT" is bold, "Heiti SC" is regular, and "HelveticaNeue-Thin" answers nil.
    size_t dash = name.find('-');
    std::string_view family = name.substr(0, dash);
    std::string_view style = dash == std::string_view::npos ? std::string_view() : name.substr(dash + 1);
    if (std::find(families.begin(), families.end(), family) == families.end())
        return std::nullopt;
    bool bold = std::find(boldStyles.begin(), boldStyles.end(), style) != boldStyles.end();
    if (!bold && std::find(regularStyles.begin(), regularStyles.end(), style) == regularStyles.end())
        return std::nullopt;
    // The name is kept exactly as given, and the constructor sanitizes the size.
    return Font(std::string(name), size, bold);
}

Font Font::fontWithSize(CGFloat size) const { return Font(m_name, size, m_bold); }

// Without a dash, find gives npos and the whole name comes back.
std::string Font::familyName() const { return m_name.substr(0, m_name.find('-')); }

CGFloat Font::ascender() const { return metricsFor(*this).ascender; }
CGFloat Font::descender() const { return metricsFor(*this).descender; }
CGFloat Font::lineHeight() const
{
    Metrics metrics = metricsFor(*this);
    return metrics.ascender - metrics.descender;
}

} // namespace cg

#if defined(DIRU_ADDRESS_SANITIZER)
// Fontconfig loses a few bytes while parsing its configuration, once per process, out of our
// reach; leak checking in sanitizer builds leaves fontconfig's own allocations alone. The same
// for the barcode decoder (libzbar), which loses a symbol from its result cache when a result set
// is still held by its reader at the next scan (a camera reader always is).
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer reads this list at start-up. Each line skips leaks whose allocation stack
    // passes through the named library.
    return "leak:libfontconfig.so\nleak:libzbar.so\n";
}
#endif
