/* libcurl: its version, TLS by Schannel, and the protocols the component speaks. */
#include <curl/curl.h>
#include <stdio.h>
#include <string.h>

/* Asks the linked libcurl what it was built with, then makes and frees one easy handle; no
   transfer is run. The first check that fails prints its FAIL line and returns 1 through the comma
   operator. */
int main(void) {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return printf("FAIL curl: curl_global_init\n"), 1;
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  if (!(v->features & CURL_VERSION_SSL) || !v->ssl_version ||
      strstr(v->ssl_version, "Schannel") == NULL)
    return printf("FAIL curl: no Schannel TLS (%s)\n", v->ssl_version), 1;
  static const char* const wanted[] = {"http", "https", "smtp", "smtps", "pop3", "pop3s",
                                       "ftp", "ftps"};
  for (size_t i = 0; i < sizeof wanted / sizeof *wanted; i++) {
    /* The list ends in a null pointer. Whole names are compared, so "https" does not count as
       "http". */
    const char* const* p = v->protocols;
    while (*p && strcmp(*p, wanted[i]) != 0) p++;
    if (!*p) return printf("FAIL curl: no %s\n", wanted[i]), 1;
  }
  CURL* h = curl_easy_init();
  if (!h) return printf("FAIL curl: curl_easy_init\n"), 1;
  curl_easy_cleanup(h);
  printf("ok curl: %s\n", curl_version());
  curl_global_cleanup();
  return 0;
}
