#include "platform/graphics/TextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <sstream>
#include <unordered_map>

namespace sivo {

namespace {

// One font map and context for the process (main thread): 72 dpi, no hinting and
// unrounded glyph positions, so widths are exact and independent of the target.
struct Shared {
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;

    Shared() { open(); }

    // A fresh font map reads fontconfig's current set of fonts, registered ones too.
    void open() {
        if (context) g_object_unref(context);
        if (map) g_object_unref(map);
        map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        if (!map) map = pango_cairo_font_map_new();
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72.0);
        context = pango_font_map_create_context(map);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(context, FALSE);
    }
};

Shared& shared() {
    std::lock_guard lock(text_detail::pangoLock());
    static Shared* instance = new Shared();  // lives as long as the process
    return *instance;
}

// Kept layouts by their inputs (TextLayout::cached), under the Pango lock. Emptied
// whole when full: texts on screen are set again at once, the rest were passing.
// Labels are what frames set again; long texts are laid out once and not kept.
constexpr std::size_t kCachedLayouts = 1024;
constexpr std::size_t kLongestCachedText = 512;

std::unordered_map<std::string, std::shared_ptr<const TextLayout>>& cachedLayouts() {
    static auto* kept = new std::unordered_map<std::string, std::shared_ptr<const TextLayout>>;
    return *kept;
}

template <class T>
void appendBytes(std::string& key, const T& value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    key.append(bytes, sizeof(T));
}

// Every input makeLayout reads, in an unambiguous form.
std::string layoutKey(const std::string& text, const Font& font, const TextOptions& options) {
    std::string key;
    key.reserve(text.size() + 64);
    appendBytes(key, text.size());
    key += text;
    appendBytes(key, font.families.size());
    for (const auto& f : font.families) {
        appendBytes(key, f.size());
        key += f;
    }
    appendBytes(key, font.size);
    appendBytes(key, static_cast<int>(font.weight));
    appendBytes(key, font.monospacedDigits);
    appendBytes(key, options.multiline);
    appendBytes(key, options.wrapWidth.has_value());
    appendBytes(key, options.wrapWidth.value_or(0));
    appendBytes(key, options.maxLines);
    appendBytes(key, options.lineSpacing);
    appendBytes(key, options.centered);
    return key;
}

PangoWeight pangoWeight(FontWeight w) {
    switch (w) {
        case FontWeight::light: return PANGO_WEIGHT_LIGHT;
        case FontWeight::regular: return PANGO_WEIGHT_NORMAL;
        case FontWeight::medium: return PANGO_WEIGHT_MEDIUM;
        case FontWeight::semibold: return PANGO_WEIGHT_SEMIBOLD;
        case FontWeight::bold: return PANGO_WEIGHT_BOLD;
        case FontWeight::heavy: return PANGO_WEIGHT_HEAVY;
    }
    return PANGO_WEIGHT_NORMAL;
}

std::string joinedFamilies(const Font& font) {
    std::string families;
    for (const auto& f : font.families) {
        if (!families.empty()) families += ",";
        families += f;
    }
    return families.empty() ? "sans-serif" : families;
}

PangoFontDescription* describe(const Font& font) {
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, joinedFamilies(font).c_str());
    pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
    pango_font_description_set_weight(desc, pangoWeight(font.weight));
    return desc;
}

PangoLayout* makeLayout(const std::string& text, const Font& font, const TextOptions& options) {
    PangoLayout* layout = pango_layout_new(shared().context);
    PangoFontDescription* desc = describe(font);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    if (options.multiline) {
        if (options.wrapWidth) {
            pango_layout_set_width(layout, static_cast<int>(std::max(1.0, *options.wrapWidth) * PANGO_SCALE));
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            if (options.maxLines > 0) {
                pango_layout_set_height(layout, -options.maxLines);
                pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
            }
        }
        if (options.lineSpacing > 0)
            pango_layout_set_spacing(layout, static_cast<int>(options.lineSpacing * PANGO_SCALE));
        if (options.centered) pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    } else {
        pango_layout_set_single_paragraph_mode(layout, TRUE);
    }
    if (font.monospacedDigits) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum=1"));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    return layout;
}

}  // namespace

Font Font::system(double size, FontWeight weight) { return Font{{"sans-serif"}, size, weight, false}; }

std::string Font::description() const {
    std::ostringstream out;
    out << joinedFamilies(*this) << " " << size << "px";
    return out.str();
}

struct TextLayout::Impl {
    PangoLayout* layout = nullptr;
    ~Impl() {
        std::lock_guard lock(text_detail::pangoLock());
        if (layout) g_object_unref(layout);
    }
};

TextLayout::TextLayout(std::string text, Font font) : TextLayout(std::move(text), std::move(font), TextOptions{}) {}

TextLayout::TextLayout(std::string text, Font font, TextOptions options)
    : text_(std::move(text)), font_(std::move(font)), options_(options), impl_(std::make_shared<Impl>()) {
    std::lock_guard lock(text_detail::pangoLock());
    impl_->layout = makeLayout(text_, font_, options_);
    PangoRectangle logical;
    pango_layout_get_extents(impl_->layout, nullptr, &logical);
    size_ = Size{static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
    baseline_ = static_cast<double>(pango_layout_get_baseline(impl_->layout)) / PANGO_SCALE;
}

TextLayout::~TextLayout() = default;

std::unique_ptr<TextLayout> TextLayout::share() const { return std::unique_ptr<TextLayout>(new TextLayout(*this)); }

std::unique_ptr<TextLayout> TextLayout::cached(const std::string& text, const Font& font, const TextOptions& options) {
    if (text.size() > kLongestCachedText) return std::make_unique<TextLayout>(text, font, options);
    std::string key = layoutKey(text, font, options);
    std::lock_guard lock(text_detail::pangoLock());
    auto& kept = cachedLayouts();
    if (auto it = kept.find(key); it != kept.end()) return it->second->share();
    auto made = std::make_shared<const TextLayout>(text, font, options);
    if (kept.size() >= kCachedLayouts) kept.clear();
    kept.emplace(std::move(key), made);
    return made->share();
}

std::vector<TextLayout::Run> TextLayout::runs() const {
    std::lock_guard lock(text_detail::pangoLock());
    std::vector<Run> out;
    PangoLayoutIter* iter = pango_layout_get_iter(impl_->layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        if (!run) continue;
        Run r;
        r.text = text_.substr(static_cast<std::size_t>(run->item->offset), static_cast<std::size_t>(run->item->length));
        if (PangoFont* f = run->item->analysis.font) {
            PangoFontDescription* d = pango_font_describe(f);
            if (const char* family = pango_font_description_get_family(d)) r.family = family;
            pango_font_description_free(d);
        }
        PangoRectangle logical;
        pango_layout_iter_get_run_extents(iter, nullptr, &logical);
        r.x = static_cast<double>(logical.x) / PANGO_SCALE;
        r.width = static_cast<double>(logical.width) / PANGO_SCALE;
        out.push_back(std::move(r));
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    return out;
}

int TextLayout::missingGlyphs() const {
    std::lock_guard lock(text_detail::pangoLock());
    int missing = 0;
    PangoLayoutIter* iter = pango_layout_get_iter(impl_->layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        if (!run) continue;
        for (int i = 0; i < run->glyphs->num_glyphs; ++i)
            if (run->glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) ++missing;
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    return missing;
}

int TextLayout::lineCount() const {
    std::lock_guard lock(text_detail::pangoLock());
    return pango_layout_get_line_count(impl_->layout);
}

bool TextLayout::isTruncated() const {
    std::lock_guard lock(text_detail::pangoLock());
    return pango_layout_is_ellipsized(impl_->layout);
}

std::size_t TextLayout::indexAt(Point p) const {
    std::lock_guard lock(text_detail::pangoLock());
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(impl_->layout, static_cast<int>(p.x * PANGO_SCALE), static_cast<int>(p.y * PANGO_SCALE),
                             &index, &trailing);
    // `trailing` counts characters past the index: step over whole UTF-8 sequences.
    std::size_t i = static_cast<std::size_t>(std::max(0, index));
    for (; trailing > 0 && i < text_.size(); --trailing) {
        ++i;
        while (i < text_.size() && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) ++i;
    }
    return std::min(i, text_.size());
}

std::vector<Rect> TextLayout::rangeRects(std::size_t begin, std::size_t end) const {
    std::lock_guard lock(text_detail::pangoLock());
    std::vector<Rect> out;
    if (end <= begin) return out;
    PangoLayoutIter* iter = pango_layout_get_iter(impl_->layout);
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        const std::size_t lineStart = static_cast<std::size_t>(line->start_index);
        const std::size_t lineEnd = lineStart + static_cast<std::size_t>(line->length);
        if (lineEnd < begin || lineStart > end || (lineEnd == begin && line->length > 0)) continue;
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(iter, &y0, &y1);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        int* ranges = nullptr;
        int count = 0;
        pango_layout_line_get_x_ranges(line, static_cast<int>(std::max(begin, lineStart)),
                                       static_cast<int>(std::min(end, lineEnd)), &ranges, &count);
        for (int i = 0; i < count; ++i) {
            const double x0 = static_cast<double>(ranges[2 * i]) / PANGO_SCALE;
            const double x1 = static_cast<double>(ranges[2 * i + 1]) / PANGO_SCALE;
            if (x1 > x0)
                out.emplace_back(x0, static_cast<double>(y0) / PANGO_SCALE, x1 - x0,
                                 static_cast<double>(y1 - y0) / PANGO_SCALE);
        }
        g_free(ranges);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return out;
}

void TextLayout::draw(cairo_t* cr) const {
    std::lock_guard lock(text_detail::pangoLock());
    pango_cairo_show_layout(cr, impl_->layout);
}

// Asked by every measure of a text field or label, in every frame that lays them out.
double TextLayout::lineHeight(const Font& font) { return cached("", font, {})->size().height; }

TextLayout::Metrics TextLayout::metrics(const Font& font) {
    std::lock_guard lock(text_detail::pangoLock());
    PangoFontDescription* desc = describe(font);
    PangoFont* loaded = pango_context_load_font(shared().context, desc);
    pango_font_description_free(desc);
    if (!loaded) return {};
    PangoFontMetrics* m = pango_font_get_metrics(loaded, nullptr);
    const Metrics out{static_cast<double>(pango_font_metrics_get_ascent(m)) / PANGO_SCALE,
                      static_cast<double>(pango_font_metrics_get_descent(m)) / PANGO_SCALE};
    pango_font_metrics_unref(m);
    g_object_unref(loaded);
    return out;
}

void text_detail::fontsChanged() {
    std::lock_guard lock(pangoLock());
    cachedLayouts().clear();
    shared().open();
}

std::recursive_mutex& text_detail::pangoLock() {
    static auto* mutex = new std::recursive_mutex;  // lives as long as the process
    return *mutex;
}

PangoContext* text_detail::sharedContext() { return shared().context; }

}  // namespace sivo
