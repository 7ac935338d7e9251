# Shared settings of the project's scripts; sourced, not run.
export VUR2_CACHE=${VUR2_CACHE:-$HOME/.cache/vur2}
export WINEPREFIX=${VUR2_WINEPREFIX:-$VUR2_CACHE/wine}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The programs are 32-bit: Wine's 32-bit loader runs them in the 64-bit prefix,
# as 64-bit Windows runs 32-bit programs. wine64 runs the prefix's own tools.
export VUR2_WINE=/usr/lib/wine/wine
# wine and wine64 live outside PATH on Debian.
case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="$PATH:/usr/lib/wine" ;; esac
