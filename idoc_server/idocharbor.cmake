# idocharbor, the IDoc receiving server: command line, registration at the gateway, the check
# and dispatch threads, and main.
add_library(harbor_command_line STATIC ${CMAKE_CURRENT_LIST_DIR}/command_line.cc)
target_include_directories(harbor_command_line PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(harbor_command_line PUBLIC server_settings)

if(BUILD_TESTING)
  edi_test(harbor_command_line_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/command_line_test.cc
      LIBS harbor_command_line)
endif()

add_library(harbor_server STATIC
    ${CMAKE_CURRENT_LIST_DIR}/registration.cc
    ${CMAKE_CURRENT_LIST_DIR}/server_threads.cc)
target_include_directories(harbor_server PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(harbor_server
    PUBLIC harbor_command_line idoc_writer sap_strings nwrfc named_event win_clock win_time_text
           server_settings Threads::Threads)

add_executable(idocharbor ${CMAKE_CURRENT_LIST_DIR}/harbor_main.cc)
target_link_libraries(idocharbor PRIVATE harbor_server)

if(BUILD_TESTING)
  # End-to-end runs of the binary against the in-process simulator.
  add_library(harbor_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/tests/harbor_fixture.cc)
  target_include_directories(harbor_test_support PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(harbor_test_support
      PUBLIC sapsim_core idoc_records win_test_process GTest::gtest Threads::Threads)
  target_compile_definitions(harbor_test_support
      PRIVATE HARBOR_BINARY="$<TARGET_FILE:idocharbor>")

  edi_test(harbor_run_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/harbor_run_test.cc
              ${CMAKE_CURRENT_LIST_DIR}/tests/harbor_delivery_test.cc
              ${CMAKE_CURRENT_LIST_DIR}/tests/harbor_faults_test.cc
              ${CMAKE_CURRENT_LIST_DIR}/tests/harbor_chaos_test.cc
      LIBS harbor_test_support named_event)
  add_dependencies(harbor_run_test idocharbor)
endif()
