# Remote backups: encryption cost per MB, upload throughput against a raw PUT of the same bytes
# (a real WebDAV server on 127.0.0.1), and a 1,000-chat directory's upload and restore.
qingluan_add_bench(NAME remote_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/remote_bench.cpp
  DEPENDS qingluan_core qingluan_qt qingluan_test_support qingluan_dav_test_support)
