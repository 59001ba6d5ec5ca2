/*
 * Loads a desktop entry and launches it through GLib with one URI, returning failures as text so
 * callers need no GLib types.
 */
#include "GlibLaunch.h"

// GLib's headers stay apart from Qt's (both use the word "signals").
#include <gio/gdesktopappinfo.h>

bool launchWithGlib(const std::string& path, const std::string& uri, std::string& error)
{
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
    if (!info) {
        error = "GLib refused the entry (its Exec program was not found)";
        return false;
    }
    GList* uris = g_list_append(nullptr, const_cast<char*>(uri.c_str()));
    GError* failure = nullptr;
    const gboolean launched = g_app_info_launch_uris(G_APP_INFO(info), uris, nullptr, &failure);
    if (!launched) {
        // The assignment copies the message, which g_clear_error then frees.
        error = failure ? failure->message : "GLib could not start it";
        g_clear_error(&failure);
    }
    // Frees only the list node; the characters still belong to uri.
    g_list_free(uris);
    g_object_unref(info);
    return launched;
}
