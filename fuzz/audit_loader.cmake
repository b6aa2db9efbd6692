# The loader's reading of outside input: definition files through the XML document object and
# the walk over it, and the command line.
edi_fuzz_target(fuzz_audit_definition
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/audit_definition_fuzz.cc
    LIBS msgwright
    CORPUS ${PROJECT_SOURCE_DIR}/audit_loader/samples ${CMAKE_CURRENT_LIST_DIR}/corpus/audit_definition
    SECONDS 15)
