#!/usr/bin/env bash
# scripts/check-layers on scratch trees: the README's own table and a few small files in
# their folders. A tree whose includes all follow the table passes; each include the table
# does not allow fails, and so does each kind of process-wide state; an include fails until
# the table allows it.
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree
failures=0

# Appends a line to a file of the scratch tree.
put() {
  mkdir -p "$tree/$(dirname "$1")"
  printf '%s\n' "$2" >>"$tree/$1"
}

# A tree whose includes all follow the table.
fresh() {
  rm -rf "$tree"
  mkdir -p "$tree/scripts"
  cp "$src/README.md" "$tree/"
  cp "$src/scripts/check-layers" "$tree/scripts/"
  put i18n/utf.h '#pragma once'
  put platform/files.h '#include "i18n/utf.h"'
  put link/xmit.h '#include "platform/files.h"'
  put config/config_record.h '#include "link/xmit.h"'
  put config/config_record.cpp '#include "config/config_record.h"'
  put firmware/firmware.h '#include "config/config_record.h"'
  put provision/provision.h '#include "firmware/firmware.h"'
  put progress/ui/info_page.h '#include <QWidget>'
  put config/ui/setting_page.h '#include <QWidget>'
  put config/ui/setting_page.h '#include "progress/ui/info_page.h"'
  put config/ui/setting_page.h '#include "provision/provision.h"'
  put app/ui/zentor_dlg.h '#include "config/ui/setting_page.h"'
  put app/ui/main.cpp '#include "zentor_dlg.h"'
  put sim/sim_frame.h '#pragma once'
  put cli/main.cpp '#include "provision/provision.h"'
  put fuzz/frame_fuzz.cpp '#include "cli/main.h"'
  put fuzz/frame_fuzz.cpp '#include "sim/sim_frame.h"'
  put fuzz/frame_fuzz.cpp '#include "tests/support/fake_port.h"'
  put tests/ui/window_test.cpp '#include "app/ui/zentor_dlg.h"'
  put config/ui/setting_template.h 'extern const int kSettingTable[3];'
  # The system's differences: chosen between whole definitions here; file by file in platform/.
  put cli/paths.cpp 'namespace zentorctl {'
  put cli/paths.cpp '#ifdef _WIN32'
  put cli/paths.cpp "constexpr char kSlash = '\\\\';"
  put cli/paths.cpp '#else'
  put cli/paths.cpp "constexpr char kSlash = '/';"
  put cli/paths.cpp '#endif'
  put cli/paths.cpp 'const char* Home() { return "#ifdef _WIN32 { "; }'
  put cli/paths.cpp '}  // namespace zentorctl'
  put platform/user_folders_posix.cpp 'std::string Home() {'
  put platform/user_folders_posix.cpp '#ifndef _WIN32'
  put platform/user_folders_posix.cpp '  return getenv("HOME");'
  put platform/user_folders_posix.cpp '#endif'
  put platform/user_folders_posix.cpp '}'
  # An open function body, for the cases that add a line inside one.
  put cli/station.cpp 'namespace zentorctl {'
  put cli/station.cpp 'class Station {'
  put cli/station.cpp ' public:'
  put cli/station.cpp '  void Run(const char* name) {'
  put cli/station.cpp '    const char* brace = "{";'
}

run() { bash "$tree/scripts/check-layers" "$tree" >"$scratch/out" 2>&1; }

fail() {
  echo "FAIL: $1"
  sed 's/^/    /' "$scratch/out"
  failures=$((failures + 1))
}

fresh
run || fail "a tree that follows the table is refused"

# case | file | line added to it | what the check must say
while IFS='|' read -r name file line said; do
  fresh
  put "$file" "$line"
  if run; then
    fail "$name: passed"
  elif ! grep -qF -- "$said" "$scratch/out"; then
    fail "$name: refused without saying \"$said\""
  fi
done <<'CASES'
link uses config|link/xmit.h|#include "config/config_record.h"|link/ may not use config/
platform uses link|platform/files.h|#include "link/xmit.h"|platform/ may not use link/
i18n uses platform|i18n/utf.h|#include "platform/files.h"|i18n/ may not use platform/
the core uses a window|config/config_record.cpp|#include "config/ui/setting_page.h"|config/ may not use config/ui/
the core uses provision|firmware/firmware.h|#include "provision/provision.h"|firmware/ may not use provision/
a page uses the main window|config/ui/setting_page.h|#include "app/ui/zentor_dlg.h"|config/ui/ may not use app/ui/
the progress page uses the settings page|progress/ui/info_page.h|#include "config/ui/setting_page.h"|progress/ui/ may not use config/ui/
the simulator uses the core|sim/sim_frame.h|#include "link/xmit.h"|sim/ may not use link/
zentorctl uses a window|cli/main.cpp|#include "progress/ui/info_page.h"|cli/ may not use progress/ui/
a fuzz target uses a window|fuzz/frame_fuzz.cpp|#include "config/ui/setting_page.h"|fuzz/ may not use config/ui/
an include of an unlisted folder|link/xmit.h|#include "gadgets/gadget.h"|in a folder the table does not list
a file in an unlisted folder|gadgets/gadget.cpp|int Gadget();|in a folder the source layout table does not list
Qt in the core|config/config_record.cpp|#include <QString>|Qt outside the ui/ folders
an extern variable|config/config_record.h|extern int recordCount;|a process-wide variable
a window global|app/ui/main.cpp|CSetting g_Setting;|a process-wide name
a window global in a test|tests/ui/window_test.cpp|CInfo& info = g_Info;|a process-wide name
a former global declared|cli/main.cpp|extern std::string WorkingFolder;|process-wide declaration
HOME read outside platform|config/config_record.cpp|const char* home = std::getenv("HOME");|HOME read outside platform/
a system test inside a function|cli/station.cpp|#ifdef _WIN32|inside a function outside platform/
a negated system test inside a function|cli/station.cpp|#if !defined(_WIN32)|inside a function outside platform/
CASES

# The same include passes once the table allows it: the check reads the table.
fresh
put sim/sim_frame.h '#include "link/xmit.h"'
sed -i 's#^\(| `sim/` |.*| the C++ library\) |$#\1, `link/` |#' "$tree/README.md"
grep -q '^| `sim/` |.*`link/` |$' "$tree/README.md" || fail "the scratch table was not edited"
run || fail "an include the edited table allows is refused"

# A table the check cannot read is no pass.
fresh
sed -i 's/^The core is /The core: /' "$tree/README.md"
if run; then fail "a README without its core folders passed"; fi

if ((failures)); then
  echo "check_layers_test: $failures failed"
  exit 1
fi
echo "check_layers_test: passed"
