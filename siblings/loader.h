// The sibling libraries of the component, loaded on first use from the directory that
// holds libyorozu.so (then from the standard search path), once per process. This is
// the only way into them: each library has its header beside this one (regexp.h,
// counter.h, fetch.h, mail.h), typed from the library's own header.
#pragma once

#include <string>

#pragma GCC visibility push(default)  // offered to other folders (cmake/yorozu.cmake)

// The directory of the component's own library, with its trailing '/'.
const std::string& ComponentDirectory();

// The address of function name in the sibling library dll (its Windows name, e.g.
// "Yzregexp.dll"), loading the library at the first call. Null when the library or the
// function cannot be found: the caller takes its method's error path.
void* SiblingFunction(const char* dll, const char* name);

// The same, typed: auto f = SiblingFunctionAs<YzMatchFunction>("Yzregexp.dll", "YzMatch");
template <class Fn>
Fn SiblingFunctionAs(const char* dll, const char* name) {
  return reinterpret_cast<Fn>(SiblingFunction(dll, name));
}

// The function of the sibling library dll declared as name in that library's own
// header (which the caller includes): its type is the declaration's, so a changed
// signature fails the build. Null when missing.
//   YZ_SIBLING_FUNCTION("YzCount.dll", Counter)
#define YZ_SIBLING_FUNCTION(dll, name) SiblingFunctionAs<decltype(&::name)>(dll, #name)

#pragma GCC visibility pop
