#!/usr/bin/env bash
# Checks the step that makes the Licences dialog's texts: without the program's library list, or
# with an empty one, or without the UI build's record, it fails and leaves no texts behind; with
# them, the native tab names every library of the list with its package and version.
# Usage: licence_texts_test.sh <build-web-ui.sh> <app folder> <the UI build's record> <library list>
set -u
step=$1 app=$2 record=$3 list=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/empty.tsv"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# record | list | what the failure says
while IFS='|' read -r given_record given_list message; do
  out=$(bash "$step" licences "$app" "${given_record//@work@/$work}" "${given_list//@work@/$work}" "$work/licences.json" 2>&1)
  status=$?
  if [ "$status" = 0 ]; then
    fail "with record '$given_record' and list '$given_list' the texts were made: $out"
  elif ! grep -q -F -- "${message//@work@/$work}" <<<"$out"; then
    fail "with record '$given_record' and list '$given_list' the failure did not say '$message': $out"
  elif [ -e "$work/licences.json" ] || [ -e "$work/licences.json.tmp" ]; then
    fail "with record '$given_record' and list '$given_list' texts were left behind"
  fi
done <<CASES
$record|@work@/no-list.tsv|@work@/no-list.tsv
$record|@work@/empty.tsv|@work@/empty.tsv lists no libraries
@work@/no-record.json|$list|@work@/no-record.json
CASES

if ! out=$(bash "$step" licences "$app" "$record" "$list" "$work/licences.json" 2>&1); then
  fail "the texts were not made: $out"
else
  missing=$(node -e '
    const { readFileSync } = require("node:fs");
    const tabs = JSON.parse(readFileSync(process.argv[1], "utf8"));
    const native = tabs[3].text;
    for (const line of readFileSync(process.argv[2], "utf8").trim().split("\n")) {
      const [file, pkg, version] = line.split("\t");
      if (!native.includes(`\n- ${file}: ${pkg} ${version}\n`)) console.log(line);
    }' "$work/licences.json" "$list")
  [ -z "$missing" ] || fail "the native tab does not name: $missing"
fi

if ((failures)); then exit 1; fi
echo "the licence texts are made only from a UI build's record and a list of the program's libraries"
