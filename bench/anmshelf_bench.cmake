suite_bench(anmshelf_catalogue_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/anmshelf_catalogue_bench.cpp
        ${CMAKE_SOURCE_DIR}/anmshelf/catalogue.cpp ${CMAKE_SOURCE_DIR}/anmshelf/file_replace_posix.cpp)
