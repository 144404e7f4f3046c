qingluan_add_bench(NAME call_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/call_bench.cpp
  DEPENDS qingluan_qt qingluan_mock_provider qingluan_test_support)
