# Sourced by the run and test scripts. netns_run CMD... runs CMD inside a private mount and
# network namespace where:
#   - dnsmasq answers the demo domain (VELTORIN_DOMAIN, default veltorin.test) and every name
#     under it with 127.0.0.1, and "dl." + domain with VELTORIN_DL_SERVERS (default 3) A
#     records 127.0.0.1, 127.0.0.2, ... (the program counts its lesson servers so);
#   - /etc/resolv.conf points at that dnsmasq;
#   - /etc/ssl/certs holds the system roots plus a throwaway CA made for this run;
#   - VELTORIN_NETNS=1, VELTORIN_CA_DIR (ca.crt, server.{crt,key} for *.domain signed by the
#     CA, untrusted.{crt,key} self-signed for the same names) and VELTORIN_DL_SERVERS are set.
# Only the namespace sees the bind mounts; nothing on the machine changes, and the temporary
# folder is removed when CMD ends. Xvfb and PulseAudio sockets started outside stay reachable.
# Root is needed, or unprivileged user namespaces (then "unshare -r" maps us to root inside).

NETNS_SCRIPT="${BASH_SOURCE[0]}"

_netns_names() {
  # Every name a certificate must cover: the domain, its wildcard and the numbered servers
  # (listed too, so clients that dislike wildcards are satisfied).
  local domain=$1 count=$2 i names="DNS:$domain,DNS:*.$domain"
  for ((i = 0; i < count || i < 16; i++)); do names+=",DNS:dl$i.$domain"; done
  echo "$names"
}

_netns_make_ca() {
  local work=$1 domain=$2 count=$3 names
  names=$(_netns_names "$domain" "$count")
  mkdir -p "$work/ca" "$work/certs"
  (
    cd "$work/ca"
    local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
    openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.crt -days 2 -subj "/CN=Veltorin throwaway test CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
    openssl req "${ec[@]}" -keyout server.key -out server.csr -subj "/CN=*.$domain"
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' \
      "$names" > server.ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext -out server.crt
    # Same names, but signed by nobody the clients trust.
    openssl req -x509 "${ec[@]}" -keyout untrusted.key -out untrusted.crt -days 2 -subj "/CN=*.$domain" \
      -addext "subjectAltName=$names"
  ) >/dev/null 2>&1 || return 1
  cp -rL /etc/ssl/certs/. "$work/certs/" 2>/dev/null || true
  cp "$work/ca/ca.crt" "$work/certs/veltorin-test-ca.pem"
  [ -f "$work/certs/ca-certificates.crt" ] && cat "$work/ca/ca.crt" >> "$work/certs/ca-certificates.crt"
  openssl rehash "$work/certs" >/dev/null 2>&1 || c_rehash "$work/certs" >/dev/null 2>&1
  echo "nameserver 127.0.0.1" > "$work/resolv.conf"
}

netns_run() {
  (
    domain=${VELTORIN_DOMAIN:-veltorin.test}
    count=${VELTORIN_DL_SERVERS:-3}
    work=$(mktemp -d /tmp/veltorin-netns.XXXXXX)
    trap 'rm -rf "$work"' EXIT
    trap 'exit 130' INT TERM
    if ! command -v unshare >/dev/null || ! command -v dnsmasq >/dev/null || ! command -v openssl >/dev/null; then
      echo "netns: needs unshare, dnsmasq and openssl (bash scripts/deps.sh installs them)" >&2
      exit 1
    fi
    if ! _netns_make_ca "$work" "$domain" "$count"; then
      echo "netns: could not make the throwaway CA (openssl)" >&2
      exit 1
    fi
    # A PID namespace too: when CMD ends, everything it left running inside (dnsmasq, a
    # server, a stray test process) ends with it.
    share=(unshare --mount --net --pid --mount-proc --fork)
    [ "$(id -u)" -eq 0 ] || share+=(-r)
    "${share[@]}" -- bash "$NETNS_SCRIPT" __inside "$work" "$domain" "$count" "$@"
  )
}

# Runs inside the namespace (the script executed, not sourced).
_netns_inside() {
  set -eu
  local work=$1 domain=$2 count=$3 i
  shift 3
  ip link set lo up
  mount --bind "$work/resolv.conf" /etc/resolv.conf
  mount --bind "$work/certs" /etc/ssl/certs
  local records=()
  for ((i = 1; i <= count; i++)); do records+=("--host-record=dl.$domain,127.0.0.$i"); done
  dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --user=root \
    --listen-address=127.0.0.1 --bind-interfaces --log-facility="$work/dnsmasq.log" \
    --address="/$domain/127.0.0.1" "${records[@]}" --pid-file="$work/dnsmasq.pid" &
  local dns=$!
  for ((i = 0; i < 100; i++)); do
    getent hosts "app.$domain" >/dev/null 2>&1 && break
    sleep 0.05
  done
  export VELTORIN_NETNS=1 VELTORIN_CA_DIR="$work/ca" VELTORIN_DL_SERVERS="$count" VELTORIN_DOMAIN="$domain"
  set +e
  "$@"
  local rc=$?
  kill "$dns" 2>/dev/null
  wait "$dns" 2>/dev/null
  return $rc
}

if [ "${1:-}" = __inside ] && [ "${BASH_SOURCE[0]}" = "$0" ]; then
  shift
  _netns_inside "$@"
  exit $?
fi
