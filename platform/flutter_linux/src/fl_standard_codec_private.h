// The standard message codec's writer and reader, shared inside the embedder
// library by the message codec, the method codec and the engine's driver
// connection. Not exported.
//
// Padding before doubles and typed lists is counted from the first byte of
// the whole message, so the writer needs the message's buffer from its start
// and the reader the message's first byte.
#ifndef FLUTTER_LINUX_FL_STANDARD_CODEC_PRIVATE_H_
#define FLUTTER_LINUX_FL_STANDARD_CODEC_PRIVATE_H_

#include <stddef.h>
#include <stdint.h>

#include "flutter_linux/fl_message_codec.h"
#include "flutter_linux/fl_value.h"

G_BEGIN_DECLS

// Lists and maps nested deeper than this are refused by the reader; a top
// level list holding lists FL_STANDARD_CODEC_MAX_DEPTH deep in all is read.
#define FL_STANDARD_CODEC_MAX_DEPTH 512

// Appends `value` (NULL writes a null value) to `buffer`, which holds the
// message from its first byte. Returns: FALSE with `error` set in
// FL_MESSAGE_CODEC_ERROR when a length does not fit in 32 bits; `buffer`
// then ends with a partial value.
G_GNUC_INTERNAL gboolean fl_standard_codec_write_value(GByteArray* buffer,
                                                       FlValue* value,
                                                       GError** error);

// Appends a size: one byte below 254, 254 and 16 bits up to 65535, else 255
// and 32 bits.
G_GNUC_INTERNAL void fl_standard_codec_write_size(GByteArray* buffer,
                                                  uint32_t size);

// Reads one value at `*offset` in the message of `size` bytes that starts at
// `data`, and moves `*offset` past it. Never reads outside the message.
// Returns: a new value, release with fl_value_unref; NULL with `error` set in
// FL_MESSAGE_CODEC_ERROR on malformed data, `*offset` then unchanged.
G_GNUC_INTERNAL FlValue* fl_standard_codec_read_value(const uint8_t* data,
                                                      size_t size,
                                                      size_t* offset,
                                                      GError** error);

// Reads a size written by fl_standard_codec_write_size at `*offset` and moves
// `*offset` past it. The size is not checked against the data left.
// Returns: FALSE with `error` set, `*offset` unchanged, when truncated.
G_GNUC_INTERNAL gboolean fl_standard_codec_read_size(const uint8_t* data,
                                                     size_t size,
                                                     size_t* offset,
                                                     uint32_t* value,
                                                     GError** error);

// Returns: TRUE when `offset` is the end of a message of `size` bytes;
// FALSE with FL_MESSAGE_CODEC_ERROR_ADDITIONAL_DATA set otherwise.
G_GNUC_INTERNAL gboolean fl_standard_codec_expect_end(size_t size,
                                                      size_t offset,
                                                      GError** error);

// A whole message: `value` alone. Returns: the encoded bytes, release with
// g_bytes_unref; NULL with `error` set.
G_GNUC_INTERNAL GBytes* fl_standard_codec_encode(FlValue* value,
                                                 GError** error);

// Reads a whole message: exactly one value and no bytes after it.
// Returns: a new value, release with fl_value_unref; NULL with `error` set.
G_GNUC_INTERNAL FlValue* fl_standard_codec_decode(const uint8_t* data,
                                                  size_t size,
                                                  GError** error);

G_END_DECLS

#endif  // FLUTTER_LINUX_FL_STANDARD_CODEC_PRIVATE_H_
