# FileArea benchmark, kept building with the suite. bench/run.sh configures a tree of its own
# with SUITE_BENCH_OPENCV=ON for the comparison with OpenCV; the normal build never looks for
# OpenCV.
suite_bench(hubcore_util_filearea_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/hubcore_util_filearea_bench.cpp
        ${CMAKE_SOURCE_DIR}/hubcore/region.cpp ${CMAKE_SOURCE_DIR}/hubcore/region_avx2.cpp
        ${CMAKE_SOURCE_DIR}/hubcore/colour.cpp)
option(SUITE_BENCH_OPENCV "compare FileArea with OpenCV's floodFill (bench/run.sh)" OFF)
if(TARGET hubcore_util_filearea_bench AND SUITE_BENCH_OPENCV)
    # Debian's libopencv-imgproc-dev brings headers and libraries but no CMake package.
    find_path(SUITE_OPENCV_INCLUDE opencv2/imgproc.hpp PATH_SUFFIXES opencv4 REQUIRED)
    find_library(SUITE_OPENCV_CORE opencv_core REQUIRED)
    find_library(SUITE_OPENCV_IMGPROC opencv_imgproc REQUIRED)
    target_compile_definitions(hubcore_util_filearea_bench PRIVATE WITH_OPENCV)
    target_include_directories(hubcore_util_filearea_bench SYSTEM PRIVATE ${SUITE_OPENCV_INCLUDE})
    target_link_libraries(hubcore_util_filearea_bench PRIVATE ${SUITE_OPENCV_IMGPROC}
        ${SUITE_OPENCV_CORE})
endif()
