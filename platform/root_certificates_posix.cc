// Nothing to hand over here (see root_certificates.h).
#include "platform/root_certificates.h"

bool ForEachRootCertificate(void (*)(const unsigned char*, size_t, void*), void*) { return false; }
