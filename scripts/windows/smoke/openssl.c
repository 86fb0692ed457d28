/* OpenSSL: its version, a digest of the default provider, and a TLS client context. */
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
  printf("ok openssl: %s, MD5 and a TLS client context\n", OpenSSL_version(OPENSSL_VERSION));
  return 0;
}
