# Shared settings of the project's scripts; sourced, not run.
export VUR2_CACHE=${VUR2_CACHE:-$HOME/.cache/vur2}
export WINEPREFIX=${VUR2_WINEPREFIX:-$VUR2_CACHE/wine}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# wine64 lives outside PATH on Debian.
case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="$PATH:/usr/lib/wine" ;; esac
