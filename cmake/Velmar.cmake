# Shared build settings for every target of the project.

function(velmar_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
  if(VELMAR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# velmar_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable; every TEST becomes its own CTest case.
function(velmar_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  velmar_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
    PROPERTIES LABELS "${T_LABELS}")
endfunction()

# velmar_component(<target> [SOURCE_DIR <dir>] [INCLUDE_DIR <dir>] [EXCLUDE <files...>]
#                  [LIBS <targets...>] [PRIVATE_LIBS <targets...>] [TEST_LIBS <targets...>] [NO_TESTS])
# A static library of every .cpp file in SOURCE_DIR (default: the calling folder); each
# <file>_test.cpp becomes its own test executable <target>_<file>_test linked with the library.
# INCLUDE_DIR is the public include folder (default: SOURCE_DIR); the sources and the tests also
# see SOURCE_DIR.
function(velmar_component name)
  cmake_parse_arguments(C "NO_TESTS" "SOURCE_DIR;INCLUDE_DIR" "EXCLUDE;LIBS;PRIVATE_LIBS;TEST_LIBS" ${ARGN})
  if(NOT C_SOURCE_DIR)
    set(C_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  cmake_path(ABSOLUTE_PATH C_SOURCE_DIR BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT C_INCLUDE_DIR)
    set(C_INCLUDE_DIR ${C_SOURCE_DIR})
  endif()
  cmake_path(ABSOLUTE_PATH C_INCLUDE_DIR BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB all CONFIGURE_DEPENDS ${C_SOURCE_DIR}/*.cpp)
  set(srcs)
  set(tests)
  foreach(f IN LISTS all)
    get_filename_component(n ${f} NAME)
    if(n IN_LIST C_EXCLUDE)
      continue()
    elseif(n MATCHES "_test\\.cpp$")
      list(APPEND tests ${f})
    else()
      list(APPEND srcs ${f})
    endif()
  endforeach()
  if(NOT srcs)
    # Nothing written yet: an empty interface so that dependants still configure.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${C_INCLUDE_DIR})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${C_INCLUDE_DIR} PRIVATE ${C_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${C_LIBS} PRIVATE ${C_PRIVATE_LIBS})
  velmar_warnings(${name})
  if(C_NO_TESTS)
    return()
  endif()
  foreach(t IN LISTS tests)
    get_filename_component(tn ${t} NAME_WE)
    velmar_test(${name}_${tn} SOURCES ${t} LIBS ${name} ${C_TEST_LIBS})
    target_include_directories(${name}_${tn} PRIVATE ${C_SOURCE_DIR})
  endforeach()
endfunction()
