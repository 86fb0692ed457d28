# Shared build settings and helpers of all folders.

add_compile_options(-Wall -Wextra -Wshadow -Wno-unused-parameter)
if(YOROZU_WERROR)
  add_compile_options(-Werror)
endif()
# Hardened as Debian builds its packages: stack protector, fortified libc calls (where
# optimised and not instrumented), read-only relocations bound at load. (On Windows the
# linker makes every module relocatable with a non-executable stack and data by itself,
# and libssp, which the first two need there, is linked statically: the toolchain file.)
add_compile_options(-fstack-protector-strong)
if(NOT YOROZU_SANITIZE AND NOT YOROZU_FUZZ)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
if(NOT WIN32)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
else()
  # mingw-w64's own C99 printf family (%zu, %lld, as the Linux side writes them), and the
  # C library's localtime_r and gmtime_r.
  add_compile_definitions(__USE_MINGW_ANSI_STDIO=1 _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
endif()
if(YOROZU_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,leak -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined,leak)
endif()
if(YOROZU_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "YOROZU_FUZZ needs clang (CXX=clang++ CC=clang)")
  endif()
  # Everything is instrumented for coverage; only the fuzz targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# yz_no_undefined(TARGET): the shared library must resolve every name it uses in itself
# and in the libraries it links. (Under clang's sanitizers a shared library leaves the
# sanitizer runtime to the program, so the fuzz build skips the check.)
function(yz_no_undefined target)
  if(NOT YOROZU_FUZZ AND NOT WIN32)  # (a Windows module resolves every name by its nature)
    target_link_options(${target} PRIVATE "-Wl,--no-undefined")
  endif()
endfunction()

# yz_export_only(TARGET MAPFILE): the shared library exports only the names of MAPFILE.
# On Windows the module definition file beside it (the same name, .def) says what a DLL
# exports; without one the DLL is linked without it.
function(yz_export_only target mapfile)
  if(WIN32)
    string(REGEX REPLACE "\\.map$" ".def" def ${mapfile})
    if(EXISTS ${def})
      target_sources(${target} PRIVATE ${def})
    endif()
    return()
  endif()
  target_link_options(${target} PRIVATE "-Wl,--version-script=${mapfile}")
  yz_no_undefined(${target})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${mapfile})
endfunction()

# yz_unit_test(NAME SOURCES... [LIBS lib...]): a GoogleTest executable registered with
# CTest. LIBS are what it links (a folder's objects for a white-box test).
function(yz_unit_test name)
  if(NOT YOROZU_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  # Set-up steps of tests (system("rm -rf ...")) need not check what fortified libc marks.
  target_compile_options(${name} PRIVATE -Wno-unused-result)
  if(WIN32)
    # Out of the install folder; the emulator (scripts/windows/wine-run.sh) puts that
    # folder on Wine's path.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  # Each test registers what it needs in a registry of its own; the tree's machine-wide
  # registry (out/registry) is not read unless a test names it.
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "YOROZU_REGISTRY=${CMAKE_BINARY_DIR}/test-registry/${name};YOROZU_SYSTEM_REGISTRY=${CMAKE_BINARY_DIR}/test-registry/none;YOROZU_OUT=${YZ_OUT};YOROZU_SOURCE=${CMAKE_SOURCE_DIR}"
    LABELS "unit;${T_LABELS}")
  if(YOROZU_SANITIZE)
    # The leak checker of gcc 12 misreads the dynamic TLS blocks of libraries loaded at
    # run time on Debian 12's glibc and dies at the exit of a program that loaded GMime's
    # (now and then, by the address layout): it does not follow __tls_get_addr there.
    # Every other check stays; leaks are still found from the heap, stacks and globals.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=intercept_tls_get_addr=0")
  endif()
endfunction()

# yz_peer_test(NAME SOURCES... [LIBS lib...]): like yz_unit_test, for tests that start a
# real peer (another program, a server on loopback); labelled "peer".
function(yz_peer_test name)
  if(NOT YOROZU_TESTS)
    return()
  endif()
  yz_unit_test(${name} ${ARGN} LABELS peer)
  set_tests_properties(${name} PROPERTIES LABELS "peer")
endfunction()

# yz_fuzz_target(NAME SOURCE [LIBS lib...]): with YOROZU_FUZZ, a libFuzzer program that
# CTest runs for YOROZU_FUZZ_SECONDS (label "fuzz"), starting from the seeds of
# <source>_corpus/ beside it when that folder exists; new inputs go to
# <build>/fuzz/NAME. ${YZ_FUZZ_ARGS_<source name>} adds options (-max_len=...).
set(YZ_FUZZ_OPTIONS -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1)
function(yz_fuzz_target name src)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  if(NOT YOROZU_FUZZ)
    return()
  endif()
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(yorozu_fuzzers ${name})
  get_filename_component(base ${src} NAME_WE)
  get_filename_component(dir ${src} DIRECTORY)
  set(corpus ${CMAKE_BINARY_DIR}/fuzz/${name})
  file(MAKE_DIRECTORY ${corpus})
  set(seeds)
  if(IS_DIRECTORY ${dir}/${base}_corpus)
    set(seeds ${dir}/${base}_corpus)
  endif()
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${YOROZU_FUZZ_SECONDS}
           ${YZ_FUZZ_OPTIONS} ${YZ_FUZZ_ARGS_${base}} ${corpus} ${seeds})
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
endfunction()

# The sources, tests and fuzz targets of the current folder: every *.cc is a source but
# *_test.cc (a unit test), *_fuzz.cc (a fuzz target) and *_bench.cc.
function(yz_glob_folder srcs_var tests_var fuzzers_var)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cc)
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cc)
  foreach(f IN LISTS tests fuzzers benches)
    list(REMOVE_ITEM srcs ${f})
  endforeach()
  set(${srcs_var} ${srcs} PARENT_SCOPE)
  set(${tests_var} ${tests} PARENT_SCOPE)
  set(${fuzzers_var} ${fuzzers} PARENT_SCOPE)
endfunction()

# yz_folder_tests([PREFIX name] LIBS lib...): each *_test.cc of the folder becomes the
# unit test <folder>_<file>, each *_fuzz.cc the fuzz target <folder>_<file>; both link
# LIBS. PREFIX names them in place of the folder. On Windows only the tests that do not
# depend on Linux are built: those the folder names in YZ_TESTS_BOTH (file names) before
# the call.
function(yz_folder_tests)
  cmake_parse_arguments(F "" "PREFIX" "LIBS" ${ARGN})
  yz_glob_folder(srcs tests fuzzers)
  if(WIN32)
    set(both ${YZ_TESTS_BOTH})
    list(TRANSFORM both PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set(tests_both)
    foreach(t ${tests})
      if(t IN_LIST both)
        list(APPEND tests_both ${t})
      endif()
    endforeach()
    set(tests ${tests_both})
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(F_PREFIX)
    set(folder ${F_PREFIX})
  endif()
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    yz_unit_test(${folder}_${base} ${t} LIBS ${F_LIBS})
  endforeach()
  foreach(t ${fuzzers})
    get_filename_component(base ${t} NAME_WE)
    yz_fuzz_target(${folder}_${base} ${t} LIBS ${F_LIBS})
  endforeach()
endfunction()

# yz_folder(TARGET [LIBS lib...]): for the shared libraries (platform, libs/*): adds the
# folder's sources to TARGET, which links LIBS, and builds its tests against TARGET.
function(yz_folder target)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  yz_glob_folder(srcs tests fuzzers)
  target_sources(${target} PRIVATE ${srcs})
  if(F_LIBS)
    target_link_libraries(${target} PUBLIC ${F_LIBS})
  endif()
  yz_folder_tests(LIBS ${target} ${F_LIBS})
endfunction()

# The component's folders keep the layout by the linker.
#
# Their code is compiled with hidden visibility. A folder's header offers names to other
# folders by declaring them between `#pragma GCC visibility push(default)` and `pop`;
# everything else stays the folder's own. yz_part links a folder's objects into one
# relocatable object (ld -r) and makes its hidden definitions local (objcopy; see
# cmake/part.sh), so a name that the header does not offer can no longer be linked
# from outside the folder: libyorozu.so, made of these objects, fails to link with
# "undefined reference". Each part is also linked alone into the folder library, a shared
# library of the build tree that links only the folder libraries the part DEPENDS on,
# with --no-undefined: using an undeclared folder, or a lower layer using a higher one,
# fails there. (The platform and the sibling libraries are shared libraries linked with
# --no-undefined, so they cannot reach up either.) Unit tests link a folder's own objects
# (white-box) and yorozu_parts, the static library of every part.
#
# yz_part(NAME [SOURCES f...] [EXCLUDE f...] [DEPENDS lib...] [LIBS lib...]
#         [UNRESOLVED] [STATIC] [GROUP G]): the part NAME of the component, from SOURCES or
# from every source of the folder but EXCLUDE. NAME_objs are its objects. UNRESOLVED lets
# the folder library leave names to others (core calls the methods that the subsystem
# folders define; libyorozu.so's own link checks them). STATIC makes NAME a static
# library of the part, which libraries outside the component can link too; its folder
# library is then NAME_alone. GROUP G makes it a part of another library built the same
# way (the mail library: YZSMTP) in place of the component (COMPONENT): the parts of a
# group are the global properties YZ_<G>_PARTS, YZ_<G>_TARGETS and YZ_<G>_LIBS.
function(yz_part name)
  cmake_parse_arguments(P "UNRESOLVED;STATIC" "GROUP" "SOURCES;EXCLUDE;DEPENDS;LIBS" ${ARGN})
  if(NOT P_GROUP)
    set(P_GROUP COMPONENT)
  endif()
  if(P_SOURCES)
    list(TRANSFORM P_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set(srcs ${P_SOURCES})
  else()
    yz_glob_folder(srcs tests fuzzers)
    foreach(f ${P_EXCLUDE})
      list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endforeach()
  endif()
  if(NOT srcs)
    return()  # a folder whose methods are not built yet
  endif()
  add_library(${name}_objs OBJECT ${srcs})
  set_target_properties(${name}_objs PROPERTIES CXX_VISIBILITY_PRESET hidden)
  target_include_directories(${name}_objs PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name}_objs PUBLIC yzplatform ${P_LIBS})
  if(WIN32)
    # The layout is checked by the Linux build (ELF visibility); on Windows a part is its
    # objects, and a STATIC one a static library of them.
    set(part $<TARGET_OBJECTS:${name}_objs>)
    if(P_STATIC)
      add_library(${name} STATIC ${part})
      target_link_libraries(${name} PUBLIC ${P_DEPENDS} yzplatform ${P_LIBS})
      set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
      target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    endif()
    set_property(GLOBAL APPEND PROPERTY YZ_${P_GROUP}_PARTS ${part})
    set_property(GLOBAL APPEND PROPERTY YZ_${P_GROUP}_TARGETS ${name}_objs)
    set_property(GLOBAL APPEND PROPERTY YZ_${P_GROUP}_LIBS ${P_LIBS})
    return()
  endif()
  set(part ${CMAKE_CURRENT_BINARY_DIR}/${name}.o)
  add_custom_command(OUTPUT ${part}
    COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/part.sh ${CMAKE_LINKER} ${CMAKE_READELF}
            ${CMAKE_OBJCOPY} ${part} $<TARGET_OBJECTS:${name}_objs>
    DEPENDS $<TARGET_OBJECTS:${name}_objs> ${CMAKE_SOURCE_DIR}/cmake/part.sh
    COMMAND_EXPAND_LISTS VERBATIM)
  # The folder library: shared, or (STATIC) a static library with the shared NAME_alone
  # beside it for the check.
  set(lib ${name})
  if(P_STATIC)
    add_library(${name} STATIC ${part})
    target_link_libraries(${name} PUBLIC ${P_DEPENDS} yzplatform ${P_LIBS})
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
    set(lib ${name}_alone)
  endif()
  add_library(${lib} SHARED ${part})
  set_target_properties(${lib} PROPERTIES LINKER_LANGUAGE CXX
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(${lib} PRIVATE ${P_DEPENDS} yzplatform ${P_LIBS})
  if(NOT P_UNRESOLVED)
    yz_no_undefined(${lib})
  endif()
  set_property(GLOBAL APPEND PROPERTY YZ_${P_GROUP}_PARTS ${part})
  set_property(GLOBAL APPEND PROPERTY YZ_${P_GROUP}_TARGETS ${lib})
  set_property(GLOBAL APPEND PROPERTY YZ_${P_GROUP}_LIBS ${P_LIBS})
  target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
endfunction()

# yz_component_folder(NAME [yz_part options]): the folder as one part of the component,
# with its unit tests and fuzz targets linking the folder's objects and yorozu_parts.
function(yz_component_folder name)
  yz_part(${name} ${ARGN})
  yz_folder_tests(LIBS ${name}_objs yorozu_parts)
endfunction()
