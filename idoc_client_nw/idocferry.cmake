# idocferry: sends every IDoc of one IDoc file to SAP in one transactional call.
add_library(idocferry_core STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ferry_command_line.cc)
target_include_directories(idocferry_core PUBLIC ${PROJECT_SOURCE_DIR})

edi_test(idocferry_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ferry_command_line_test.cc
    LIBS idocferry_core)
