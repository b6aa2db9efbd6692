# idocharbor, the IDoc receiving server: command line, registration at the gateway, the check
# and dispatch threads, and main.
add_library(harbor_command_line STATIC ${CMAKE_CURRENT_LIST_DIR}/command_line.cc)
target_include_directories(harbor_command_line PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(harbor_command_line PUBLIC server_settings)

edi_test(harbor_command_line_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/command_line_test.cc
    LIBS harbor_command_line)
