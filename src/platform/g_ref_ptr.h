// Owning smart pointers for GLib and GObject references.
//
// GRefPtr<T> holds one strong reference. Taking a raw pointer adds a reference
// (and sinks a floating one); adoptGRef() takes over a reference the caller
// already owns, as from a transfer-full return. GUniquePtr<T> frees a plain
// GLib allocation with the right function; GUniqueOutPtr<T> is for out
// parameters such as GError**.
#pragma once

#include <glib-object.h>
#include <glib.h>
#include <gio/gio.h>

#include <cstddef>
#include <memory>
#include <utility>

namespace lorvane {

template <typename T>
struct GRefTraits {
  // Any GObject: sink a floating reference so ownership is always explicit.
  static T* ref(T* p) { return static_cast<T*>(g_object_ref_sink(p)); }
  static void unref(T* p) { g_object_unref(p); }
};

#define LORVANE_DEFINE_GREF_TRAITS(Type, refFn, unrefFn)   \
  template <>                                              \
  struct GRefTraits<Type> {                                \
    static Type* ref(Type* p) { return refFn(p); }         \
    static void unref(Type* p) { unrefFn(p); }             \
  }

LORVANE_DEFINE_GREF_TRAITS(GBytes, g_bytes_ref, g_bytes_unref);
LORVANE_DEFINE_GREF_TRAITS(GUri, g_uri_ref, g_uri_unref);
LORVANE_DEFINE_GREF_TRAITS(GMainLoop, g_main_loop_ref, g_main_loop_unref);
LORVANE_DEFINE_GREF_TRAITS(GMainContext, g_main_context_ref, g_main_context_unref);
LORVANE_DEFINE_GREF_TRAITS(GVariant, g_variant_ref_sink, g_variant_unref);
LORVANE_DEFINE_GREF_TRAITS(GHashTable, g_hash_table_ref, g_hash_table_unref);
LORVANE_DEFINE_GREF_TRAITS(GRegex, g_regex_ref, g_regex_unref);
LORVANE_DEFINE_GREF_TRAITS(GMatchInfo, g_match_info_ref, g_match_info_unref);
LORVANE_DEFINE_GREF_TRAITS(GDateTime, g_date_time_ref, g_date_time_unref);
LORVANE_DEFINE_GREF_TRAITS(GTimeZone, g_time_zone_ref, g_time_zone_unref);
LORVANE_DEFINE_GREF_TRAITS(GKeyFile, g_key_file_ref, g_key_file_unref);
LORVANE_DEFINE_GREF_TRAITS(GSource, g_source_ref, g_source_unref);
LORVANE_DEFINE_GREF_TRAITS(GSettingsSchemaSource, g_settings_schema_source_ref, g_settings_schema_source_unref);
LORVANE_DEFINE_GREF_TRAITS(GSettingsSchema, g_settings_schema_ref, g_settings_schema_unref);

template <typename T>
class GRefPtr {
 public:
  GRefPtr() = default;
  GRefPtr(std::nullptr_t) {}
  explicit GRefPtr(T* p) : ptr_(p ? GRefTraits<T>::ref(p) : nullptr) {}
  GRefPtr(const GRefPtr& other) : GRefPtr(other.ptr_) {}
  GRefPtr(GRefPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ~GRefPtr() { reset(); }

  GRefPtr& operator=(const GRefPtr& other) {
    if (this != &other) GRefPtr(other).swap(*this);
    return *this;
  }
  GRefPtr& operator=(GRefPtr&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  GRefPtr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // Hands the reference to a transfer-full consumer.
  [[nodiscard]] T* leakRef() { return std::exchange(ptr_, nullptr); }

  void reset() {
    if (T* p = std::exchange(ptr_, nullptr)) GRefTraits<T>::unref(p);
  }
  void swap(GRefPtr& other) noexcept { std::swap(ptr_, other.ptr_); }

  friend bool operator==(const GRefPtr& a, const GRefPtr& b) { return a.ptr_ == b.ptr_; }

  template <typename U>
  friend GRefPtr<U> adoptGRef(U* p);

 private:
  T* ptr_ = nullptr;
};

// Takes over a reference that the caller already owns (transfer full).
template <typename T>
GRefPtr<T> adoptGRef(T* p) {
  GRefPtr<T> result;
  result.ptr_ = p;
  return result;
}

// A weak reference to a GObject: becomes null when the object is finalised.
template <typename T>
class GWeakPtr {
 public:
  GWeakPtr() = default;
  explicit GWeakPtr(T* object) { reset(object); }
  GWeakPtr(const GWeakPtr&) = delete;
  GWeakPtr& operator=(const GWeakPtr&) = delete;
  ~GWeakPtr() { reset(nullptr); }

  void reset(T* object) {
    if (ptr_) g_object_remove_weak_pointer(G_OBJECT(ptr_), reinterpret_cast<gpointer*>(&ptr_));
    ptr_ = object;
    if (ptr_) g_object_add_weak_pointer(G_OBJECT(ptr_), reinterpret_cast<gpointer*>(&ptr_));
  }
  T* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

template <typename T>
struct GUniqueDeleter {
  void operator()(T* p) const { g_free(p); }
};

#define LORVANE_DEFINE_GUNIQUE_DELETER(Type, freeFn) \
  template <>                                        \
  struct GUniqueDeleter<Type> {                      \
    void operator()(Type* p) const { freeFn(p); }    \
  }

LORVANE_DEFINE_GUNIQUE_DELETER(GError, g_error_free);
LORVANE_DEFINE_GUNIQUE_DELETER(GDir, g_dir_close);
LORVANE_DEFINE_GUNIQUE_DELETER(GString, [](GString* s) { g_string_free(s, TRUE); });
LORVANE_DEFINE_GUNIQUE_DELETER(GPtrArray, g_ptr_array_unref);
LORVANE_DEFINE_GUNIQUE_DELETER(GByteArray, g_byte_array_unref);

template <typename T>
using GUniquePtr = std::unique_ptr<T, GUniqueDeleter<T>>;

// A strv (NULL-terminated array of strings) freed with g_strfreev.
struct GStrvDeleter {
  void operator()(gchar** p) const { g_strfreev(p); }
};
using GUniqueStrv = std::unique_ptr<gchar*, GStrvDeleter>;

// Out-parameter holder: pass outPtr() to a function taking T**.
template <typename T>
class GUniqueOutPtr {
 public:
  GUniqueOutPtr() = default;
  GUniqueOutPtr(const GUniqueOutPtr&) = delete;
  GUniqueOutPtr& operator=(const GUniqueOutPtr&) = delete;
  ~GUniqueOutPtr() { reset(); }

  T** outPtr() {
    reset();
    return &ptr_;
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  GUniquePtr<T> release() { return GUniquePtr<T>(std::exchange(ptr_, nullptr)); }

 private:
  void reset() {
    if (T* p = std::exchange(ptr_, nullptr)) GUniqueDeleter<T>{}(p);
  }
  T* ptr_ = nullptr;
};

}  // namespace lorvane
