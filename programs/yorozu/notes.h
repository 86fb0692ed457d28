// What the numeric codes of some methods mean, for `yorozu methods PROGID METHOD`: the
// values a newcomer cannot guess from a parameter's name.
#pragma once

// Lines (each ending in a newline) that explain the codes of METHOD of the ProgID's
// interface, or null when the method has none. Names are matched without regard to case.
const char* MethodNotes(const char* progid, const char* method);
