# The programs' time stamps and their formats.
add_library(win_time_text STATIC ${CMAKE_CURRENT_LIST_DIR}/time_text.cc)
target_include_directories(win_time_text PUBLIC ${PROJECT_SOURCE_DIR})

if(BUILD_TESTING)
  edi_test(win_time_text_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/time_text_test.cc
      LIBS win_time_text)
endif()
