// A system library opened at the first call that needs it, so that the library's light
// functions (its version, Base64, sockets) load nothing of the mail parts' libraries.
//   LoadSystemFunctions(kCurlLibraries, names, count, table): fills table[i] with the
//   address of names[i], looked up in each file of the list (platform/system_libraries.h)
//   in turn; true once every name is found. The files are opened once per process and
//   kept; a failure is kept too (each later call answers false at once).
#pragma once

#include <cstddef>

#pragma GCC visibility push(default)  // offered to the other folders of the library

bool LoadSystemFunctions(const char* files, const char* const* names, size_t count, void** table);

#pragma GCC visibility pop

// YZ_SYSTEM_TABLE(Type, LIST): a struct Type with one pointer member per name of
// LIST(X) (X(name) for each function), typed as the header declares it, and
// Type::Load(files), which fills it once (true when every name was found).
#define YZ_SYSTEM_MEMBER(name) decltype(&::name) name = nullptr;
#define YZ_SYSTEM_NAME(name) #name,
#define YZ_SYSTEM_TABLE(Type, LIST)                                                      \
  struct Type {                                                                          \
    LIST(YZ_SYSTEM_MEMBER)                                                               \
    bool Load(const char* files) {                                                       \
      static const char* const kNames[] = {LIST(YZ_SYSTEM_NAME)};                        \
      static_assert(sizeof(Type) == sizeof kNames, "one pointer per name");              \
      return LoadSystemFunctions(files, kNames, sizeof kNames / sizeof *kNames,          \
                                 reinterpret_cast<void**>(this));                        \
    }                                                                                    \
  }
