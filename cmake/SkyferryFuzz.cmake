# The fuzz frame: every reader of outside bytes has a libFuzzer target.
#
#   skyferry_fuzz_target(<name>
#       SOURCES <files>...      the target; it defines LLVMFuzzerTestOneInput
#                               (and may define LLVMFuzzerInitialize)
#       [DEPS <targets>...]     what it links
#       [CI_RUNS <n>]           runs of scripts/fuzz --ci (default 4000)
#       [REPLAY_LIMIT <n>])     inputs of the CTest replay (default 20000)
#
# A target whose input costs a kernel start, a file round trip or a schema
# load takes fewer runs, so that all targets together stay within minutes.
#
# Seeds lie in fuzz/corpus/<name>/. The target's sources are compiled once
# (the object library fuzz_<name>_objects) and linked twice:
#   - as fuzz_<name>_replay, registered with CTest as fuzz.<name>: a
#     deterministic mutation run over the seeds (every truncation, fields set
#     to 0, all ones and +-1, fixed-seed bit flips), so every test run
#     exercises the damaged-input paths;
#   - with -DSKYFERRY_FUZZ=ON (clang) as the libFuzzer program
#     fuzz/fuzz_<name> (target fuzz_all), run by scripts/fuzz. The whole tree
#     is then compiled with the fuzzer's coverage instrumentation, so the
#     libraries are compiled once for the tests and the fuzzers alike.

include_guard(GLOBAL)

option(SKYFERRY_FUZZ "Also build the libFuzzer programs of fuzz/ (clang)" OFF)
if(SKYFERRY_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SKYFERRY_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_custom_target(fuzz_all)
endif()

# The environment every fuzz run and test gets: folders of its own for
# settings, devices, temporary and data files.
function(skyferry_private_env name out)
  set(env ${CMAKE_BINARY_DIR}/test-env/${name})
  foreach(dir registry devices tmp data config run locks)
    file(MAKE_DIRECTORY ${env}/${dir})
  endforeach()
  set(${out}
    VORLIX_REGISTRY_DIR=${env}/registry VORLIX_DEVICE_DIR=${env}/devices TMPDIR=${env}/tmp
    XDG_DATA_HOME=${env}/data XDG_CONFIG_HOME=${env}/config XDG_RUNTIME_DIR=${env}/run
    VORLIX_LOCK_DIR=${env}/locks QT_QPA_PLATFORM=offscreen PARENT_SCOPE)
endfunction()

function(skyferry_fuzz_target name)
  cmake_parse_arguments(F "" "CI_RUNS;REPLAY_LIMIT" "SOURCES;DEPS" ${ARGN})
  set(corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzz target ${name}: no seed folder fuzz/corpus/${name}")
  endif()
  # Object libraries among the dependencies (the map reader's hooks, the
  # resources) give their objects only to what links them directly.
  set(deps ${F_DEPS} fuzz_support skyferry_program_resources)
  add_library(fuzz_${name}_objects OBJECT ${F_SOURCES})
  skyferry_warnings(fuzz_${name}_objects)
  target_link_libraries(fuzz_${name}_objects PUBLIC ${deps})

  add_executable(fuzz_${name}_replay)
  target_link_libraries(fuzz_${name}_replay PRIVATE fuzz_${name}_objects ${deps} fuzz_replay_main)
  skyferry_private_env(fuzz_${name} env)
  if(F_REPLAY_LIMIT)
    list(APPEND env SKYFERRY_FUZZ_REPLAY_LIMIT=${F_REPLAY_LIMIT})
  endif()
  add_test(NAME fuzz.${name}
           COMMAND ${CMAKE_COMMAND} -E env ${env} $<TARGET_FILE:fuzz_${name}_replay> ${corpus})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)

  if(SKYFERRY_FUZZ)
    add_executable(fuzz_${name})
    target_link_libraries(fuzz_${name} PRIVATE fuzz_${name}_objects ${deps})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzz_all fuzz_${name})
    # scripts/fuzz --ci reads the target's run count beside the program.
    set(runs_file ${CMAKE_BINARY_DIR}/fuzz/fuzz_${name}.runs)
    if(F_CI_RUNS)
      file(WRITE ${runs_file} "${F_CI_RUNS}\n")
    else()
      file(REMOVE ${runs_file})
    endif()
  endif()
endfunction()
