#include "platform/progress_area.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// The widget and its accessible are GObject types of their own: an
// accessible's role and value interface belong to its class, and the
// toolkit makes a widget's accessible from the widget's class.
extern "C" {

struct LorvaneProgressArea {
  GtkDrawingArea parent;
  double value;
};
struct LorvaneProgressAreaClass {
  GtkDrawingAreaClass parent;
};

struct LorvaneProgressAreaAccessible {
  GtkWidgetAccessible parent;
};
struct LorvaneProgressAreaAccessibleClass {
  GtkWidgetAccessibleClass parent;
};

static void lorvane_progress_area_value_init(AtkValueIface* iface);

G_DEFINE_TYPE(LorvaneProgressArea, lorvane_progress_area, GTK_TYPE_DRAWING_AREA)
G_DEFINE_TYPE_WITH_CODE(LorvaneProgressAreaAccessible, lorvane_progress_area_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, lorvane_progress_area_value_init))

static void lorvane_progress_area_init(LorvaneProgressArea* area) { area->value = 0.0; }

static void lorvane_progress_area_class_init(LorvaneProgressAreaClass* klass) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), lorvane_progress_area_accessible_get_type());
  gtk_widget_class_set_accessible_role(GTK_WIDGET_CLASS(klass), ATK_ROLE_PROGRESS_BAR);
}

static void lorvane_progress_area_accessible_init(LorvaneProgressAreaAccessible*) {}

static void lorvane_progress_area_accessible_initialize(AtkObject* accessible, gpointer data) {
  ATK_OBJECT_CLASS(lorvane_progress_area_accessible_parent_class)->initialize(accessible, data);
  accessible->role = ATK_ROLE_PROGRESS_BAR;
}

static void lorvane_progress_area_accessible_class_init(LorvaneProgressAreaAccessibleClass* klass) {
  ATK_OBJECT_CLASS(klass)->initialize = lorvane_progress_area_accessible_initialize;
}

}  // extern "C"

namespace {

// The area behind an accessible, or null once the widget is gone.
LorvaneProgressArea* areaOf(AtkValue* value) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(value));
  return widget ? reinterpret_cast<LorvaneProgressArea*>(widget) : nullptr;
}

double currentOf(AtkValue* value) {
  const LorvaneProgressArea* area = areaOf(value);
  return area ? area->value : 0.0;
}

void setDouble(GValue* out, double number) {
  std::memset(out, 0, sizeof(GValue));
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, number);
}

}  // namespace

extern "C" {

// Both generations of the value interface: readers of either kind exist.
static void lorvane_progress_area_value_init(AtkValueIface* iface) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  iface->get_current_value = [](AtkValue* value, GValue* out) { setDouble(out, currentOf(value)); };
  iface->get_minimum_value = [](AtkValue*, GValue* out) { setDouble(out, 0.0); };
  iface->get_maximum_value = [](AtkValue*, GValue* out) { setDouble(out, 1.0); };
  G_GNUC_END_IGNORE_DEPRECATIONS
  iface->get_value_and_text = [](AtkValue* value, gdouble* current, gchar** text) {
    *current = currentOf(value);
    if (text) *text = nullptr;
  };
  iface->get_range = [](AtkValue*) { return atk_range_new(0.0, 1.0, nullptr); };
}

}  // extern "C"

namespace lorvane {

GtkWidget* newProgressArea(const std::string& accessibleName) {
  GtkWidget* area = GTK_WIDGET(g_object_new(lorvane_progress_area_get_type(), nullptr));
  atk_object_set_name(gtk_widget_get_accessible(area), accessibleName.c_str());
  return area;
}

void setProgressAreaValue(GtkWidget* area, double value) {
  auto* self = reinterpret_cast<LorvaneProgressArea*>(area);
  value = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
  if (self->value == value) return;
  self->value = value;
  gtk_widget_queue_draw(area);
  // The bus hears of the change through this notification, as it does of a
  // toolkit progress bar's.
  g_object_notify(G_OBJECT(gtk_widget_get_accessible(area)), "accessible-value");
}

double progressAreaValue(GtkWidget* area) { return reinterpret_cast<LorvaneProgressArea*>(area)->value; }

}  // namespace lorvane
