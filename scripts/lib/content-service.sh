# The local content service for the scripts that run the app: which root it
# serves, starting it on a free port, stopping it. Sourced by scripts/run and
# scripts/lib/run-tours; messages name the calling script.
#
# POMLARO_TEST_LAUNCHER (words separated by spaces, empty natively) starts
# the build's programs: a cross build's tests set it to the emulator.
read -r -a pomlaro_launcher <<<"${POMLARO_TEST_LAUNCHER:-}"

# content_service_root BUILD_DIR: the root to serve: POMLARO_CONTENT_ROOT, else
# the build's generated content, else the small sample in the sources.
content_service_root() {
  if [ -n "${POMLARO_CONTENT_ROOT:-}" ]; then
    echo "$POMLARO_CONTENT_ROOT"
  elif [ -d "$1/content/service" ]; then
    echo "$1/content"
  else
    echo tools/content-server/sample
  fi
}

# content_service_start BUILD_DIR ROOT LOG [RULES]: starts the service of the
# build on a free port, serving ROOT, its request log in LOG (errors in
# LOG.err), misbehaving as the rules file RULES says. Sets content_service_url
# and content_service_pid; returns non-zero when it did not start.
content_service_start() {
  local build="$1" root="$2" log="$3" rules="${4:-}"
  local args=(--root "$root" --port 0)
  [ -n "$rules" ] && args+=(--rules "$rules")
  ${pomlaro_launcher[@]+"${pomlaro_launcher[@]}"} "$build/tools/content-server/content-server" \
    "${args[@]}" >"$log" 2>"$log.err" &
  content_service_pid=$!
  content_service_url=""
  local port="" _
  for _ in $(seq 200); do
    port="$(sed -n '1s/^port \([0-9][0-9]*\)$/\1/p' "$log")"
    [ -n "$port" ] && break
    if ! kill -0 "$content_service_pid" 2>/dev/null; then
      echo "${0##*/}: the content server did not start:" >&2
      cat "$log.err" >&2
      content_service_pid=""
      return 1
    fi
    sleep 0.05
  done
  if [ -z "$port" ]; then
    echo "${0##*/}: the content server did not report its port" >&2
    content_service_stop
    return 1
  fi
  content_service_url="http://127.0.0.1:$port"
}

# content_service_stop: stops the service started last, if it runs.
content_service_stop() {
  if [ -n "${content_service_pid:-}" ]; then
    kill "$content_service_pid" 2>/dev/null || true
    wait "$content_service_pid" 2>/dev/null || true
    content_service_pid=""
  fi
}
