// Threads, a mutex and an exception inside the DLL, and a call into each library: the
// runtime is linked in statically, the libraries are the folder's DLLs.
#define PCRE2_CODE_UNIT_WIDTH 0
#include <curl/curl.h>
#include <gmime/gmime.h>
#include <openssl/ssl.h>
#include <pcre2.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

extern "C" __declspec(dllexport) int YzRuntimeCheck() {
  static std::mutex mutex;
  int done = 0;
  std::thread worker([&] {
    std::lock_guard<std::mutex> lock(mutex);
    done |= 1;
  });
  worker.join();
  try {
    throw std::runtime_error("thrown");
  } catch (const std::exception& e) {
    if (std::string(e.what()) == "thrown") done |= 2;
  }
  g_mime_init();
  if (g_mime_content_type_parse(nullptr, "text/plain") != nullptr) done |= 4;
  char version[32];
  if (pcre2_config_8(PCRE2_CONFIG_VERSION, version) > 0) done |= 8;
  if (curl_version() != nullptr) done |= 16;
  if (SSL_CTX* ctx = SSL_CTX_new(TLS_client_method())) {
    SSL_CTX_free(ctx);
    done |= 32;
  }
  return done;
}
