# Sync between machines: a sync with nothing changed, one changed chat, the first sync of a
# directory, by chats, against a real WebDAV server on 127.0.0.1; the UI thread's frames while
# the first sync of 1,000 chats runs on the Qt runtime.
qingluan_add_bench(NAME sync_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/sync_bench.cpp
  DEPENDS qingluan_core qingluan_qt qingluan_test_support qingluan_dav_test_support)
