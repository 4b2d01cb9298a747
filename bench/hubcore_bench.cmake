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
