# taxtally's file form on a large EDIFACT invoice file, against a plain scan for apostrophes.
edi_benchmark(bench_vat_edifact
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/vat_edifact_bench.cc
    LIBS taxtally_app edifact_reader)
