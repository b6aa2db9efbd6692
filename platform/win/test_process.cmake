# Test support: the one helper that starts a program and captures its output and status.
if(BUILD_TESTING)
  add_library(win_test_process STATIC ${CMAKE_CURRENT_LIST_DIR}/tests/test_process.cc)
  target_include_directories(win_test_process PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(win_test_process PUBLIC Threads::Threads)

  edi_test(win_test_process_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_process_test.cc
      LIBS win_test_process)
endif()
