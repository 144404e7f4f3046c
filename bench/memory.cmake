qingluan_add_bench(NAME memory_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/memory_bench.cpp
  DEPENDS qingluan_core qingluan_test_support)
