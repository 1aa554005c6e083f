# Sourced by the scripts that start programs in the background: what they started, how to end
# it, waiting for a condition, and what the sandbox service printed when it started.

pids=() # started in the background, oldest first; add each with pids+=($!)

# Ends what the script started, newest first, and waits for each.
stop_started() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -TERM "${pids[i]}" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  return 0
}

# wait_for <seconds> <command...>: polls the condition until it holds or the time is up.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# sandbox_field <sandbox.json> <name>: one value of what the sandbox printed when it started.
sandbox_field() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$1" "$2"
}

# sandbox_deployment <sandbox.json> <CA file>: the deployment file's sections for a program that
# talks to that sandbox, trusting the CA file.
sandbox_deployment() {
  cat <<INI
[Application]
ApiKey=$(sandbox_field "$1" consumer_key)
ApiSecret=$(sandbox_field "$1" consumer_secret)
ApplicationName=Quillory
CallbackURL=https://quillory.invalid/callback
[Service]
ApiHost=$(sandbox_field "$1" api_host)
CAFile=$2
SiteURL=$(sandbox_field "$1" base_url)/
INI
}
