edi_benchmark(bench_rfc_transaction
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rfc_wire/transaction_bench.cc
    LIBS nwrfc idoc_records)
if(TARGET bench_rfc_transaction)
  target_compile_definitions(bench_rfc_transaction PRIVATE SAPSIM_BINARY="$<TARGET_FILE:sapsim>")
  add_dependencies(bench_rfc_transaction sapsim)
endif()
