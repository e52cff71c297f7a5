// Generic, reference-counted values carried on platform channels.
//
// Every FlValue starts with one reference. The `_take` operations take over
// the caller's reference to the value passed in; the others add their own.
#ifndef FLUTTER_LINUX_FL_VALUE_H_
#define FLUTTER_LINUX_FL_VALUE_H_

#include <glib.h>
#include <stdint.h>

G_BEGIN_DECLS

typedef struct _FlValue FlValue;

// The numbers are part of the interface: callers test them.
typedef enum {
  FL_VALUE_TYPE_NULL = 0,
  FL_VALUE_TYPE_BOOL = 1,
  FL_VALUE_TYPE_INT = 2,
  FL_VALUE_TYPE_FLOAT = 3,
  FL_VALUE_TYPE_STRING = 4,
  FL_VALUE_TYPE_UINT8_LIST = 5,
  FL_VALUE_TYPE_INT32_LIST = 6,
  FL_VALUE_TYPE_INT64_LIST = 7,
  FL_VALUE_TYPE_FLOAT_LIST = 8,
  FL_VALUE_TYPE_LIST = 9,
  FL_VALUE_TYPE_MAP = 10,
  FL_VALUE_TYPE_FLOAT32_LIST = 11,
} FlValueType;

// Constructors. Returns: a new value, release with fl_value_unref.
FlValue* fl_value_new_null(void);
FlValue* fl_value_new_bool(gboolean value);
FlValue* fl_value_new_int(int64_t value);
FlValue* fl_value_new_float(double value);
// Copies the NUL-terminated string.
FlValue* fl_value_new_string(const gchar* value);
// Copies `value_length` bytes; the value may hold any bytes.
FlValue* fl_value_new_string_sized(const gchar* value, size_t value_length);
FlValue* fl_value_new_uint8_list(const uint8_t* value, size_t value_length);
FlValue* fl_value_new_int32_list(const int32_t* value, size_t value_length);
FlValue* fl_value_new_int64_list(const int64_t* value, size_t value_length);
FlValue* fl_value_new_float32_list(const float* value, size_t value_length);
FlValue* fl_value_new_float_list(const double* value, size_t value_length);
FlValue* fl_value_new_list(void);
FlValue* fl_value_new_map(void);

// Returns: `value`, with one more reference.
FlValue* fl_value_ref(FlValue* value);
void fl_value_unref(FlValue* value);

FlValueType fl_value_get_type(FlValue* value);

// Deep equality: same type and same contents (maps: same pairs in order).
gboolean fl_value_equal(FlValue* a, FlValue* b);

// Lists. `append` adds a reference; `append_take` takes the caller's.
void fl_value_append(FlValue* value, FlValue* child);
void fl_value_append_take(FlValue* value, FlValue* child);

// Maps keep insertion order. Setting an existing key replaces its value.
void fl_value_set(FlValue* value, FlValue* key, FlValue* child_value);
void fl_value_set_take(FlValue* value, FlValue* key, FlValue* child_value);
void fl_value_set_string(FlValue* value, const gchar* key,
                         FlValue* child_value);
void fl_value_set_string_take(FlValue* value, const gchar* key,
                              FlValue* child_value);

// Accessors. Returned pointers are borrowed from `value`.
gboolean fl_value_get_bool(FlValue* value);
int64_t fl_value_get_int(FlValue* value);
double fl_value_get_float(FlValue* value);
const gchar* fl_value_get_string(FlValue* value);
const uint8_t* fl_value_get_uint8_list(FlValue* value);
const int32_t* fl_value_get_int32_list(FlValue* value);
const int64_t* fl_value_get_int64_list(FlValue* value);
const float* fl_value_get_float32_list(FlValue* value);
const double* fl_value_get_float_list(FlValue* value);

// Element count of a list, typed list or map; byte count of a string.
size_t fl_value_get_length(FlValue* value);

FlValue* fl_value_get_list_value(FlValue* value, size_t index);
FlValue* fl_value_get_map_key(FlValue* value, size_t index);
FlValue* fl_value_get_map_value(FlValue* value, size_t index);
// Returns: the value under an equal key, or NULL.
FlValue* fl_value_lookup(FlValue* value, FlValue* key);
FlValue* fl_value_lookup_string(FlValue* value, const gchar* key);

// Returns: a readable rendering, release with g_free.
gchar* fl_value_to_string(FlValue* value);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(FlValue, fl_value_unref)

G_END_DECLS

#endif  // FLUTTER_LINUX_FL_VALUE_H_
