# Sourced by the scripts that run Windows programs under Wine: a private prefix
# inside the build tree, a Japanese locale (code page 932) and no Mono/Gecko
# prompts.
MIRELUNE_ROOT="${MIRELUNE_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export WINEPREFIX="${MIRELUNE_WINEPREFIX:-$MIRELUNE_ROOT/build/wineprefix}"
export WINEDEBUG="${MIRELUNE_WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
export LANG=ja_JP.UTF-8
export LC_ALL=ja_JP.UTF-8

# Creates the prefix once. Under Xvfb without a window manager, unmanaged
# windows avoid a 2-second stall for every hidden window.
mirelune_wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    wineserver -w
  fi
}
