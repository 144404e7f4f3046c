# The model client against the loopback mock provider.
qingluan_add_bench(NAME ai_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ai_bench.cpp
  DEPENDS qingluan_qt qingluan_mock_provider qingluan_test_support Qt6::Network)
