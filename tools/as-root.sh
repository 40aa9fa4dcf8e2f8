# Sourced by the scripts that install: sets sudo_prefix to run a command as root, through sudo
# (announced when it will ask for a password) unless this already is root.
sudo_prefix=()
if ((EUID != 0)); then
  if ! command -v sudo >/dev/null; then
    echo "==> $1 needs root: run this as root, or install sudo first." >&2
    exit 1
  fi
  sudo_prefix=(sudo)
  if ! sudo -n true 2>/dev/null; then
    echo "==> $1 needs root: sudo will ask for your password."
  fi
fi
