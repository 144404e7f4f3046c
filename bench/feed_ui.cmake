if(QINGLUAN_BUILD_UI)
  # The feed screens over 1,500 posts: opening the feed, a thread of 200 comments, the next page.
  qingluan_add_bench(NAME feed_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/feed_ui.cpp
    DEPENDS qingluan_ui_test_support)
endif()
