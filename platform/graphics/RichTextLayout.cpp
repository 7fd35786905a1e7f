#include "platform/graphics/RichTextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <sstream>

namespace sivo {

namespace {

// Room between a marker and its paragraph's text.
constexpr double kMarkerGap = 6;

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

PangoFontDescription* fontDescription(const RichTextStyle& style) {
    PangoFontDescription* desc = pango_font_description_new();
    std::string families;
    for (const auto& f : style.font.families) families += (families.empty() ? "" : ",") + f;
    pango_font_description_set_family(desc, families.empty() ? "sans-serif" : families.c_str());
    pango_font_description_set_absolute_size(desc, style.font.size * PANGO_SCALE);
    pango_font_description_set_weight(desc, pangoWeight(style.font.weight));
    pango_font_description_set_style(desc, style.slant == FontSlant::italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return desc;
}

void insert(PangoAttrList* list, PangoAttribute* attr, std::size_t begin, std::size_t end) {
    attr->start_index = static_cast<guint>(begin);
    attr->end_index = static_cast<guint>(end);
    pango_attr_list_insert(list, attr);
}

void insertColor(PangoAttrList* list, const Color& color, Appearance appearance, std::size_t begin, std::size_t end) {
    const Rgba c = color.resolve(appearance);
    auto channel = [](double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5); };
    insert(list, pango_attr_foreground_new(channel(c.r), channel(c.g), channel(c.b)), begin, end);
    insert(list, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(c.a))), begin, end);
}

// Pango takes only well-formed UTF-8 without NUL; bad bytes become '?' so that
// offsets stay those of the text.
std::string pangoSafe(std::string text) {
    for (auto& c : text)
        if (c == '\0') c = ' ';
    const char* end = nullptr;
    while (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end))
        text[static_cast<std::size_t>(end - text.data())] = '?';
    return text;
}

double units(int v) { return static_cast<double>(v) / PANGO_SCALE; }

std::vector<Rect> lineRects(PangoLayout* layout, std::size_t begin, std::size_t end) {
    std::vector<Rect> out;
    if (end <= begin) return out;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        const std::size_t lineStart = static_cast<std::size_t>(line->start_index);
        const std::size_t lineEnd = lineStart + static_cast<std::size_t>(line->length);
        if (lineEnd < begin || lineStart > end || (lineEnd == begin && line->length > 0)) continue;
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(iter, &y0, &y1);
        int* ranges = nullptr;
        int count = 0;
        pango_layout_line_get_x_ranges(line, static_cast<int>(std::max(begin, lineStart)),
                                       static_cast<int>(std::min(end, lineEnd)), &ranges, &count);
        const std::size_t firstOfLine = out.size();
        for (int i = 0; i < count; ++i) {
            const double x0 = units(ranges[2 * i]), x1 = units(ranges[2 * i + 1]);
            if (x1 <= x0) continue;
            // Runs of one line that touch make one rectangle.
            if (out.size() > firstOfLine && std::abs(out.back().maxX() - x0) < 0.01) {
                out.back().size.width = x1 - out.back().minX();
                continue;
            }
            out.emplace_back(x0, units(y0), x1 - x0, units(y1 - y0));
        }
        g_free(ranges);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return out;
}

}  // namespace

struct RichTextLayout::Paragraph {
    struct Span {
        std::size_t begin = 0, end = 0;  // bytes of the paragraph's text
        std::size_t run = 0;
    };
    PangoLayout* layout = nullptr;
    PangoLayout* marker = nullptr;
    PangoAttrList* attributes = nullptr;  // everything but the colours
    mutable std::optional<Appearance> colored;
    std::vector<Span> spans;
    std::string text;
    Point markerOrigin;

    ~Paragraph() {
        std::lock_guard lock(text_detail::pangoLock());
        if (layout) g_object_unref(layout);
        if (marker) g_object_unref(marker);
        if (attributes) pango_attr_list_unref(attributes);
    }

    void applyColors(const RichParagraph& source, Appearance appearance) const {
        if (colored == appearance) return;
        PangoAttrList* list = pango_attr_list_copy(attributes);
        for (const Span& s : spans) insertColor(list, source.runs[s.run].style.color, appearance, s.begin, s.end);
        pango_layout_set_attributes(layout, list);
        pango_attr_list_unref(list);
        if (marker) {
            PangoAttrList* m = pango_attr_list_new();
            insertColor(m, source.style.color, appearance, 0, G_MAXUINT);
            pango_layout_set_attributes(marker, m);
            pango_attr_list_unref(m);
        }
        colored = appearance;
    }
};

RichTextLayout::RichTextLayout(RichText text, std::optional<double> width)
    : text_(std::move(text)), width_(width), plain_(text_.plainText()) {
    std::lock_guard lock(text_detail::pangoLock());
    PangoContext* context = text_detail::sharedContext();
    std::size_t offset = 0;
    for (const RichParagraph& source : text_.paragraphs) {
        auto p = std::make_unique<Paragraph>();
        p->text = source.text();
        p->layout = pango_layout_new(context);
        PangoFontDescription* base = fontDescription(source.style);
        pango_layout_set_font_description(p->layout, base);
        pango_font_description_free(base);
        p->attributes = pango_attr_list_new();
        std::size_t at = 0;
        for (std::size_t r = 0; r < source.runs.size(); ++r) {
            const RichTextRun& run = source.runs[r];
            if (run.text.empty()) continue;
            const std::size_t end = at + run.text.size();
            PangoFontDescription* desc = fontDescription(run.style);
            insert(p->attributes, pango_attr_font_desc_new(desc), at, end);
            pango_font_description_free(desc);
            if (run.style.underline) insert(p->attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), at, end);
            if (run.style.strikethrough) insert(p->attributes, pango_attr_strikethrough_new(TRUE), at, end);
            p->spans.push_back({at, end, r});
            at = end;
        }
        const std::string safe = pangoSafe(p->text);
        pango_layout_set_text(p->layout, safe.data(), static_cast<int>(safe.size()));
        pango_layout_set_attributes(p->layout, p->attributes);
        if (source.lineSpacing > 0)
            pango_layout_set_spacing(p->layout, static_cast<int>(source.lineSpacing * PANGO_SCALE));
        if (!source.marker.empty()) {
            p->marker = pango_layout_new(context);
            PangoFontDescription* desc = fontDescription(source.style);
            pango_layout_set_font_description(p->marker, desc);
            pango_font_description_free(desc);
            const std::string marker = pangoSafe(source.marker);
            pango_layout_set_single_paragraph_mode(p->marker, TRUE);
            pango_layout_set_text(p->marker, marker.data(), static_cast<int>(marker.size()));
        }
        frames_.push_back({Rect(), offset, offset + p->text.size()});
        offset += p->text.size() + 1;
        paragraphs_.push_back(std::move(p));
    }

    // Columns: every cell as wide as the widest in its column, measured unwrapped.
    std::map<int, std::vector<double>> columns;
    for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
        const int group = text_.paragraphs[i].columnGroup;
        if (group < 0) continue;
        auto& widths = columns[group];
        const Paragraph& p = *paragraphs_[i];
        PangoRectangle logical;
        pango_layout_get_extents(p.layout, nullptr, &logical);
        std::size_t start = 0;
        for (std::size_t cell = 0;; ++cell) {
            const std::size_t tab = p.text.find('\t', start);
            PangoRectangle a, b;
            pango_layout_index_to_pos(p.layout, static_cast<int>(start), &a);
            double w = 0;
            if (tab == std::string::npos) {
                w = units(logical.x + logical.width - a.x);
            } else {
                pango_layout_index_to_pos(p.layout, static_cast<int>(tab), &b);
                w = units(b.x - a.x);
            }
            if (widths.size() <= cell) widths.resize(cell + 1, 0);
            widths[cell] = std::max(widths[cell], std::max(0.0, w));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
    }
    for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
        const RichParagraph& source = text_.paragraphs[i];
        Paragraph& p = *paragraphs_[i];
        if (source.columnGroup >= 0) {
            const auto& widths = columns[source.columnGroup];
            if (widths.size() > 1) {
                PangoTabArray* tabs = pango_tab_array_new(static_cast<gint>(widths.size() - 1), FALSE);
                double x = 0;
                for (std::size_t c = 0; c + 1 < widths.size(); ++c) {
                    x += widths[c] + source.columnGap;
                    pango_tab_array_set_tab(tabs, static_cast<gint>(c), PANGO_TAB_LEFT,
                                            static_cast<gint>(x * PANGO_SCALE));
                }
                pango_layout_set_tabs(p.layout, tabs);
                pango_tab_array_free(tabs);
            }
        }
        if (width_) {
            pango_layout_set_width(p.layout, static_cast<int>(std::max(1.0, *width_ - source.indent) * PANGO_SCALE));
            pango_layout_set_wrap(p.layout, PANGO_WRAP_WORD_CHAR);
        }
    }

    double y = 0, right = 0;
    for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
        const RichParagraph& source = text_.paragraphs[i];
        Paragraph& p = *paragraphs_[i];
        if (i) y += source.spacingBefore;
        PangoRectangle logical;
        pango_layout_get_extents(p.layout, nullptr, &logical);
        const double w = units(logical.width), h = units(logical.height);
        frames_[i].frame = Rect(source.indent, y, w, h);
        right = std::max(right, source.indent + w);
        if (p.marker) {
            PangoRectangle m;
            pango_layout_get_extents(p.marker, nullptr, &m);
            const double baselineDelta =
                units(pango_layout_get_baseline(p.layout)) - units(pango_layout_get_baseline(p.marker));
            p.markerOrigin = {std::max(0.0, source.indent - kMarkerGap - units(m.width)), y + baselineDelta};
        }
        y += h;
    }
    size_ = {right, y};
}

RichTextLayout::~RichTextLayout() = default;

double RichTextLayout::baseline() const {
    std::lock_guard lock(text_detail::pangoLock());
    if (paragraphs_.empty()) return 0;
    return frames_[0].frame.minY() + units(pango_layout_get_baseline(paragraphs_[0]->layout));
}

int RichTextLayout::lineCount() const {
    std::lock_guard lock(text_detail::pangoLock());
    int lines = 0;
    for (const auto& p : paragraphs_) lines += pango_layout_get_line_count(p->layout);
    return lines;
}

std::size_t RichTextLayout::indexAt(Point point) const {
    std::lock_guard lock(text_detail::pangoLock());
    for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
        const Rect& f = frames_[i].frame;
        if (point.y >= f.maxY()) continue;
        if (point.y < f.minY()) return frames_[i].begin;
        const Paragraph& p = *paragraphs_[i];
        int index = 0, trailing = 0;
        pango_layout_xy_to_index(p.layout, static_cast<int>((point.x - f.minX()) * PANGO_SCALE),
                                 static_cast<int>((point.y - f.minY()) * PANGO_SCALE), &index, &trailing);
        std::size_t local = static_cast<std::size_t>(std::max(0, index));
        for (; trailing > 0 && local < p.text.size(); --trailing) {
            ++local;
            while (local < p.text.size() && (static_cast<unsigned char>(p.text[local]) & 0xC0) == 0x80) ++local;
        }
        return frames_[i].begin + std::min(local, p.text.size());
    }
    return plain_.size();
}

std::vector<Rect> RichTextLayout::rangeRects(std::size_t begin, std::size_t end) const {
    std::lock_guard lock(text_detail::pangoLock());
    std::vector<Rect> out;
    for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
        const auto& f = frames_[i];
        if (end <= f.begin || begin > f.end) continue;
        const std::size_t b = std::max(begin, f.begin) - f.begin, e = std::min(end, f.end) - f.begin;
        for (const Rect& r : lineRects(paragraphs_[i]->layout, b, e))
            out.push_back(r.offsetBy(f.frame.minX(), f.frame.minY()));
    }
    return out;
}

std::optional<std::string> RichTextLayout::linkAt(Point point) const {
    std::lock_guard lock(text_detail::pangoLock());
    for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
        const Rect& f = frames_[i].frame;
        if (!f.contains(point)) continue;
        const Paragraph& p = *paragraphs_[i];
        int index = 0, trailing = 0;
        const int x = static_cast<int>((point.x - f.minX()) * PANGO_SCALE);
        const int y = static_cast<int>((point.y - f.minY()) * PANGO_SCALE);
        if (!pango_layout_xy_to_index(p.layout, x, y, &index, &trailing)) return std::nullopt;
        PangoRectangle glyph;
        pango_layout_index_to_pos(p.layout, index, &glyph);
        const int left = std::min(glyph.x, glyph.x + glyph.width), right = std::max(glyph.x, glyph.x + glyph.width);
        if (x < left || x > right) return std::nullopt;
        for (const auto& s : p.spans) {
            if (static_cast<std::size_t>(index) < s.begin || static_cast<std::size_t>(index) >= s.end) continue;
            const std::string& link = text_.paragraphs[i].runs[s.run].style.link;
            if (link.empty()) return std::nullopt;
            return link;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<RichTextLayout::PlacedRun> RichTextLayout::placedRuns() const {
    std::lock_guard lock(text_detail::pangoLock());
    std::vector<PlacedRun> out;
    for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
        const RichParagraph& source = text_.paragraphs[i];
        const Paragraph& p = *paragraphs_[i];
        const Rect& f = frames_[i].frame;
        if (p.marker) {
            PangoRectangle m;
            pango_layout_get_extents(p.marker, nullptr, &m);
            out.push_back({source.marker,
                           {Rect(p.markerOrigin.x, p.markerOrigin.y, units(m.width), units(m.height))},
                           &source.style,
                           i,
                           true});
        }
        for (const auto& s : p.spans) {
            PlacedRun run{source.runs[s.run].text, {}, &source.runs[s.run].style, i, false};
            for (const Rect& r : lineRects(p.layout, s.begin, s.end))
                run.rects.push_back(r.offsetBy(f.minX(), f.minY()));
            out.push_back(std::move(run));
        }
    }
    return out;
}

void RichTextLayout::draw(cairo_t* cr, Appearance appearance) const {
    std::lock_guard lock(text_detail::pangoLock());
    for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
        const Paragraph& p = *paragraphs_[i];
        p.applyColors(text_.paragraphs[i], appearance);
        const Rect& f = frames_[i].frame;
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_move_to(cr, f.minX(), f.minY());
        pango_cairo_show_layout(cr, p.layout);
        if (p.marker) {
            cairo_new_path(cr);
            cairo_move_to(cr, p.markerOrigin.x, p.markerOrigin.y);
            pango_cairo_show_layout(cr, p.marker);
        }
        cairo_restore(cr);
    }
}

std::string RichTextLayout::describe(const RichTextStyle& style) {
    std::ostringstream out;
    out << style.font.description();
    switch (style.font.weight) {
        case FontWeight::light: out << " light"; break;
        case FontWeight::regular: break;
        case FontWeight::medium: out << " medium"; break;
        case FontWeight::semibold: out << " semibold"; break;
        case FontWeight::bold: out << " bold"; break;
        case FontWeight::heavy: out << " heavy"; break;
    }
    if (style.slant == FontSlant::italic) out << " italic";
    return out.str();
}

}  // namespace sivo
