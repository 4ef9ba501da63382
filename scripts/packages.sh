# Installing the Debian packages a script needs when they are missing, the same way for
# every script (setup, CI, fuzzing, benchmarks): sourced, not run.
#
#   . scripts/packages.sh
#   need_command cmake cmake              # the package when the command is missing
#   need_file /usr/include/zlib.h zlib1g-dev  # when no file matches (a glob may be given)
#   install_needed setup                  # installs what was noted, naming the caller

needed_packages=()

need_command() {
  command -v "$1" >/dev/null 2>&1 || needed_packages+=("$2")
}

need_file() {
  compgen -G "$1" >/dev/null || needed_packages+=("$2")
}

# Installs the packages noted so far (nothing when none is missing) as root, or through
# sudo, with fresh package lists; a failed install stops the calling script.
install_needed() {
  local caller=$1
  [ ${#needed_packages[@]} -gt 0 ] || return 0
  echo "$caller: installing ${needed_packages[*]}" >&2
  local sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    "${needed_packages[@]}" >/dev/null
  needed_packages=()
}
