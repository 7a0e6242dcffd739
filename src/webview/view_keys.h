// The keys and mouse buttons a person expects of a browser window, for every
// web view of the client: Alt+Left / Alt+Right and the mouse's back and
// forward buttons go through the view's history, Ctrl+R and F5 reload it
// (Ctrl+Shift+R past the engine's cache), and, where the view has a zoom
// (the main view), Ctrl+plus, Ctrl+minus and Ctrl+0 change it. They are
// taken in the view's window before the page sees them, whichever widget of
// the window has the focus, as a browser's own keys are. Going back or
// forward is an ordinary navigation: the view's navigation rules decide it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

namespace lorvane {

enum class ViewKeyAction { none, back, forward, reload, reloadBypassingCache, zoomIn, zoomOut, zoomReset };

// What a key press does in a window with a web view. `keyval` is the key as
// typed; `latinKeyval` the same key on the first (Latin) layout, so Ctrl+R
// still reloads while a Cyrillic or Greek layout is active. Modifiers other
// than Ctrl, Shift, Alt and Super are ignored (lock keys), and Shift is
// ignored for the zoom keys, since "+" is a shifted key on many layouts.
ViewKeyAction viewKeyAction(guint keyval, guint latinKeyval, GdkModifierType state);
// What a press of a mouse button does over a web view: buttons 8 and 9 are
// the mouse's back and forward buttons.
ViewKeyAction viewButtonAction(guint button);

// Takes the keys in whatever window `view` is put in (followed as it moves)
// and the mouse's back and forward buttons over it. The web view factory
// does this for every view it makes.
void attachViewKeys(WebKitWebView* view);
// Who answers the zoom keys of `view`; without one (pop-ups) they stay the
// page's.
using ZoomKeys = std::function<void(ViewKeyAction)>;
void setViewZoomKeys(WebKitWebView* view, ZoomKeys zoom);

// Carries out a history or reload action on the view. Going back or forward
// where there is nothing to go to does nothing.
void runViewAction(WebKitWebView* view, ViewKeyAction action);

}  // namespace lorvane
