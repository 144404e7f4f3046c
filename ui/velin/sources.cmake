target_sources(qingluan_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/velin_home_page.cpp ${CMAKE_CURRENT_LIST_DIR}/velin_voice_message.cpp)
