find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(SOUP REQUIRED IMPORTED_TARGET libsoup-3.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec)

set(QUILLON_WARNINGS -Wall -Wextra -Werror)
# GCC 12 reports these two from inside libstdc++ at -O2 on correct code
# (std::string and std::variant moves); they are noise, not findings.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND QUILLON_WARNINGS -Wno-restrict -Wno-maybe-uninitialized)
endif()

# quillon_module(<name> SOURCES ... [DEPS ...]) makes the static library
# quillon_<name>; its folder's parent is on the include path so code includes
# "core/result.hpp", "a2a/sse.hpp" and so on.
#
# Modules and test executables are compiled as unity builds: CMake joins up
# to eight of a target's files into one translation unit, so the headers
# they share (the JSON library, GoogleTest, GLib) are parsed and their
# templates instantiated once a batch instead of once a file. On a fresh
# clone this halved the native build's CPU. The price is that the files of a
# batch share one scope: two helpers of the same name in the anonymous
# namespaces of one module collide, so such helpers get names of their own.
# A listed source that does not exist stops the configure step: a renamed
# file must never drop silently out of a module or a test.
function(quillon_existing out)
  set(found "")
  foreach(f ${ARGN})
    if(IS_ABSOLUTE ${f} OR EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${f})
      list(APPEND found ${f})
    else()
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: missing source ${f}")
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# quillon_include_root(<target> <PUBLIC|INTERFACE>) gives a target an include
# path that holds its own folder and nothing else: a folder of the build with
# one link, named as code includes it ("a2a" for src/a2a, "plugins/device"
# for plugins/device). A module sees the folders of the modules it links and
# no others, so including a header of a module above it, or of one it does
# not depend on, does not compile.
function(quillon_include_root target scope)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "^src/" "" folder "${folder}")
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()

function(quillon_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  quillon_existing(M_SOURCES ${M_SOURCES})
  add_library(quillon_${name} STATIC ${M_SOURCES})
  set_target_properties(quillon_${name} PROPERTIES UNITY_BUILD ON)
  target_compile_options(quillon_${name} PRIVATE ${QUILLON_WARNINGS})
  quillon_include_root(quillon_${name} PUBLIC)
  target_link_libraries(quillon_${name} PUBLIC ${M_DEPS})
endfunction()

# Test code is compiled without optimisation: at -O2 a GoogleTest file costs
# about twice the CPU of -O0 for no gain, since the code under test comes
# from the modules' libraries, which stay optimised.
set(QUILLON_TEST_OPTIONS -O0)

# quillon_test_code(<target>) gives a target the flags of test code: the
# warnings, the test options, GoogleTest and the fixture and binary
# locations.
function(quillon_test_code target)
  target_compile_options(${target} PRIVATE ${QUILLON_WARNINGS} ${QUILLON_TEST_OPTIONS})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    QUILLON_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUILLON_BUILD_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# quillon_test_support(<name> SOURCES ... [DEPS ...] [OBJECT]) builds test
# support code once for every test that links it. OBJECT is for code that
# registers itself at start-up (a GoogleTest environment): nothing refers to
# it, so from a static library the linker would leave it out.
function(quillon_test_support name)
  cmake_parse_arguments(S "OBJECT" "" "SOURCES;DEPS" ${ARGN})
  quillon_existing(S_SOURCES ${S_SOURCES})
  if(S_OBJECT)
    add_library(${name} OBJECT ${S_SOURCES})
  else()
    add_library(${name} STATIC ${S_SOURCES})
  endif()
  quillon_test_code(${name})
  target_link_libraries(${name} PUBLIC ${S_DEPS})
endfunction()

# quillon_test(<name> SOURCES ... [DEPS ...] [LABELS ...]) makes one GoogleTest
# executable registered with CTest. Tests find fixtures through
# QUILLON_SOURCE_DIR and binaries through QUILLON_BUILD_DIR.
function(quillon_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  quillon_existing(T_SOURCES ${T_SOURCES})
  add_executable(test_${name} ${T_SOURCES})
  set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON)
  target_link_libraries(test_${name} PRIVATE ${T_DEPS})
  quillon_test_code(test_${name})
  target_link_libraries(test_${name} PRIVATE GTest::gtest_main)
  add_test(NAME ${name} COMMAND test_${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

function(quillon_add_folders root)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR}/${root}
       ${PROJECT_SOURCE_DIR}/${root}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${PROJECT_SOURCE_DIR}/${root}/${child}/CMakeLists.txt)
      add_subdirectory(${root}/${child})
    endif()
  endforeach()
endfunction()
