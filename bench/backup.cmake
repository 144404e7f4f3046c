qingluan_add_bench(NAME backup_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_bench.cpp
  DEPENDS qingluan_core qingluan_test_support)
