# Outside input of idocbarge and its platform: registry store files, connect strings, IDoc files.
edi_fuzz_target(fuzz_registry_store
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_store_fuzz.cc
    LIBS registry_store)
edi_fuzz_target(fuzz_classic_connect_string
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/classic_connect_string_fuzz.cc
    LIBS classic_rfc)
edi_fuzz_target(fuzz_idocbarge_fill_tables
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/idocbarge_fill_tables_fuzz.cc
    LIBS idocbarge_core)
