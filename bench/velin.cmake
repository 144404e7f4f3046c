# The CPU cost of 薇琳's idle animation on the home screen (a plain program, not a Google
# Benchmark: it runs the real event loop for a fixed time and reads the process CPU time).
if(QINGLUAN_BUILD_UI)
  add_executable(velin_cpu ${CMAKE_CURRENT_LIST_DIR}/velin_cpu.cpp)
  target_link_libraries(velin_cpu PRIVATE qingluan_ui qingluan_qt qingluan_test_support)
  qingluan_warnings(velin_cpu)
endif()
