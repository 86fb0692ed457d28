# CMake toolchain of the 64-bit Windows build: Debian's mingw-w64 with posix threads
# (std::thread, std::mutex), the libraries of build-win64/prefix (scripts/windows.sh),
# Wine to run what is built. Use: cmake -DCMAKE_TOOLCHAIN_FILE=scripts/windows/toolchain.cmake
#
# libgcc, libstdc++ and winpthread are linked into each module, not shipped as DLLs: an
# in-process server shares its host's process with other DLLs, and a libstdc++-6.dll of
# another version loaded there first would be taken for ours. Nothing C++ crosses our
# DLLs' boundaries (C functions and COM interfaces only), so one copy each is safe.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(WIN_HOST x86_64-w64-mingw32)
get_filename_component(_win_top "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
if(NOT WIN_BUILD)
  if(DEFINED ENV{WIN_BUILD})
    set(WIN_BUILD "$ENV{WIN_BUILD}")
  else()
    set(WIN_BUILD "${_win_top}/build-win64")
  endif()
endif()
set(WIN_PREFIX "${WIN_BUILD}/prefix")

set(CMAKE_C_COMPILER ${WIN_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WIN_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${WIN_HOST}-windres)
set(CMAKE_FIND_ROOT_PATH "${WIN_PREFIX}" /usr/${WIN_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Cross-built programs (ctest's unit tests) run under Wine, in a prefix of the build's own
# with the build's DLL folder on its path (the script says how).
set(CMAKE_CROSSCOMPILING_EMULATOR "${_win_top}/scripts/windows/wine-run.sh")
set(OPENSSL_ROOT_DIR "${WIN_PREFIX}")

# pkg-config sees only the Windows libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${WIN_PREFIX}/lib/pkgconfig:/usr/${WIN_HOST}/lib/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

set(CMAKE_C_FLAGS_INIT "-static-libgcc")
set(CMAKE_CXX_FLAGS_INIT "-static-libgcc -static-libstdc++")
# After the project's own libraries: libstdc++'s references to winpthread are resolved
# from its static archive, not from the import library the driver would add later; so
# are those of the stack protector and the fortified calls to libssp (else the driver's
# own -lssp imports libssp-0.dll).
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,-Bstatic -lstdc++ -lssp -lgcc_eh -lwinpthread -Wl,-Bdynamic")
set(CMAKE_C_STANDARD_LIBRARIES "-Wl,-Bstatic -lssp -lwinpthread -Wl,-Bdynamic")
