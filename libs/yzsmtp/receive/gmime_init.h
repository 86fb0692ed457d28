// GMime (with the GLib and GObject calls its macros make), opened and set up once per
// process at the first call that needs it (load/system_library.h): include this in
// place of <gmime/gmime.h>; the names below then call through the table. InitGMime()
// false: GMime cannot be loaded, and nothing of it may be called.
#pragma once

#include <gmime/gmime.h>

#include <mutex>

#include "libs/yzsmtp/load/system_library.h"
#include "platform/system_libraries.h"

// Routes the GLib, GObject and GMime calls of a source file through a table of function pointers
// that is filled at run time. One list of names is expanded into the table's members, and a macro
// per name then turns an ordinary call into a call through the matching member. InitGMime loads
// the table and initialises GMime once, so it has to return true before one of the names is used.
// A name added to the list needs its own #define below as well; without it, a call refers directly
// to the library's symbol and bypasses the table.
#define YZ_GMIME_FUNCTIONS(X) \
  X(g_date_time_to_unix) X(g_date_time_unref) X(g_mime_content_encoding_from_string)   \
  X(g_mime_content_type_get_media_subtype) X(g_mime_content_type_get_media_type)       \
  X(g_mime_data_wrapper_get_encoding) X(g_mime_data_wrapper_get_stream)                \
  X(g_mime_data_wrapper_new_with_stream) X(g_mime_data_wrapper_write_to_stream)        \
  X(g_mime_header_get_offset) X(g_mime_header_get_raw_value)                           \
  X(g_mime_header_list_get_header) X(g_mime_init) X(g_mime_message_get_mime_part)      \
  X(g_mime_message_part_get_message) X(g_mime_message_part_get_type)                   \
  X(g_mime_multipart_get_count) X(g_mime_multipart_get_part)                           \
  X(g_mime_multipart_get_prologue) X(g_mime_multipart_get_type)                        \
  X(g_mime_object_get_content_type) X(g_mime_object_get_header_list)                   \
  X(g_mime_object_get_type) X(g_mime_object_write_to_stream)                           \
  X(g_mime_parser_construct_message) X(g_mime_parser_new_with_stream)                  \
  X(g_mime_part_get_content) X(g_mime_part_get_type) X(g_mime_stream_flush)            \
  X(g_mime_stream_fs_get_type) X(g_mime_stream_fs_open)                                \
  X(g_mime_stream_mem_get_byte_array) X(g_mime_stream_mem_get_type)                    \
  X(g_mime_stream_mem_new) X(g_mime_stream_mem_new_with_buffer)                         \
  X(g_mime_stream_pipe_get_type) X(g_mime_stream_pipe_new)                              \
  X(g_mime_stream_pipe_set_owner) X(g_mime_stream_read) X(g_mime_stream_reset)         \
  X(g_mime_stream_substream) X(g_mime_stream_write) X(g_mime_utils_header_decode_date) \
  X(g_object_ref) X(g_object_unref) X(g_type_check_instance_cast)                      \
  X(g_type_check_instance_is_a)

namespace yzsmtp {
// The table has to be declared before the macros below: once a listed name is a macro itself, the
// list could expand to yzsmtp::gmimeTable.name in place of the plain name, which cannot declare a
// member.
YZ_SYSTEM_TABLE(GMimeTable, YZ_GMIME_FUNCTIONS);
// Being an inline variable, it is one object for the whole program, so a load made from one source
// file serves the others.
inline GMimeTable gmimeTable;  // filled by InitGMime
}  // namespace yzsmtp

// (GLib wraps this one in a macro that keeps the argument's type.)
#undef g_object_ref
// The names are object-like macros, so calls that GLib's and GMime's own macros produce at the
// place of use are redirected too. A name inside its own replacement is not expanded again, which
// leaves it as the member to look up. gmime.h has to be read before this point, since its
// declarations would otherwise be rewritten.
#define g_date_time_to_unix (yzsmtp::gmimeTable.g_date_time_to_unix)
#define g_date_time_unref (yzsmtp::gmimeTable.g_date_time_unref)
#define g_mime_content_encoding_from_string (yzsmtp::gmimeTable.g_mime_content_encoding_from_string)
#define g_mime_content_type_get_media_subtype (yzsmtp::gmimeTable.g_mime_content_type_get_media_subtype)
#define g_mime_content_type_get_media_type (yzsmtp::gmimeTable.g_mime_content_type_get_media_type)
#define g_mime_data_wrapper_get_encoding (yzsmtp::gmimeTable.g_mime_data_wrapper_get_encoding)
#define g_mime_data_wrapper_get_stream (yzsmtp::gmimeTable.g_mime_data_wrapper_get_stream)
#define g_mime_data_wrapper_new_with_stream (yzsmtp::gmimeTable.g_mime_data_wrapper_new_with_stream)
#define g_mime_data_wrapper_write_to_stream (yzsmtp::gmimeTable.g_mime_data_wrapper_write_to_stream)
#define g_mime_header_get_offset (yzsmtp::gmimeTable.g_mime_header_get_offset)
#define g_mime_header_get_raw_value (yzsmtp::gmimeTable.g_mime_header_get_raw_value)
#define g_mime_header_list_get_header (yzsmtp::gmimeTable.g_mime_header_list_get_header)
#define g_mime_init (yzsmtp::gmimeTable.g_mime_init)
#define g_mime_message_get_mime_part (yzsmtp::gmimeTable.g_mime_message_get_mime_part)
#define g_mime_message_part_get_message (yzsmtp::gmimeTable.g_mime_message_part_get_message)
#define g_mime_message_part_get_type (yzsmtp::gmimeTable.g_mime_message_part_get_type)
#define g_mime_multipart_get_count (yzsmtp::gmimeTable.g_mime_multipart_get_count)
#define g_mime_multipart_get_part (yzsmtp::gmimeTable.g_mime_multipart_get_part)
#define g_mime_multipart_get_prologue (yzsmtp::gmimeTable.g_mime_multipart_get_prologue)
#define g_mime_multipart_get_type (yzsmtp::gmimeTable.g_mime_multipart_get_type)
#define g_mime_object_get_content_type (yzsmtp::gmimeTable.g_mime_object_get_content_type)
#define g_mime_object_get_header_list (yzsmtp::gmimeTable.g_mime_object_get_header_list)
#define g_mime_object_get_type (yzsmtp::gmimeTable.g_mime_object_get_type)
#define g_mime_object_write_to_stream (yzsmtp::gmimeTable.g_mime_object_write_to_stream)
#define g_mime_parser_construct_message (yzsmtp::gmimeTable.g_mime_parser_construct_message)
#define g_mime_parser_new_with_stream (yzsmtp::gmimeTable.g_mime_parser_new_with_stream)
#define g_mime_part_get_content (yzsmtp::gmimeTable.g_mime_part_get_content)
// The get_type functions are needed although callers may not write them: GMime's cast and type
// test macros, such as GMIME_IS_PART, call them for the type to compare with.
#define g_mime_part_get_type (yzsmtp::gmimeTable.g_mime_part_get_type)
#define g_mime_stream_flush (yzsmtp::gmimeTable.g_mime_stream_flush)
#define g_mime_stream_fs_get_type (yzsmtp::gmimeTable.g_mime_stream_fs_get_type)
#define g_mime_stream_fs_open (yzsmtp::gmimeTable.g_mime_stream_fs_open)
#define g_mime_stream_mem_get_byte_array (yzsmtp::gmimeTable.g_mime_stream_mem_get_byte_array)
#define g_mime_stream_mem_get_type (yzsmtp::gmimeTable.g_mime_stream_mem_get_type)
#define g_mime_stream_mem_new (yzsmtp::gmimeTable.g_mime_stream_mem_new)
#define g_mime_stream_mem_new_with_buffer (yzsmtp::gmimeTable.g_mime_stream_mem_new_with_buffer)
#define g_mime_stream_pipe_get_type (yzsmtp::gmimeTable.g_mime_stream_pipe_get_type)
#define g_mime_stream_pipe_new (yzsmtp::gmimeTable.g_mime_stream_pipe_new)
#define g_mime_stream_pipe_set_owner (yzsmtp::gmimeTable.g_mime_stream_pipe_set_owner)
#define g_mime_stream_read (yzsmtp::gmimeTable.g_mime_stream_read)
#define g_mime_stream_reset (yzsmtp::gmimeTable.g_mime_stream_reset)
#define g_mime_stream_substream (yzsmtp::gmimeTable.g_mime_stream_substream)
#define g_mime_stream_write (yzsmtp::gmimeTable.g_mime_stream_write)
#define g_mime_utils_header_decode_date (yzsmtp::gmimeTable.g_mime_utils_header_decode_date)
// With GLib's macro gone, the result is the function's own gpointer, which C++ does not convert to
// an object type implicitly, so a caller has to cast it.
#define g_object_ref (yzsmtp::gmimeTable.g_object_ref)
#define g_object_unref (yzsmtp::gmimeTable.g_object_unref)
#define g_type_check_instance_cast (yzsmtp::gmimeTable.g_type_check_instance_cast)
#define g_type_check_instance_is_a (yzsmtp::gmimeTable.g_type_check_instance_is_a)

// Threads that arrive together wait in call_once until the first has finished, and then see its
// result without a lock of their own. A failed load is remembered as well: later calls return
// false and do not try again.
inline bool InitGMime() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    // GLib and GObject come with GMime, which needs them.
    loaded = yzsmtp::gmimeTable.Load(kGMimeLibraries);
    // This call already goes through the table, so it must follow a successful Load; before that
    // there is no function to call.
    if (loaded) g_mime_init();
  });
  return loaded;
}
