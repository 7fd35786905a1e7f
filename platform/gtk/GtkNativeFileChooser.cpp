#include "platform/gtk/GtkNativeFileChooser.h"

#include <utility>

namespace sivo {

namespace {

struct Pending {
    GtkFileChooserNative* dialog = nullptr;
    ui::FileChooser::Completion completion;
};

void responded(GtkNativeDialog* dialog, int response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    std::optional<std::vector<std::filesystem::path>> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        chosen.emplace();
        GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
        for (guint i = 0; i < g_list_model_get_n_items(files); ++i) {
            auto* file = static_cast<GFile*>(g_list_model_get_item(files, i));
            if (char* path = g_file_get_path(file)) {
                chosen->emplace_back(path);
                g_free(path);
            }
            g_object_unref(file);
        }
        g_object_unref(files);
    }
    auto completion = std::move(pending->completion);
    gtk_native_dialog_destroy(dialog);
    g_object_unref(pending->dialog);
    delete pending;
    if (completion) completion(std::move(chosen));
}

}  // namespace

GtkNativeFileChooser::GtkNativeFileChooser(GtkWindow* parent) : parent_(parent) {
    if (parent_) g_object_ref(parent_);
}

GtkNativeFileChooser::~GtkNativeFileChooser() {
    if (parent_) g_object_unref(parent_);
}

void GtkNativeFileChooser::choose(const Request& request, Completion completion) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request.message.c_str(), parent_, GTK_FILE_CHOOSER_ACTION_OPEN, request.prompt.c_str(), "取消");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    ::GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    if (!request.patterns.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, request.filterName.c_str());
        for (const auto& pattern : request.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
        gtk_file_chooser_set_filter(chooser, filter);
        g_object_unref(filter);
    }
    if (!request.folder.empty()) {
        GFile* folder = g_file_new_for_path(request.folder.c_str());
        gtk_file_chooser_set_current_folder(chooser, folder, nullptr);
        g_object_unref(folder);
    }
    auto* pending = new Pending{dialog, std::move(completion)};
    g_signal_connect(dialog, "response", G_CALLBACK(responded), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkNativeFileChooser::connectIconTheme() {
    ui::ApplicationIcons::setResolver([](const std::string& icon, int pixels) -> std::optional<Image> {
        if (auto file = ui::ApplicationIcons::readFile(icon)) return file;
        GdkDisplay* display = gdk_display_get_default();
        if (!display || icon.front() == '/') return std::nullopt;
        GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
        GtkIconPaintable* paintable = gtk_icon_theme_lookup_icon(theme, icon.c_str(), nullptr, pixels, 1,
                                                                 GTK_TEXT_DIR_NONE, GTK_ICON_LOOKUP_PRELOAD);
        if (!paintable) return std::nullopt;
        std::optional<Image> image;
        if (GFile* file = gtk_icon_paintable_get_file(paintable)) {
            char* path = g_file_get_path(file);
            // Theme icons may be PNG or SVG: GdkPixbuf reads either at the size asked.
            if (path) {
                if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(path, pixels, pixels, nullptr)) {
                    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
                    const int w = gdk_pixbuf_get_width(rgba), h = gdk_pixbuf_get_height(rgba);
                    const int stride = gdk_pixbuf_get_rowstride(rgba);
                    const guchar* rows = gdk_pixbuf_read_pixels(rgba);
                    Image out(w, h);
                    for (int y = 0; y < h; ++y) {
                        for (int x = 0; x < w; ++x) {
                            const guchar* p = rows + y * stride + x * 4;
                            const std::uint32_t a = p[3];
                            auto pre = [a](guchar c) { return static_cast<std::uint32_t>((c * a + 127) / 255); };
                            out.mutableData()[y * w + x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
                        }
                    }
                    image = out;
                    g_object_unref(rgba);
                    g_object_unref(pixbuf);
                }
                g_free(path);
            }
            g_object_unref(file);
        }
        g_object_unref(paintable);
        return image;
    });
}

}  // namespace sivo
