target_sources(qingluan_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/editor_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/group_edit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lorebook_editor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/operator_edit.cpp
)
