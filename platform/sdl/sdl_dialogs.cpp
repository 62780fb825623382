// File dialogs (GTK 3, native chooser where the desktop offers one) and the beep. GTK starts
// only when first needed, so a viewer that never opens a dialog never loads it.
#include <gtk/gtk.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"

// Without a session bus GTK's settings store cannot be reached, and every dialog would print its
// warning many times a second on standard error, which belongs to the viewer's own messages.
// Settings then live in memory for the run, unless a backend was chosen explicitly.
static void settings_without_session_bus()
{
    if (std::getenv("GSETTINGS_BACKEND") || std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS))
        return;  // the bus at its usual place
    g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
}

static bool gtk_ready()
{
    static int state = 0;  // 0 not tried, 1 ready, -1 unavailable
    if (state == 0) {
        settings_without_session_bus();
        state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
    }
    return state == 1;
}

// Lets GTK finish what it has asked of the display server (a closed dialog's unmapping and
// destruction): a round trip makes the server's answers arrive, and they are handled until none
// is left. Handling them may send more requests, hence a few rounds.
static void settle_gtk()
{
    GdkDisplay* display = gdk_display_get_default();
    for (int round = 0; round < 8; ++round) {
        if (display)
            gdk_display_sync(display);
        if (!gtk_events_pending())
            break;
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
    }
}

// An SDL window has no background for the server to paint: the part a dialog covered shows the
// dialog's picture until the viewer presents again, and a box may be shown before the frame loop
// does. So the viewer's own picture (black before the first frame) is put back at once.
static void repaint_window()
{
    sdl_platform& platform = sdl();
    if (!platform.renderer)
        return;
    SDL_SetRenderDrawColor(platform.renderer, 0, 0, 0, 255);
    SDL_RenderClear(platform.renderer);
    if (platform.texture) {
        SDL_Rect rect{0, 0, platform.texture_width, platform.texture_height};
        SDL_RenderCopy(platform.renderer, platform.texture, &rect, &rect);
    }
    SDL_RenderPresent(platform.renderer);
}

// "*.*" means every file to the user; GTK's glob would want a dot in the name.
static void add_filter(GtkFileChooser* chooser, const file_filter& filter)
{
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name);
    std::string pattern = filter.pattern;
    if (pattern == "*.*") {
        gtk_file_filter_add_pattern(gtk_filter, "*");
    } else {
        gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
        std::string upper = pattern;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper != pattern)
            gtk_file_filter_add_pattern(gtk_filter, upper.c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
}

// A name typed without an extension gets the dialog's default one.
static std::string with_default_extension(std::string path, const char* extension)
{
    if (!extension || !*extension)
        return path;
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        path += std::string(".") + extension;
    return path;
}

static bool run_dialog(const file_dialog& dialog, bool save, std::string& path)
{
    if (!gtk_ready()) {
        std::fprintf(stderr, "%s: no file dialog available (GTK could not start)\n", dialog.title);
        return false;
    }
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        dialog.title, nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        save ? "_Save" : "_Open", "_Cancel");
    auto* chooser = GTK_FILE_CHOOSER(native);
    for (int32_t i = 0; i < dialog.filter_count; ++i)
        add_filter(chooser, dialog.filters[i]);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, save && dialog.prompt_overwrite);
    if (!path.empty()) {
        if (save) {
            gchar* folder = g_path_get_dirname(path.c_str());
            gchar* name = g_path_get_basename(path.c_str());
            gtk_file_chooser_set_current_folder(chooser, folder);
            gtk_file_chooser_set_current_name(chooser, name);
            g_free(folder);
            g_free(name);
        } else {
            gtk_file_chooser_set_filename(chooser, path.c_str());
        }
    }
    bool chosen = false;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
        gchar* file = gtk_file_chooser_get_filename(chooser);
        if (file) {
            path = save ? with_default_extension(file, dialog.default_extension) : std::string(file);
            chosen = true;
            g_free(file);
        }
    }
    // Unreferencing alone may leave the chooser's window to be torn down later; destroyed here,
    // it is off the screen before the viewer draws or shows a box over the spot it covered.
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
    g_object_unref(native);
    settle_gtk();
    repaint_window();
    return chosen;
}

bool file_dialog_open(const file_dialog& dialog, std::string& path) { return run_dialog(dialog, false, path); }

bool file_dialog_save(const file_dialog& dialog, std::string& path) { return run_dialog(dialog, true, path); }

void platform_beep()
{
    if (gtk_ready()) {
        gdk_display_beep(gdk_display_get_default());
        gdk_display_flush(gdk_display_get_default());
    } else {
        std::fputc('\a', stderr);
    }
}
