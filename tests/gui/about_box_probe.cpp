// Finds the native About box through GTK. The GTK functions are looked up
// in the process at run time (the toolkit has loaded GTK already), so the
// tests need no GTK development headers: only the few stable C entry points
// below, declared with their C signatures.
#include "tests/gui/about_box_probe.h"

#include <dlfcn.h>

namespace {

// Both the finder and the closer get their function table from GetGtk, which yields null unless
// every lookup succeeded, and then search GTK's top-level windows afresh, so no dialog pointer is
// kept between calls. GList repeats GLib's field order, because GLib builds the list and this code
// walks it.
struct GList {
    void* data;
    GList* next;
    GList* prev;
};
using GType = unsigned long;

struct Gtk {
    GList* (*listToplevels)();
    void (*listFree)(GList*);
    int (*widgetGetVisible)(void*);
    GType (*aboutDialogGetType)();
    int (*typeCheckInstanceIsA)(void*, GType);
    const char* (*getProgramName)(void*);
    const char* (*getVersion)(void*);
    const char* (*getComments)(void*);
    const char* (*getCopyright)(void*);
    const char* (*getWebsite)(void*);
    void (*dialogResponse)(void*, int);
};

template <class F>
void Resolve(F& function, const char* name, bool& complete)
{
    // dlsym gives an untyped address, so the cast trusts the signature declared in Gtk to match
    // the real function.
    function = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    // The flag can only turn false: one missing name marks the whole table as incomplete.
    complete = complete && function != nullptr;
}

const Gtk* GetGtk()
{
    static Gtk gtk;
    // Runs on the first call only; a failed lookup is remembered too and not tried again.
    static bool complete = [] {
        bool ok = true;
        Resolve(gtk.listToplevels, "gtk_window_list_toplevels", ok);
        Resolve(gtk.listFree, "g_list_free", ok);
        Resolve(gtk.widgetGetVisible, "gtk_widget_get_visible", ok);
        Resolve(gtk.aboutDialogGetType, "gtk_about_dialog_get_type", ok);
        Resolve(gtk.typeCheckInstanceIsA, "g_type_check_instance_is_a", ok);
        Resolve(gtk.getProgramName, "gtk_about_dialog_get_program_name", ok);
        Resolve(gtk.getVersion, "gtk_about_dialog_get_version", ok);
        Resolve(gtk.getComments, "gtk_about_dialog_get_comments", ok);
        Resolve(gtk.getCopyright, "gtk_about_dialog_get_copyright", ok);
        Resolve(gtk.getWebsite, "gtk_about_dialog_get_website", ok);
        Resolve(gtk.dialogResponse, "gtk_dialog_response", ok);
        return ok;
    }();
    return complete ? &gtk : nullptr;
}

// GTK returns null for a field that was not set, and a std::string must not be built from null.
std::string Text(const char* text)
{
    return text ? text : "";
}

void* VisibleAboutDialog(const Gtk& gtk)
{
    void* found = nullptr;
    GList* toplevels = gtk.listToplevels();
    for (GList* item = toplevels; item && !found; item = item->next) {
        if (gtk.typeCheckInstanceIsA(item->data, gtk.aboutDialogGetType()) && gtk.widgetGetVisible(item->data))
            found = item->data;
    }
    // Frees the list cells only. The windows belong to GTK, so the pointer found stays usable
    // until the dialog is destroyed.
    gtk.listFree(toplevels);
    return found;
}

// The value of GTK_RESPONSE_CLOSE, repeated here because no GTK header is included.
constexpr int kGtkResponseClose = -7;

}  // namespace

bool AboutBoxProbeAvailable()
{
    return GetGtk() != nullptr;
}

// Leaves `shown` untouched when it returns false.
bool FindVisibleAboutBox(AboutBoxShown& shown)
{
    const Gtk* gtk = GetGtk();
    if (!gtk)
        return false;
    void* dialog = VisibleAboutDialog(*gtk);
    if (!dialog)
        return false;
    shown.programName = Text(gtk->getProgramName(dialog));
    shown.version = Text(gtk->getVersion(dialog));
    shown.comments = Text(gtk->getComments(dialog));
    shown.copyright = Text(gtk->getCopyright(dialog));
    shown.website = Text(gtk->getWebsite(dialog));
    return true;
}

void CloseAboutBox()
{
    const Gtk* gtk = GetGtk();
    if (!gtk)
        return;
    if (void* dialog = VisibleAboutDialog(*gtk))
        gtk->dialogResponse(dialog, kGtkResponseClose);
}
