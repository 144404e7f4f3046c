qingluan_add_bench(NAME voice_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/voice_bench.cpp
  DEPENDS qingluan_qt qingluan_test_support)
