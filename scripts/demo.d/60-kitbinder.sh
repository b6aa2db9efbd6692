#!/usr/bin/env bash
# kitbinder over a small install: the first fifteen components (edition 1, no set switch),
# made from the test components in the build tree, with one library left out to show its box.
set -euo pipefail
bin=${EDI_BIN:?EDI_BIN must name the release build tree}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/suite/install dir" "$work/system"
for name in ATL.DLL MFC42.DLL; do
  cp "$bin/setup_register/libselfreg_ok.so" "$work/system/$name"
done
for name in ECCORE.DLL ECTRACE.DLL ECCONFIG.DLL ECSEGMNT.DLL ECSTORE.DLL ECQUEUPS.DLL \
            ECPARTNR.DLL ECPARTPS.DLL ECRULES.DLL ECRULEPS.DLL ECUTIL.DLL; do
  cp "$bin/setup_register/libselfreg_ok.so" "$work/suite/install dir/$name"
done
cp "$bin/platform/win/win_args_recorder" "$work/suite/install dir/ECQUEUE.EXE"
# ECCODEC.DLL is not there.

echo "== kitbinder -Server -Path 'suite/install dir' -WinSysPath system"
cd "$work"
"$bin/setup_register/kitbinder" -Server -Path "suite/install dir" -WinSysPath system 2>&1 |
  sed "s|$work|<tmp>|g"
echo "== components that registered themselves (selfreg.log in the install directory)"
sed "s|$work|<tmp>|g" "suite/install dir/selfreg.log"
# The server is not waited for by kitbinder; give it a moment to write what it was given.
for _ in $(seq 50); do
  [[ -s "suite/install dir/ECQUEUE.EXE.args" ]] && break
  sleep 0.1
done
echo "== the server was started as"
sed "s|$work|<tmp>|g" "suite/install dir/ECQUEUE.EXE.args"
