target_sources(qingluan_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/chat_page.cpp)
