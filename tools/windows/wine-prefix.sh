# Sourced by the scripts that run Windows programs under Wine: makes a Wine
# prefix of its own in a new temporary folder, named by $wine_home, and
# removes both when the script exits.
#
# The prefix's server is kept running until then, and the prefix's own
# processes (services, the desktop) are started here with no output
# attached. Otherwise the first Windows program run would start them,
# they would inherit its standard output and error, and whoever reads
# those pipes (CTest, a command substitution) would wait until the server
# next goes idle: seconds for each program run one at a time, and the
# whole test run for the first of many run side by side.
wine_home=$(mktemp -d)
export WINEPREFIX="$wine_home/prefix" WINEDEBUG=-all HOME="$wine_home"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$wine_home"' EXIT
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
# A new prefix takes a while on a slow machine, but not without end.
if ! timeout 300 wineboot -i </dev/null >/dev/null 2>&1; then
  echo "$0: the Wine prefix was not ready within 5 minutes" >&2
  exit 1
fi
