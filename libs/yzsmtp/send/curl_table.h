// libcurl, opened at the first mail sent (load/system_library.h): include this in
// place of <curl/curl.h>; the curl_ names below then call through the table, which
// LoadCurl() fills (false: libcurl cannot be loaded; nothing of it may be called).
#pragma once

#include <curl/curl.h>

#include "libs/yzsmtp/load/system_library.h"
#include "platform/system_libraries.h"

#define YZ_CURL_FUNCTIONS(X)                                                             \
  X(curl_global_init) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt)        \
  X(curl_easy_getinfo) X(curl_easy_strerror) X(curl_multi_init) X(curl_multi_cleanup)    \
  X(curl_multi_add_handle) X(curl_multi_remove_handle) X(curl_multi_perform)             \
  X(curl_multi_poll) X(curl_multi_info_read) X(curl_slist_append) X(curl_slist_free_all)

namespace yzsmtp {
YZ_SYSTEM_TABLE(CurlTable, YZ_CURL_FUNCTIONS);
inline CurlTable curlTable;  // filled by LoadCurl
inline bool LoadCurl() { return curlTable.Load(kCurlLibraries); }
}  // namespace yzsmtp

// (curl.h wraps these two in macros that check the count of arguments.)
#undef curl_easy_setopt
#undef curl_easy_getinfo
#define curl_global_init (yzsmtp::curlTable.curl_global_init)
#define curl_easy_init (yzsmtp::curlTable.curl_easy_init)
#define curl_easy_cleanup (yzsmtp::curlTable.curl_easy_cleanup)
#define curl_easy_setopt (yzsmtp::curlTable.curl_easy_setopt)
#define curl_easy_getinfo (yzsmtp::curlTable.curl_easy_getinfo)
#define curl_easy_strerror (yzsmtp::curlTable.curl_easy_strerror)
#define curl_multi_init (yzsmtp::curlTable.curl_multi_init)
#define curl_multi_cleanup (yzsmtp::curlTable.curl_multi_cleanup)
#define curl_multi_add_handle (yzsmtp::curlTable.curl_multi_add_handle)
#define curl_multi_remove_handle (yzsmtp::curlTable.curl_multi_remove_handle)
#define curl_multi_perform (yzsmtp::curlTable.curl_multi_perform)
#define curl_multi_poll (yzsmtp::curlTable.curl_multi_poll)
#define curl_multi_info_read (yzsmtp::curlTable.curl_multi_info_read)
#define curl_slist_append (yzsmtp::curlTable.curl_slist_append)
#define curl_slist_free_all (yzsmtp::curlTable.curl_slist_free_all)
