/* OpenSSL: its version, a digest of the default provider, a TLS client context, and the
 * folders it loads configuration and modules from: Windows folders only administrators
 * may write, not a path of the build machine. */
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  /* MD5("abc"), RFC 1321's test suite. */
  static const unsigned char want[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                         0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  if (!EVP_Digest("abc", 3, md, &len, EVP_md5(), NULL) || len != 16 ||
      memcmp(md, want, 16) != 0)
    return printf("FAIL openssl: MD5 of \"abc\"\n"), 1;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return printf("FAIL openssl: SSL_CTX_new\n"), 1;
  SSL_CTX_free(ctx);
  static const int dirs[] = {OPENSSL_INFO_CONFIG_DIR, OPENSSL_INFO_ENGINES_DIR,
                             OPENSSL_INFO_MODULES_DIR};
  for (size_t i = 0; i < sizeof dirs / sizeof *dirs; i++) {
    const char* dir = OPENSSL_info(dirs[i]);
    if (!dir || strncmp(dir, "C:/Program Files/", 17) != 0)
      return printf("FAIL openssl: loads from %s\n", dir ? dir : "(none)"), 1;
  }
  printf("ok openssl: %s, MD5, a TLS client context, its folders under C:/Program Files\n",
         OpenSSL_version(OPENSSL_VERSION));
  return 0;
}
