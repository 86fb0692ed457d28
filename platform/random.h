// Random bytes from the system's generator (getrandom here, BCryptGenRandom on
// Windows), for values that must not be guessed (boundaries, message ids).
#pragma once

#include <cstddef>

// Fills size bytes; false when the system cannot give them (the buffer is then
// undefined).
bool SystemRandomBytes(void* buffer, size_t size);
