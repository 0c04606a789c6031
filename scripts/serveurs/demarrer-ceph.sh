#!/usr/bin/env bash
# Starts a single-node Ceph on 127.0.0.1 with its S3 gateway: one monitor,
# one OSD that keeps its data in memory (memstore), one manager and radosgw,
# cephx keys made here, every file (configuration, keys, data, logs, pids,
# sockets) in the folder given; the machine's own Ceph configuration is
# neither read nor written. Creates an S3 user, writes its keys to
# DOSSIER/identifiants (a credentials file, [default] section, mode 0600) and
# prints the gateway's address (http://127.0.0.1:PORT).
#   scripts/serveurs/demarrer-ceph.sh DOSSIER            start, print the above
#   scripts/serveurs/demarrer-ceph.sh --arreter DOSSIER  stop what was started there
# KAVRI_CEPH_MEMOIRE: the OSD's size in bytes (default 1 GiB), what it may
# store: near 95% of it the monitor marks it full, and the gateway answers
# writes 408 (RequestTimeout). Its memory is not bounded by it: the OSD takes
# about 2.5 times what it stores (its buffers outgrow the data).
set -euo pipefail

arreter() {
  local dossier=$1 pid f
  for f in "$dossier"/run/*.pid; do
    [ -f "$f" ] || continue
    pid=$(cat "$f")
    kill "$pid" 2>/dev/null || true
  done
  for f in "$dossier"/run/*.pid; do
    [ -f "$f" ] || continue
    pid=$(cat "$f")
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$f"
  done
}

if [ "${1:-}" = "--arreter" ]; then
  arreter "${2:?dossier manquant}"
  exit 0
fi

dossier=${1:?usage: $0 DOSSIER | --arreter DOSSIER}
mkdir -p "$dossier"
dossier=$(cd "$dossier" && pwd)
mkdir -p "$dossier"/{run,log,mon,osd,mgr,rgw}
port_libre() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'; }
port_mon=$(port_libre)
port_rgw=$(port_libre)
fsid=$(python3 -c 'import uuid; print(uuid.uuid4())')
conf=$dossier/ceph.conf
cat >"$conf" <<CONF
[global]
fsid = $fsid
mon host = [v2:127.0.0.1:$port_mon]
mon initial members = a
public network = 127.0.0.0/8
cluster network = 127.0.0.0/8
ms bind ipv4 = true
ms bind ipv6 = false
auth cluster required = cephx
auth service required = cephx
auth client required = cephx
keyring = $dossier/\$name.keyring
run dir = $dossier/run
admin socket = $dossier/run/\$name.asok
pid file = $dossier/run/\$name.pid
log file = $dossier/log/\$name.log
mon data = $dossier/mon/\$name
osd data = $dossier/osd/\$name
mgr data = $dossier/mgr/\$name
osd objectstore = memstore
memstore device bytes = ${KAVRI_CEPH_MEMOIRE:-1073741824}
osd pool default size = 1
osd pool default min size = 1
osd pool default pg num = 8
osd pool default pgp num = 8
osd pool default pg autoscale mode = off
osd crush chooseleaf type = 0
mon allow pool size one = true
mon max pg per osd = 1000
mon warn on pool no redundancy = false
# The monitor's store is a few MB in a scratch folder: a disk that other work
# fills to 95% (12 GB free on 250 GB) must neither keep it from starting nor
# stop it, and every write with it.
mon data avail warn = 1
mon data avail crit = 0
osd max object name len = 460
osd max object namespace len = 64
[client.rgw.a]
rgw frontends = beast endpoint=127.0.0.1:$port_rgw
rgw data = $dossier/rgw
rgw dns name = 127.0.0.1
# A full OSD holds writes until room comes back, for ever with memstore: the
# gateway answers 408 after this instead, so that a client fails, saying so.
rados osd op timeout = 20
CONF
c=(-c "$conf")

# Keys: the monitors', the administrator's (imported into the monitor's keyring).
ceph-authtool --create-keyring "$dossier/mon.keyring" --gen-key -n mon. --cap mon 'allow *' >/dev/null
ceph-authtool --create-keyring "$dossier/client.admin.keyring" --gen-key -n client.admin \
  --cap mon 'allow *' --cap osd 'allow *' --cap mgr 'allow *' --cap mds 'allow *' >/dev/null
ceph-authtool "$dossier/mon.keyring" --import-keyring "$dossier/client.admin.keyring" >/dev/null
monmaptool --create --addv a "[v2:127.0.0.1:$port_mon]" --fsid "$fsid" "$dossier/monmap" >/dev/null
ceph-mon "${c[@]}" --mkfs -i a --monmap "$dossier/monmap" --keyring "$dossier/mon.keyring" >/dev/null
cp "$dossier/mon.keyring" "$dossier/mon.a.keyring"
ceph-mon "${c[@]}" -i a

# The OSD, registered with a key of its own.
uuid_osd=$(python3 -c 'import uuid; print(uuid.uuid4())')
secret_osd=$(ceph-authtool --gen-print-key)
id_osd=$(echo "{\"cephx_secret\": \"$secret_osd\"}" | ceph "${c[@]}" osd new "$uuid_osd" -i -)
mkdir -p "$dossier/osd/osd.$id_osd"
ceph-authtool --create-keyring "$dossier/osd.$id_osd.keyring" --name "osd.$id_osd" --add-key "$secret_osd" >/dev/null
ceph-osd "${c[@]}" -i "$id_osd" --mkfs --osd-uuid "$uuid_osd" >/dev/null 2>&1
ceph-osd "${c[@]}" -i "$id_osd" 2>>"$dossier/log/osd-demarrage.log"

# The manager and the gateway.
mkdir -p "$dossier/mgr/mgr.a"
ceph "${c[@]}" auth get-or-create mgr.a mon 'allow profile mgr' osd 'allow *' mds 'allow *' >"$dossier/mgr.a.keyring"
ceph-mgr "${c[@]}" -i a
ceph "${c[@]}" auth get-or-create client.rgw.a mon 'allow rw' osd 'allow rwx' mgr 'allow rw' >"$dossier/client.rgw.a.keyring"
radosgw "${c[@]}" -n client.rgw.a

for _ in $(seq 600); do
  if curl -fs -o /dev/null "http://127.0.0.1:$port_rgw/"; then
    (umask 077 && radosgw-admin "${c[@]}" -n client.admin user create --uid=kavri --display-name=kavri |
      python3 -c 'import json, sys
k = json.load(sys.stdin)["keys"][0]
print("[default]\naws_access_key_id = %s\naws_secret_access_key = %s" % (k["access_key"], k["secret_key"]))' \
      >"$dossier/identifiants")
    echo "http://127.0.0.1:$port_rgw"
    exit 0
  fi
  sleep 0.1
done
echo "radosgw n'a pas répondu (voir $dossier/log)" >&2
arreter "$dossier"
exit 1
