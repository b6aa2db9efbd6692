# The check of a new TID against TID management files of growing size.
edi_benchmark(bench_tid_store
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tid_store_bench.cc
    LIBS tid_management)
