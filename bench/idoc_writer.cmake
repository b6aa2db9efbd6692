# The receiving server storing one large packet against one write and fsync of its bytes, and a
# stream of small packets against the disk's fsync rate.
edi_benchmark(bench_idoc_writer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/idoc_writer_bench.cc
    LIBS idoc_writer sapsim_core)
