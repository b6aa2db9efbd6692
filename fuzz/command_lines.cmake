# The command lines of the six programs, each through its entry point's parse.
edi_fuzz_target(fuzz_command_lines
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_lines_fuzz.cc
            ${PROJECT_SOURCE_DIR}/vat_report/reader_factory.cc
    LIBS fuzz_support harbor_command_line idocferry_core idocbarge_core msgwright taxtally_app
         edifact_reader tradacoms_reader kitbinder_core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/command_lines
    SECONDS 30)
