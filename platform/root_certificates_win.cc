// The ROOT system store through CryptoAPI (see root_certificates.h).
#include "platform/root_certificates.h"

#include <windows.h>
#include <wincrypt.h>

// Passes each X.509 certificate of the Windows ROOT store to add. Each enumeration step frees the
// previous context, so add must copy any bytes it wants to keep.
bool ForEachRootCertificate(void (*add)(const unsigned char* der, size_t size, void* context), void* context) {
  HCERTSTORE store = CertOpenSystemStoreA(0, "ROOT");
  if (!store) return false;
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store, nullptr); c;
       c = CertEnumCertificatesInStore(store, c)) {
    if (c->dwCertEncodingType & X509_ASN_ENCODING) add(c->pbCertEncoded, c->cbCertEncoded, context);
  }
  CertCloseStore(store, 0);
  return true;
}
