// The sibling libraries of the component, loaded on first use from the directory that
// holds libyorozu.so (then from the standard search path), once per process.
#pragma once

#include <string>

#pragma GCC visibility push(default)  // offered to other folders (cmake/yorozu.cmake)

// The directory of the component's own library, with its trailing '/'.
const std::string& ComponentDirectory();

// The address of function name in the sibling library dll (its Windows name, e.g.
// "Yzregexp.dll"), loading the library at the first call. Null when the library or the
// function cannot be found: the caller takes its method's error path.
void* SiblingFunction(const char* dll, const char* name);

// The same, typed: auto f = SiblingFunctionAs<YzMatchFn>("Yzregexp.dll", "YzMatch");
template <class Fn>
Fn SiblingFunctionAs(const char* dll, const char* name) {
  return reinterpret_cast<Fn>(SiblingFunction(dll, name));
}

#pragma GCC visibility pop
