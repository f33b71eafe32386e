# Sourced by the demos. A profile folder per desk, used as its APPDATA, pointed at 127.0.0.1:PORT.
# A new one is seeded with no Desk ID, so the desk draws its own on first start; an existing one
# keeps its Desk ID and is only pointed back at the local server.
#
#   seed_profile FOLDER PORT
seed_profile() {
  local profile=$1 port=$2 file="$1/Kelvor/identity.json"
  mkdir -p "$profile/Kelvor"
  if [ -f "$file" ] && id=$(sed -n 's/.*"deskId":"\([^"]*\)".*/\1/p' "$file") && [ -n "$id" ]; then
    printf '{"deskId":"%s","signalHost":"127.0.0.1","signalPort":%s}' "$id" "$port" > "$file"
  else
    printf '{"signalHost":"127.0.0.1","signalPort":%s}' "$port" > "$file"
  fi
}
