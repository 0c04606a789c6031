#!/usr/bin/env bash
# Creates a bucket that anyone may read (config/s3/lecture-publique.json) in
# the gateway that scripts/serveurs/demarrer-ceph.sh started in DOSSIER_CEPH,
# with s3cmd as an operator would, its configuration (DOSSIER_CEPH/s3cfg,
# mode 0600) made from the gateway's credentials file.
#   scripts/serveurs/creer-seau.sh DOSSIER_CEPH ADRESSE_PASSERELLE SEAU
set -euo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
dossier=${1:?dossier de Ceph manquant}
port=${2:?adresse de la passerelle manquante}
port=${port##*:}
seau=${3:?seau manquant}
(umask 077 && python3 - "$dossier/identifiants" "$port" >"$dossier/s3cfg" <<'PY'
import configparser, sys
c = configparser.ConfigParser(); c.read(sys.argv[1]); k = c["default"]
print(f"""[default]
access_key = {k['aws_access_key_id']}
secret_key = {k['aws_secret_access_key']}
host_base = 127.0.0.1:{sys.argv[2]}
host_bucket = 127.0.0.1:{sys.argv[2]}
use_https = False""")
PY
)
s3cmd -q -c "$dossier/s3cfg" mb "s3://$seau"
sed "s/arn:aws:s3:::kavri\//arn:aws:s3:::$seau\//" "$racine/config/s3/lecture-publique.json" >"$dossier/politique.json"
s3cmd -q -c "$dossier/s3cfg" setpolicy "$dossier/politique.json" "s3://$seau"
