if(QINGLUAN_BUILD_UI)
  # Refreshing the chat list and opening a chat, with and without the data store's cache.
  qingluan_add_bench(NAME ui_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp
    DEPENDS qingluan_ui_test_support)
  # Start-up time and resident memory of the real app (its runtime, services and window).
  add_executable(ui_memory ${CMAKE_CURRENT_LIST_DIR}/ui_memory.cpp)
  target_link_libraries(ui_memory PRIVATE qingluan_ui qingluan_qt Qt6::Widgets)
  qingluan_warnings(ui_memory)
  # A day's first launch: the longest UI-thread stall and resident memory while the daily
  # summaries and impressions are made, against a provider on 127.0.0.1.
  add_executable(daily_launch ${CMAKE_CURRENT_LIST_DIR}/daily_launch.cpp)
  target_link_libraries(daily_launch PRIVATE qingluan_ui qingluan_qt qingluan_mock_provider
    Qt6::Widgets)
  qingluan_warnings(daily_launch)
endif()
