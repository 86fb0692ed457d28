# Shared build settings and helpers of all folders.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(YOROZU_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,leak -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined,leak)
endif()

# yz_export_only(TARGET MAPFILE): the shared library exports only the names of MAPFILE.
function(yz_export_only target mapfile)
  target_link_options(${target} PRIVATE "-Wl,--version-script=${mapfile}" "-Wl,--no-undefined")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${mapfile})
endfunction()

# yz_unit_test(NAME SOURCES... [LIBS lib...]): a GoogleTest executable registered with
# CTest. Unit tests of the component link its objects directly; LIBS adds more.
function(yz_unit_test name)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "YOROZU_REGISTRY=${CMAKE_BINARY_DIR}/test-registry/${name};YOROZU_OUT=${YZ_OUT};YOROZU_SOURCE=${CMAKE_SOURCE_DIR}"
    LABELS "unit;${T_LABELS}")
endfunction()

# yz_peer_test(NAME SOURCES... [LIBS lib...]): like yz_unit_test, for tests that start a
# real peer (another program, a server on loopback); labelled "peer".
function(yz_peer_test name)
  yz_unit_test(${name} ${ARGN} LABELS peer)
  set_tests_properties(${name} PROPERTIES LABELS "peer")
endfunction()

# yz_folder(TARGET [LIBS lib...]): adds the folder's sources (every *.cc that is not a
# test, fuzzer or benchmark) to TARGET, and makes each *_test.cc a unit test named
# <folder>_<file> that links TARGET's objects (or TARGET itself when it is a library).
function(yz_folder target)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cc)
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  if(fuzzers)
    list(REMOVE_ITEM srcs ${fuzzers})
  endif()
  target_sources(${target} PRIVATE ${srcs})
  if(F_LIBS)
    target_link_libraries(${target} PUBLIC ${F_LIBS})
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    if(target STREQUAL "yorozu_objs")
      yz_unit_test(${folder}_${base} ${t} LIBS yorozu_objs yzplatform ${CMAKE_DL_LIBS} ${F_LIBS})
    else()
      yz_unit_test(${folder}_${base} ${t} LIBS ${target} ${F_LIBS})
    endif()
  endforeach()
endfunction()
