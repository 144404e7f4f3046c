if(QINGLUAN_BUILD_UI)
  # Start-up to the first frame and the chat list without its index, each run a new process of
  # startup_probe, beside an empty window in the same run.
  add_executable(startup_probe ${CMAKE_CURRENT_LIST_DIR}/startup_probe.cpp)
  target_link_libraries(startup_probe PRIVATE qingluan_ui qingluan_qt Qt6::Widgets)
  qingluan_warnings(startup_probe)
  qingluan_add_bench(NAME startup_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp
    DEPENDS qingluan_core)
  add_dependencies(startup_bench startup_probe)
endif()
