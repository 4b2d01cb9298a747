# hubcore: start-up cost of the version detection beside a plain read of the same files, and
# the registry's save and load against the number of blocks. Built without the sanitizers
# of the native tree, so the figures mean what they say.
suite_bench(hubcore_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/hubcore_bench.cpp ${CMAKE_SOURCE_DIR}/hubcore/version_scan.cpp
        ${CMAKE_SOURCE_DIR}/hubcore/registry.cpp ${CMAKE_SOURCE_DIR}/hubcore/hub_state.cpp)
if(TARGET hubcore_bench)
    set_target_properties(hubcore_bench PROPERTIES COMPILE_OPTIONS "${SUITE_TEXT_FLAGS};-O2"
        LINK_OPTIONS "")
endif()

# The same detection under Wine: detect.cpp and the scans, compiled with hubcore.auf's
# compiler and options, linked into an executable of their own (the detection is no export).
# Built by bench/run.sh through the target wine_benchmarks, so a build after touching the
# hub's sources links no more than before.
if(SUITE_WINDOWS AND TARGET hubcore)
    add_executable(hubcore_detect_bench EXCLUDE_FROM_ALL
        ${CMAKE_SOURCE_DIR}/bench/hubcore_detect_bench.cpp
        ${CMAKE_SOURCE_DIR}/hubcore/detect.cpp ${CMAKE_SOURCE_DIR}/hubcore/version_scan.cpp
        ${CMAKE_SOURCE_DIR}/hubcore/hub_state.cpp)
    get_target_property(hubcore_options hubcore COMPILE_OPTIONS)
    target_compile_options(hubcore_detect_bench PRIVATE ${hubcore_options})
    target_include_directories(hubcore_detect_bench PRIVATE ${CMAKE_BINARY_DIR})
    target_link_libraries(hubcore_detect_bench PRIVATE suite_host)
    target_link_options(hubcore_detect_bench PRIVATE -static -static-libgcc -static-libstdc++)
    set_target_properties(hubcore_detect_bench PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    add_dependencies(wine_benchmarks hubcore_detect_bench)
endif()
