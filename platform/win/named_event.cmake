# Named events that other processes open by name, and the stop signals that set one.
add_library(named_event STATIC ${CMAKE_CURRENT_LIST_DIR}/named_event.cc)
target_include_directories(named_event PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(named_event PUBLIC Threads::Threads)

if(BUILD_TESTING)
  edi_test(named_event_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/named_event_test.cc
      LIBS named_event)
endif()
