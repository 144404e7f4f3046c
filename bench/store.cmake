qingluan_add_bench(NAME store_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_bench.cpp
  DEPENDS qingluan_core qingluan_test_support)
