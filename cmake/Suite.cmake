# Helpers shared by every deliverable's CMakeLists.txt.
#
# The same source tree is configured twice:
#   - cross (SUITE_WINDOWS): the plug-in DLLs, the simulated host and exedit, Wine tests;
#   - native (SUITE_NATIVE): platform-neutral code under ASan/UBSan, fuzz targets, benchmarks.
# Each helper is a no-op in the tree it does not belong to, so a deliverable's
# CMakeLists.txt can call all of them unconditionally.

set(SUITE_TEXT_FLAGS -finput-charset=UTF-8 -fexec-charset=CP932)

# Plug-in DLL shipped in dist/.
#   suite_plugin(hubcore EXT auf SOURCES a.cpp b.cpp DEF hubcore.def RC hubcore.rc
#                [LIBS comctl32 ...] [IMPORTS_HUBCORE] EXPORTS GetFilterTable ...
#                [PCH <windows.h> ... NEUTRAL core.cpp ...]
#                DESCRIPTION "メモリ管理プラグイン")
# EXPORTS is the exact export list that the PE check test compares against; DESCRIPTION
# the file description that the deliverable's version.rc must carry. PCH headers are parsed
# once for the target's window-facing sources (most of a compile is windows.h): every source
# but the platform-neutral ones listed in NEUTRAL gets them, which reach no Windows header.
function(suite_plugin name)
    cmake_parse_arguments(P "IMPORTS_HUBCORE" "EXT;DEF;RC;DESCRIPTION"
        "SOURCES;LIBS;EXPORTS;PCH;NEUTRAL" ${ARGN})
    if(NOT SUITE_WINDOWS)
        return()
    endif()
    set(srcs ${P_SOURCES} version.rc)
    if(P_DEF)
        list(APPEND srcs ${P_DEF})
    endif()
    if(P_RC)
        list(APPEND srcs ${P_RC})
    endif()
    add_library(${name} SHARED ${srcs})
    set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".${P_EXT}"
        RUNTIME_OUTPUT_DIRECTORY ${SUITE_DIST}
        ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/implib)
    target_include_directories(${name} PRIVATE ${CMAKE_BINARY_DIR})
    target_link_libraries(${name} PRIVATE suite_host ${P_LIBS})
    if(P_PCH)
        target_precompile_headers(${name} PRIVATE ${P_PCH})
        if(P_NEUTRAL)
            set_source_files_properties(${P_NEUTRAL} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endif()
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
    # The file that ships carries no debug information: it goes to debug/<file>.debug,
    # which the DLL names in a debug link, so a user's crash address can be resolved.
    # Stripped in place, so every test loads exactly the bytes that ship.
    target_compile_options(${name} PRIVATE -g)
    set(file ${name}.${P_EXT})
    set(debug ${SUITE_DEBUG_DIR}/${file}.debug)
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${SUITE_DEBUG_DIR}
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${name}> ${debug}
        COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE:${name}>
        COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${debug} $<TARGET_FILE:${name}>
        VERBATIM)
    set(allowed "${SUITE_SYSTEM_DLLS}")
    if(P_IMPORTS_HUBCORE)
        if(NOT name IN_LIST SUITE_HUBCORE_USERS)
            message(FATAL_ERROR "${name} imports from hubcore: add it to SUITE_HUBCORE_USERS "
                "in CMakeLists.txt, so that SUITE_ONLY=${name} brings hubcore along")
        endif()
        target_link_libraries(${name} PRIVATE hubcore)
        list(APPEND allowed hubcore.auf)
    endif()
    string(REPLACE ";" "," exports_csv "${P_EXPORTS}")
    string(REPLACE ";" "," allowed_csv "${allowed}")
    add_test(NAME pe_${name}
        COMMAND pecheck $<TARGET_FILE:${name}> "${exports_csv}" "${allowed_csv}"
            "${SUITE_VERSION_TEXT}" "${P_DESCRIPTION}" ${debug})
    suite_wine_slot(pe_${name})
    set_property(GLOBAL APPEND PROPERTY SUITE_PLUGINS ${name})
    # One line per shipped file for the package check: file, exports, allowed imports,
    # description.
    set_property(GLOBAL APPEND PROPERTY SUITE_PACKAGE_LINES
        "${file}\t${exports_csv}\t${allowed_csv}\t${P_DESCRIPTION}")
endfunction()

# Every test that runs a Windows program holds one of the run's Wine slots while it runs
# (tools/wine-run.sh): a display, a Wine server and a full-disk file system of its own. The
# cursor, the keyboard state and the foreground window belong to one display and one server,
# and the tests move and rely on them; tests on different slots run side by side.
function(suite_wine_slot)
    set_tests_properties(${ARGN} PROPERTIES RESOURCE_GROUPS wine:1)
endfunction()

# GoogleTest executable run under Wine. It is linked with the simulated host library,
# so the executable itself plays the host (its .hostmem section holds the host memory).
#   suite_wine_test(hubcore_tests SOURCES t.cpp [LIBS ...] [DEPENDS hubcore exedit_sim]
#                   [SHARDS n])
# SHARDS splits the cases over n CTest entries (suite_gtest_entries); CTest runs them on
# separate slots at once.
function(suite_wine_test name)
    cmake_parse_arguments(T "" "SHARDS" "SOURCES;LIBS;DEPENDS" ${ARGN})
    if(NOT SUITE_WINDOWS)
        return()
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE sim_host_main sim_host suite_host GTest::gtest GTest::gmock
        ${T_LIBS})
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++
        ${SUITE_HOSTMEM_LINK})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_dependencies(${name} exedit_sim ${T_DEPENDS})
    set(env SUITE_DIST=${SUITE_DIST} SUITE_SIM_DIR=${SUITE_SIM_DIR}
        SUITE_SOURCE_DIR=${CMAKE_SOURCE_DIR})
    suite_gtest_entries(${name} "${T_SHARDS}" "${env}")
    suite_wine_slot(${entries})
endfunction()

# The CTest entries of a GoogleTest executable, in `entries`: the one test <name>, or with
# `shards` of 2 or more, <name>/1of<n> ... <name>/<n>of<n> with GoogleTest's sharding (each
# case runs in exactly one, also under a --gtest_filter). Each has its own scratch folder,
# testdata/<entry>.
macro(suite_gtest_entries name shards env)
    set(entries)
    if("${shards}" STREQUAL "" OR "${shards}" LESS 2)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS gtest
            ENVIRONMENT "${env};SUITE_TESTDATA=${CMAKE_BINARY_DIR}/testdata/${name}")
        list(APPEND entries ${name})
    else()
        math(EXPR last "${shards} - 1")
        foreach(index RANGE ${last})
            math(EXPR k "${index} + 1")
            set(test ${name}/${k}of${shards})
            add_test(NAME ${test} COMMAND ${name})
            set_tests_properties(${test} PROPERTIES TIMEOUT 600 LABELS gtest
                ENVIRONMENT "${env};SUITE_TESTDATA=${CMAKE_BINARY_DIR}/testdata/${test};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
            list(APPEND entries ${test})
        endforeach()
        set_property(GLOBAL PROPERTY SUITE_SHARDED ON)
    endif()
endmacro()

# Native GoogleTest executable of platform-neutral code, under AddressSanitizer and
# UndefinedBehaviorSanitizer.
#   suite_native_test(hubcore_native SOURCES t.cpp [LIBS ...] [SHARDS n])
# SHARDS as for suite_wine_test: the entries run at once on separate processors.
function(suite_native_test name)
    cmake_parse_arguments(T "" "SHARDS" "SOURCES;LIBS" ${ARGN})
    if(NOT SUITE_NATIVE)
        return()
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE suite_native GTest::gtest_main GTest::gmock ${T_LIBS})
    suite_gtest_entries(${name} "${T_SHARDS}"
        "SUITE_SOURCE_DIR=${CMAKE_SOURCE_DIR};UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endfunction()

# libFuzzer target and the replay of its seed corpus.
#   suite_fuzz(name SOURCES a.cpp b.cpp CORPUS tests/fuzz/name)
# The libFuzzer binary (build/native/fuzz/<name>, for fuzz/run.sh) needs clang; it is not part
# of the default build (fuzz/run.sh, or the target `fuzz` for all of them, builds it) and is
# rebuilt only when a source or a header it includes changes. clang has no CP932 execution charset,
# so literals are UTF-8 there: fuzz targets look for crashes and overreads, not for text
# values. The replay, <name>_replay, is the same target linked with a driver that runs
# every file of the corpus once under the sanitizers; it is a native test of ./test.sh.
function(suite_fuzz name)
    cmake_parse_arguments(F "" "CORPUS" "SOURCES" ${ARGN})
    if(NOT SUITE_NATIVE)
        return()
    endif()
    if(F_CORPUS)
        get_filename_component(corpus ${F_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        add_executable(${name}_replay ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tools/fuzz_replay.cpp)
        target_link_libraries(${name}_replay PRIVATE suite_native)
        set_target_properties(${name}_replay PROPERTIES
            RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz/replay)
        add_test(NAME ${name}_replay COMMAND ${name}_replay ${corpus})
        set_tests_properties(${name}_replay PROPERTIES ENVIRONMENT
            "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
        file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus "${corpus}\n")
    endif()
    if(NOT SUITE_CLANG)
        return()
    endif()
    set(out ${CMAKE_BINARY_DIR}/fuzz/${name})
    set(srcs "")
    foreach(s IN LISTS F_SOURCES)
        get_filename_component(a ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        list(APPEND srcs ${a})
    endforeach()
    add_custom_command(OUTPUT ${out}
        COMMAND ${SUITE_CLANG} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined
            ${SUITE_FUZZ_FLAGS} -I${CMAKE_SOURCE_DIR} ${srcs} -o ${out} -MD -MF ${out}.d
        DEPENDS ${srcs}
        DEPFILE ${out}.d
        COMMENT "fuzz target ${name}")
    add_custom_target(${name} DEPENDS ${out})
    if(NOT TARGET fuzz)
        add_custom_target(fuzz)
    endif()
    add_dependencies(fuzz ${name})
endfunction()

# Google Benchmark executable, native and optimised (built, not run, by ./test.sh).
function(suite_bench name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT SUITE_NATIVE OR NOT SUITE_BENCHMARK)
        return()
    endif()
    add_executable(${name} ${B_SOURCES})
    target_compile_options(${name} PRIVATE ${SUITE_TEXT_FLAGS} -O2)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${B_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    # bench/run.sh builds them all, and nothing else, through this target.
    if(NOT TARGET benchmarks)
        add_custom_target(benchmarks)
    endif()
    add_dependencies(benchmarks ${name})
endfunction()
