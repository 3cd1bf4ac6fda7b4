# shellcheck shell=bash disable=SC2034  # start_xvfb sets variables for its caller
# The private X display of the benchmarks that open a window; source it, don't run it.
#
#   start_xvfb WORK   starts Xvfb (1280 x 800 x 24) on a display number it picks itself and returns
#                     once it accepts clients. Sets:
#                       xvfb_pid    the server's pid, for the script's own cleanup to stop
#                       display     its name, ":N"
#                       on_display  a command prefix (an array) that runs a program as an X11
#                                   client of it: DISPLAY set, WAYLAND_DISPLAY and SDL_VIDEODRIVER
#                                   unset, so SDL takes X11. It ends in `env`, which execs the
#                                   program: $! of "${on_display[@]}" PROG & is PROG's own pid.
#   stop_xvfb         ends that server, if one was started (for the script's cleanup trap)

start_xvfb() {
  local work=$1
  # -displayfd: Xvfb writes the display number once it accepts clients.
  exec 3> >(cat > "$work/display")
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset > /dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; return 1; }
  display=":$(head -n1 "$work/display")"
  on_display=(env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY="$display")
}

stop_xvfb() {
  if [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null; then wait "$xvfb_pid" 2>/dev/null || true; fi
  xvfb_pid=
}
