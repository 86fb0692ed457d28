// The trusted root certificates of the system, for a TLS library that does not find them
// by itself. Here OpenSSL's default paths are the system's store, so there is nothing to
// hand over; on Windows the certificates of the ROOT system store are.
#pragma once

#include <cstddef>

// Calls add(der, size, context) once for each root certificate (DER bytes, valid during
// the call). False when the system keeps its roots where the TLS library looks by
// itself (here) or the store cannot be opened: the caller then uses its default paths.
bool ForEachRootCertificate(void (*add)(const unsigned char* der, size_t size, void* context), void* context);
