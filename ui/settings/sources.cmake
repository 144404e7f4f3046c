target_sources(qingluan_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/appearance_setting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/choice_box.cpp
  ${CMAKE_CURRENT_LIST_DIR}/group_auto_setting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_setting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_catalog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_setting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_switch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_backup_card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/speech_input_card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync_card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toggle_switch.cpp
)
