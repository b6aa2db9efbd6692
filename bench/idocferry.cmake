# idocferry sending a large IDoc file to the simulator, against a loopback copy of its bytes.
edi_benchmark(bench_idocferry
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/idocferry_bench.cc
    LIBS rfc_wire idoc_records)
if(TARGET bench_idocferry)
  add_dependencies(bench_idocferry idocferry sapsim)
  target_compile_definitions(bench_idocferry PRIVATE IDOCFERRY_BIN="$<TARGET_FILE:idocferry>"
                                                     SAPSIM_BIN="$<TARGET_FILE:sapsim>")
endif()
