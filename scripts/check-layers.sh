#!/usr/bin/env bash
# Two rules of the code's layout, checked on the sources:
#  1. A folder includes only folders listed before it (dependencies point downwards, no cycles).
#  2. Screens change data through services: nothing under ui/ calls a writing operation of the
#     data store.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(core store media ai schedule memory companion chat voice feed daily remote backup sync cards notify search newday app ui desktop)
status=0

for ((i = 0; i < ${#layers[@]}; i++)); do
  dir=${layers[i]}
  [[ -d "$dir" ]] || continue
  allowed=" ${layers[*]:0:i+1} "
  while IFS= read -r hit; do
    file=${hit%%:*}
    [[ "$hit" =~ \#include\ \"([a-z_]+)/ ]] || continue
    target=${BASH_REMATCH[1]}
    if [[ " ${layers[*]} " == *" $target "* && "$allowed" != *" $target "* ]]; then
      echo "layering: $file includes $target/, which lies above $dir/" >&2
      status=1
    fi
  done < <(grep -rnE '^#include "[a-z_]+/' "$dir" --include='*.h' --include='*.cpp' || true)
done

# Every operation of Database that writes a file or changes what its readers see
# (tests/scripts/check_layers_test.sh keeps this list complete against store/database.h).
writers='save_table|save_table_in_background|update_rows|update_rows_in_background'
writers+='|finish_background_writes|append_to_list|update_chat_field|remove_table'
writers+='|save_messages?|delete_messages|set_private|write_file_atomic|save_message_index'
writers+='|keep_row_texts|store_messages|fold_journals|rewrite_messages'
if hits=$(grep -rnE "\b($writers)\s*\(" ui --include='*.h' --include='*.cpp'); then
  echo "$hits" | sed 's/^/screen writes the data store: /' >&2
  echo "Screens call an operation of the service that owns the data instead." >&2
  status=1
fi
# The store's own file work (the atomic writes, the journals, the background writer, the first-run
# files and upgrades, the table cache) is reached only through Database.
if hits=$(grep -rnE '^#include "store/(atomic_file|message_journal|first_run|background_writes|table_cache)\.h"' ui --include='*.h' --include='*.cpp'); then
  echo "$hits" | sed 's/^/screen reaches into the store: /' >&2
  status=1
fi
exit $status
