// Value operations used only inside the embedder library, by the codec
// reader. Not exported.
#ifndef FLUTTER_LINUX_FL_VALUE_PRIVATE_H_
#define FLUTTER_LINUX_FL_VALUE_PRIVATE_H_

#include <stddef.h>
#include <stdint.h>

#include "flutter_linux/fl_value.h"

G_BEGIN_DECLS

// Appends a pair to `map` without looking for an equal key, taking over the
// caller's references to `key` and `value`. The reader uses this so that a
// message with many keys decodes in linear time; pairs stay as sent, and a
// repeated key's first pair is the one fl_value_lookup finds.
G_GNUC_INTERNAL void fl_value_map_append_take(FlValue* map,
                                              FlValue* key,
                                              FlValue* value);

// A typed list (FL_VALUE_TYPE_INT32_LIST, _INT64_LIST, _FLOAT_LIST or
// _FLOAT32_LIST) of `count` little-endian elements copied from `data`, which
// needs no particular alignment. Callers have checked that `data` holds
// `count` elements. Returns: a new value, release with fl_value_unref.
G_GNUC_INTERNAL FlValue* fl_value_new_typed_list_from_le_bytes(
    FlValueType type,
    const uint8_t* data,
    size_t count);

G_END_DECLS

#endif  // FLUTTER_LINUX_FL_VALUE_PRIVATE_H_
