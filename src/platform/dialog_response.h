// A toolkit dialog's answer, awaited: the one way the client waits for a
// person to answer a dialog.
#pragma once

#include <gtk/gtk.h>

#include "platform/task.h"

namespace lorvane {

// Shows `dialog`, yields the id of its first response and destroys it. A
// dialog destroyed before it answers (with its parent, say) yields
// GTK_RESPONSE_NONE instead of leaving the caller waiting.
Task<int> runDialog(GtkDialog* dialog);

// Shows `dialog` and yields the id of its first response. The caller still
// holds the dialog, to read the answer from it and then destroy it.
Task<int> runNativeDialog(GtkNativeDialog* dialog);

}  // namespace lorvane
