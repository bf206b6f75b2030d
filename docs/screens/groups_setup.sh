#!/bin/sh
# Saved progress for the group screenshots, made by the game itself: campaign level 6 reached,
# then the demonstration builds, tests and keeps the guided first card (slot 1 of create level 1,
# with its picture). Usage: docs/screens/groups_setup.sh DATA_DIR
set -e
dir="$1"
rm -rf "$dir" && mkdir -p "$dir"
sqlite3 "$dir/settings.db" <<'SQL'
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID;
INSERT INTO settings VALUES ('levelupNum', 6), ('LevelNum', 1), ('SceneNum', 1), ('OpenButton', 1),
  ('wordrain', 1);
SQL
build/quarterturn --headless --autoplay-create --data-dir "$dir" --seconds 130 >/dev/null 2>&1
rm -f "$dir/store.json"
