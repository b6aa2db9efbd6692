# Reading a large IDoc file through the IDoc file model, against a plain line scan.
edi_benchmark(bench_idoc_file
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/idoc_file_bench.cc
    LIBS idoc_file)
