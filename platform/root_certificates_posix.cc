// Nothing to hand over here (see root_certificates.h).
#if !defined(_WIN32)
#include "platform/root_certificates.h"

bool ForEachRootCertificate(void (*)(const unsigned char*, size_t, void*), void*) { return false; }
#endif
