# msgcatalog loading and reloading a large definition file into SQLite and PostgreSQL, against
# a bulk import of the same rows by the database's own client.
edi_benchmark(bench_msgcatalog
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/audit_loader_bench.cc)
if(TARGET bench_msgcatalog)
  add_dependencies(bench_msgcatalog msgcatalog)
  target_compile_definitions(bench_msgcatalog PRIVATE
      MSGCATALOG_BIN="$<TARGET_FILE:msgcatalog>"
      AUDIT_SCHEMA_DIR="${PROJECT_SOURCE_DIR}/audit_loader/schema")
endif()
