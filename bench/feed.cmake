qingluan_add_bench(NAME feed_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/feed_bench.cpp
  DEPENDS qingluan_core qingluan_test_support)
