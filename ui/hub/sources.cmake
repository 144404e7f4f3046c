target_sources(qingluan_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/feature_page.cpp)
