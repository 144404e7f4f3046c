target_sources(qingluan_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/notes_list_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/schedule_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sprite_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/velin_home_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/velin_call_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/velin_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/velin_voice_message.cpp
)
