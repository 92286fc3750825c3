# Helpers shared by every folder: libraries built from their folders' sources,
# one test program per test folder, fuzz targets that also replay their corpus.
# Paths are taken from GT_SOURCE_DIR (this tree's own folder), never from the
# top of whatever project includes it.

# Tests per ctest entry: a test program runs as a few shards instead of one
# process per test, so start-up (heavy under the sanitizers) is paid a few times
# while ctest still runs the shards in parallel.
set(GT_TESTS_PER_SHARD 25 CACHE STRING "GoogleTest cases per ctest entry")

# Options of the test programs' own sources, after the build type's flags
# (the last -O wins): a list. The code under test keeps the build type's
# level; the test files are mostly GoogleTest glue whose optimisation costs
# compile time and buys nothing, and the sanitizers instrument them at -O0 as
# well. The sanitizer build leaves the undefined-behaviour checks out of them:
# the libraries, the replay programs and the fuzz targets keep every check, the
# test files keep the address checks, and the checks' code was a third of the
# test files' compile time, which is much of the sanitizer build's.
set(GT_TEST_OPTIONS "" CACHE STRING "Compile options of test sources, a list, e.g. -O1")

# Another build folder of this tree whose compiled test files this build links
# against its own libraries instead of compiling them again. The sanitizer run
# of scripts/test.sh takes the release build's: the test files are the same
# code either way, and compiling them was two thirds of the sanitizer build;
# the libraries under test keep every check. Each build that compiles its test
# programs writes their object files' names to tests/objects/<program>.txt.
# That build must be configured first, and its test files compiled before this
# one links them (scripts/test.sh builds the checks_<label>_first targets
# until then). Empty: the test files are compiled here.
set(GT_TEST_OBJECTS_FROM "" CACHE PATH "Build folder whose compiled test files this build links (empty: compile them)")

# Test files compiled in batches of this many per translation unit (0: one by
# one). Every test file parses the same GoogleTest and project headers, which
# is most of its compile time, so the full builds batch them; private builds
# leave it off so that editing one test file recompiles only that file.
# Batched files share a translation unit: file-local helpers live in a
# namespace named after their file so that two files never clash.
set(GT_UNITY_TESTS 0 CACHE STRING "Test sources per batched translation unit (0: off)")

# The libraries' sources likewise, for the full builds that CI makes once.
set(GT_UNITY_LIBS 0 CACHE STRING "Library sources per batched translation unit (0: off)")
# Library sources that keep their own translation unit when the libraries are
# batched: each defines a file-local helper, constant or type under a name that
# another source of its library also uses, or includes system headers (X,
# jxrlib) whose macros must not reach other sources.
include(${CMAKE_CURRENT_LIST_DIR}/UnityAlone.cmake)

# gt_library(NAME DIRS dir... [DEPS target...] [PRIVATE_DEPS target...])
# Sources are globbed so that adding a module needs no CMake change. The library
# is static, or shared when BUILD_SHARED_LIBS is on (the sanitizer preset, so
# that the test programs do not each carry a copy of everything).
function(gt_library name)
  cmake_parse_arguments(A "" "" "DIRS;DEPS;PRIVATE_DEPS" ${ARGN})
  set(_srcs)
  foreach(d IN LISTS A_DIRS)
    file(GLOB_RECURSE _s CONFIGURE_DEPENDS
      ${GT_SOURCE_DIR}/${d}/*.cpp ${GT_SOURCE_DIR}/${d}/*.c ${GT_SOURCE_DIR}/${d}/*.h)
    list(APPEND _srcs ${_s})
  endforeach()
  list(FILTER _srcs INCLUDE REGEX "\\.(c|cpp)$")
  if(NOT _srcs)
    # A folder group with no modules yet: still a target others can link.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${GT_SOURCE_DIR})
    target_compile_features(${name} INTERFACE cxx_std_20)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(${name} ${_srcs})
  target_include_directories(${name} PUBLIC ${GT_SOURCE_DIR})
  # The public headers are C++20: whoever links the library compiles as C++20,
  # in this project or in one that includes it.
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  if(GT_UNITY_LIBS GREATER 0)
    set_target_properties(${name} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${GT_UNITY_LIBS})
    # As for batched test files: a type in one source's unnamed namespace used
    # by another type of that source is still private to the source.
    target_compile_options(${name} PRIVATE $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wno-subobject-linkage>)
    foreach(f IN LISTS GT_UNITY_ALONE)
      if("${GT_SOURCE_DIR}/${f}" IN_LIST _srcs)
        set_source_files_properties(${GT_SOURCE_DIR}/${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
endfunction()

# Precompiled headers. Most of a library's compile time goes to parsing the
# same headers in every source: the standard library's, Qt's in the platform
# libraries, and the base layer's that nearly every file includes. Each library
# names the headers most of its sources share and parses them once.
# GT_PCH (the top CMakeLists.txt) turns them off.

# The standard headers and the base layer's that nearly every source includes.
set(GT_PCH_COMMON
  <algorithm> <array> <atomic> <cmath> <cstdint> <cstdlib> <cstring> <functional>
  <map> <memory> <mutex> <string> <unordered_map> <vector>
  platform/base/types.h platform/base/sysutils.h platform/base/classes.h)
# What the libraries over the window layer (controls, browser, application) share.
set(GT_PCH_WINDOWS
  platform/base/lists.h platform/base/threads.h platform/base/components.h
  platform/graphics/gdi.h platform/graphics/canvas.h platform/graphics/bitmap.h
  platform/ui/windows/messages.h platform/ui/windows/winuser.h platform/ui/windows/controls.h
  platform/ui/windows/forms.h platform/ui/stdctrls/stdctrls.h)

# gt_precompile(TARGET header...): <std> or <Qt> names as they are, paths of
# the tree relative to its root. C sources, if any, keep their own headers.
function(gt_precompile target)
  if(GT_PCH)
    gt_precompile_always(${target} ${ARGN})
  endif()
endfunction()

# The same whatever GT_PCH says, for targets whose sources are never batched.
function(gt_precompile_always target)
  set(_h)
  foreach(h IN LISTS ARGN)
    if(NOT h MATCHES "^<")
      set(h ${GT_SOURCE_DIR}/${h})
    endif()
    list(APPEND _h "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${_h})
endfunction()

# gt_check_program(LABEL TARGET [FIRST...])
# Records a program that ctest runs under LABEL; gt_check_targets() then makes
# one target per label (checks_imaging, ...) that builds exactly those, so a
# build meant for one kind of run compiles nothing else (the sanitizer build
# of scripts/test.sh leaves the application and the tools out). FIRST names
# what can be built of it before another build's test files are compiled (the
# libraries a program linked from them needs, GT_TEST_OBJECTS_FROM); without
# it, the program itself. checks_<label>_first builds those.
function(gt_check_program label target)
  set_property(GLOBAL APPEND PROPERTY GT_CHECK_LABELS ${label})
  set_property(GLOBAL APPEND PROPERTY GT_CHECKS_${label} ${target})
  if(ARGN)
    set_property(GLOBAL APPEND PROPERTY GT_CHECKS_FIRST_${label} ${ARGN})
  else()
    set_property(GLOBAL APPEND PROPERTY GT_CHECKS_FIRST_${label} ${target})
  endif()
endfunction()

function(gt_check_targets)
  get_property(_labels GLOBAL PROPERTY GT_CHECK_LABELS)
  if(NOT _labels)
    return()
  endif()
  list(REMOVE_DUPLICATES _labels)
  foreach(label IN LISTS _labels)
    get_property(_progs GLOBAL PROPERTY GT_CHECKS_${label})
    add_custom_target(checks_${label})
    add_dependencies(checks_${label} ${_progs})
    get_property(_first GLOBAL PROPERTY GT_CHECKS_FIRST_${label})
    list(REMOVE_DUPLICATES _first)
    add_custom_target(checks_${label}_first)
    add_dependencies(checks_${label}_first ${_first})
  endforeach()
endfunction()

# How a test program's own sources are compiled: the test options, batching,
# and the test data's folder.
function(gt_test_compile_options _name _srcs)
  if(GT_TEST_OPTIONS)
    target_compile_options(${_name} PRIVATE ${GT_TEST_OPTIONS})
  endif()
  if(GT_UNITY_TESTS GREATER 0)
    set_target_properties(${_name} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${GT_UNITY_TESTS})
    # A fixture in a file's unnamed namespace is still private to that file
    # once the file is batched; the compiler only warns because it is no longer
    # the main source file.
    target_compile_options(${_name} PRIVATE $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wno-subobject-linkage>)
    # A file that replaces the global allocation functions keeps its own
    # translation unit: batched, its replacements would be inlined into the
    # other files' code and paired with the library's allocations.
    foreach(f IN LISTS _srcs)
      file(STRINGS ${f} _repl REGEX "^void\\* operator new\\(")
      if(_repl)
        set_source_files_properties(${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  target_compile_definitions(${_name} PRIVATE GT_TEST_DATA_DIR="${GT_SOURCE_DIR}/tests/data")
endfunction()

# gt_test_folder(DIR LABEL DEPS...)
# Every folder under tests/ that holds .cpp files becomes one GoogleTest program,
# named after its path (tests/platform/base -> test_platform_base), run by ctest
# as NAME/0 .. NAME/k-1 through GoogleTest's own sharding. A failing shard's
# output names the failed cases (GoogleTest's closing list) or, after a crash,
# the last "[ RUN      ]" line. Folders named in GT_TEST_FAMILY_DIRS (the
# format families, a few files each) join their parent's program instead.
function(gt_test_folder dir label)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(sub IN LISTS GT_TEST_FAMILY_DIRS)
    get_filename_component(_parent ${sub} DIRECTORY)
    if(_parent STREQUAL dir)
      file(GLOB _s CONFIGURE_DEPENDS ${sub}/*.cpp)
      list(APPEND _srcs ${_s})
    endif()
  endforeach()
  if(NOT _srcs)
    return()
  endif()
  # Every program links the children's environment once, as an object.
  list(REMOVE_ITEM _srcs ${GT_SOURCE_DIR}/tests/support/child_env.cpp)
  file(RELATIVE_PATH _rel ${GT_SOURCE_DIR}/tests ${dir})
  string(REPLACE "/" "_" _name "test_${_rel}")
  if(GT_TEST_OBJECTS_FROM)
    set(_list ${GT_TEST_OBJECTS_FROM}/tests/objects/${_name}.txt)
    if(NOT EXISTS ${_list})
      message(FATAL_ERROR "GT_TEST_OBJECTS_FROM: ${_list} is missing; configure ${GT_TEST_OBJECTS_FROM} first")
    endif()
    file(STRINGS ${_list} _objs)
    # A source added to the folder changes the list: configure again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_list})
    # They are compiled by the other build, after this one is configured.
    set_source_files_properties(${_objs} PROPERTIES GENERATED ON EXTERNAL_OBJECT ON)
    add_executable(${_name} ${_objs})
    set_target_properties(${_name} PROPERTIES LINKER_LANGUAGE CXX)
    gt_check_program(${label} ${_name} ${ARGN} gt_test_child_env)
  else()
    add_executable(${_name} ${_srcs})
    gt_test_compile_options(${_name} "${_srcs}")
    gt_check_program(${label} ${_name})
    file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/objects/${_name}.txt
      CONTENT "$<JOIN:$<TARGET_OBJECTS:${_name}>,\n>\n")
  endif()
  target_link_libraries(${_name} PRIVATE ${ARGN} gt_test_child_env GTest::gtest GTest::gtest_main GTest::gmock)

  # Count the cases roughly (parameterised ones count once) to size the shards.
  set(_cases 0)
  foreach(f IN LISTS _srcs)
    file(STRINGS ${f} _t REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
    list(LENGTH _t _n)
    math(EXPR _cases "${_cases} + ${_n}")
  endforeach()
  math(EXPR _shards "(${_cases} + ${GT_TESTS_PER_SHARD} - 1) / ${GT_TESTS_PER_SHARD}")
  if(_shards LESS 1)
    set(_shards 1)
  endif()
  math(EXPR _last "${_shards} - 1")
  foreach(i RANGE ${_last})
    add_test(NAME ${_name}/${i} COMMAND ${_name})
    set_tests_properties(${_name}/${i} PROPERTIES
      LABELS ${label}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${_shards};GTEST_SHARD_INDEX=${i};QT_QPA_PLATFORM=offscreen;GT_TEST_DATA_DIR=${GT_SOURCE_DIR}/tests/data")
  endforeach()
endfunction()

# What most of the fuzz targets' sources include, precompiled once for the
# replay program. The libFuzzer build (GT_FUZZ) reads each source over its
# own includes, so that the fuzz build check still finds a source that lacks
# one.
set(GT_FUZZ_PCH
  <cstdint> <cstdlib> <cstring> <memory> <string> <vector>
  imaging/core/base/iestreams.h imaging/io/ielimits.h imaging/core/bitmap/iebitmap.h)

# gt_fuzz_target(NAME SOURCE DEPS...)
# With GT_FUZZ the target is a libFuzzer binary; otherwise it joins the replay
# program (gt_fuzz_replay_program), which ctest runs over its seed corpus in
# fuzz/corpus/NAME.
function(gt_fuzz_target name src)
  if(GT_FUZZ)
    add_executable(fuzz_${name} ${src})
    target_link_libraries(fuzz_${name} PRIVATE ${ARGN})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    set_property(GLOBAL APPEND PROPERTY GT_FUZZ_REPLAY_NAMES ${name})
    set_property(GLOBAL APPEND PROPERTY GT_FUZZ_REPLAY_SOURCES ${src})
    set_property(GLOBAL APPEND PROPERTY GT_FUZZ_REPLAY_DEPS ${ARGN})
  endif()
endfunction()

# The replay build's one program, fuzz_replay, holds every target: its first
# argument names the target, the rest are the files or folders to replay.
# Each target's entry point takes a name of its own, and the targets' small
# sources are compiled eight to a file over one precompiled header, so the
# sanitizer build links one program where it linked sixty, and reads the
# headers and the sanitizers' runtime declarations an eighth as often.
function(gt_fuzz_replay_program)
  get_property(_names GLOBAL PROPERTY GT_FUZZ_REPLAY_NAMES)
  get_property(_srcs GLOBAL PROPERTY GT_FUZZ_REPLAY_SOURCES)
  get_property(_deps GLOBAL PROPERTY GT_FUZZ_REPLAY_DEPS)
  list(REMOVE_DUPLICATES _deps)
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/replay)
  set(_files)
  set(_batch "")
  set(_decls "")
  set(_table "")
  set(_k 0)
  list(LENGTH _names _count)
  math(EXPR _last "${_count} - 1")
  foreach(i RANGE ${_last})
    list(GET _names ${i} name)
    list(GET _srcs ${i} src)
    string(APPEND _batch "#define LLVMFuzzerTestOneInput GtFuzzReplay_${name}\n#include \"${src}\"\n"
                         "#undef LLVMFuzzerTestOneInput\n")
    string(APPEND _decls "extern \"C\" int GtFuzzReplay_${name}(const uint8_t*, size_t);\n")
    string(APPEND _table "    {\"${name}\", GtFuzzReplay_${name}},\n")
    math(EXPR _in "(${i} + 1) % 8")
    if(_in EQUAL 0 OR i EQUAL _last)
      # Written only when it changes, so that a new configure compiles nothing.
      file(CONFIGURE OUTPUT ${_dir}/batch_${_k}.cpp CONTENT "${_batch}" @ONLY)
      list(APPEND _files ${_dir}/batch_${_k}.cpp)
      set(_batch "")
      math(EXPR _k "${_k} + 1")
    endif()
  endforeach()
  string(CONCAT _text "#include \"fuzz/replay.h\"\n\n${_decls}\nconst GtFuzzTarget kGtFuzzTargets[] = {\n${_table}};\n"
    "const size_t kGtFuzzTargetCount = sizeof kGtFuzzTargets / sizeof kGtFuzzTargets[0];\n")
  file(CONFIGURE OUTPUT ${_dir}/targets.cpp CONTENT "${_text}" @ONLY)
  add_executable(fuzz_replay ${GT_SOURCE_DIR}/fuzz/replay_main.cpp ${_dir}/targets.cpp ${_files})
  target_link_libraries(fuzz_replay PRIVATE ${_deps})
  gt_precompile_always(fuzz_replay ${GT_FUZZ_PCH})
  gt_check_program(fuzz fuzz_replay)
  if(BUILD_TESTING)
    foreach(name IN LISTS _names)
      add_test(NAME fuzz_replay_${name} COMMAND fuzz_replay ${name} ${GT_SOURCE_DIR}/fuzz/corpus/${name})
      set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS fuzz)
    endforeach()
  endif()
endfunction()

# A library opened on first use (platform/base/dynlib.h) is named in the code
# by its soname, read here from the installed library rather than written by
# hand, so the code follows the system's version of it:
#   gt_dyn_soname(<target> <define> <library name>...)
# defines <define> as the quoted soname for <target>'s sources. The headers
# are the caller's to find; nothing is linked.
function(gt_dyn_soname target define)
  find_library(_gt_dyn_lib NAMES ${ARGN} REQUIRED NO_CACHE)
  execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${_gt_dyn_lib}" OUTPUT_VARIABLE _gt_dyn_headers
                  RESULT_VARIABLE _gt_dyn_status ERROR_QUIET)
  if(NOT _gt_dyn_status EQUAL 0 OR NOT _gt_dyn_headers MATCHES "\n *SONAME +([^\n ]+)")
    message(FATAL_ERROR "no soname read from ${_gt_dyn_lib} (objdump: '${CMAKE_OBJDUMP}')")
  endif()
  target_compile_definitions(${target} PRIVATE ${define}="${CMAKE_MATCH_1}")
endfunction()
