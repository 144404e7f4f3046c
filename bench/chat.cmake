qingluan_add_bench(NAME chat_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_bench.cpp
  DEPENDS qingluan_core qingluan_test_support)
