# FileArea benchmark, kept building with the suite (without OpenCV; the comparison and the
# figures come from bench/hubcore_util_bench.sh, built without sanitizers).
suite_bench(hubcore_util_filearea_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/hubcore_util_filearea_bench.cpp
        ${CMAKE_SOURCE_DIR}/hubcore/region.cpp ${CMAKE_SOURCE_DIR}/hubcore/colour.cpp)
