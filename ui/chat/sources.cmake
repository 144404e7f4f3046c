target_sources(qingluan_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/chat_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chat_detail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chat_overlays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chat_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chat_search_bar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prompt_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/turn_controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chat_pictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_message.cpp
)
target_sources(qingluan_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/user_voice_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voice_record_button.cpp
)
