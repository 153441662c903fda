; The installer for Windows players, made by makensis (Debian's nsis) in tools/build-windows.sh:
;
;   makensis -DRESOURCES=<folder> -DSTAGE=<folder> -DOUTFILE=<setup.exe> clickerinos.nsi
;
; RESOURCES is the game build's windows/ folder (cmake/windows.cmake), with clickerinos.nsh: the
; version, who makes the game, and the program's icon, which the installer wears too. STAGE holds
; what the zip holds: clickerinos.exe, _internal\ with the images and the fresh save, LICENSE.txt
; and NOTICES.txt.
;
; Per user, with no administrator rights: into %LOCALAPPDATA%\Programs\Clickerinos, a Start-menu
; entry, and an entry under Settings > Apps that removes it. The game keeps its save in
; _internal\ beside the program, which the player may write there: installing over an older
; version replaces the program and its images and keeps the save; removing keeps the save unless
; the player ticks it in the uninstaller (or, silent, passes /REMOVESAVE). /S installs or
; removes without asking.

; 64-bit, as the game is: the installer runs where the game can.
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS all
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "${RESOURCES}\clickerinos.nsh"
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define UNINSTALLKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Clickerinos"
!define SAVE "_internal\internalorgans.json"

Name "Clickerinos"
Caption "Clickerinos ${VERSION} Setup"
UninstallCaption "Clickerinos ${VERSION} Uninstall"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Clickerinos"
InstallDirRegKey HKCU "${UNINSTALLKEY}" "InstallLocation"
BrandingText "Clickerinos ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey ProductName "Clickerinos"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey FileDescription "Clickerinos ${VERSION} installer"
VIAddVersionKey CompanyName "${DEVELOPER}"
VIAddVersionKey LegalCopyright "Copyright © ${YEAR} ${DEVELOPER}. License: GPL-3.0-or-later."

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

; The licence asks nothing of the player: read, then Next.
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Clickerinos is free software: you may pass it on and change it under this licence. NOTICES.txt, installed beside the game, tells what else it holds and where its source is."
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!define MUI_DIRECTORYPAGE_TEXT_TOP "Clickerinos keeps your progress in this folder too. Installing a newer version into the same folder keeps it."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION play
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_TEXT_TOP "Your progress stays, for a later install to go on from, unless you tick it here."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; A release signed for Windows (tools/release.sh --authenticode) signs the uninstaller as it is
; written into the installer: SIGN is the command, given the file's path.
!ifdef SIGN
  !uninstfinalize '${SIGN} "%1"'
!endif

; A running program cannot be replaced or removed: the player is asked to quit it first. Silent,
; the install or removal fails instead, and changes nothing.
!macro refuseifrunning
  IfFileExists "$INSTDIR\clickerinos.exe" 0 notthere
  again:
    ClearErrors
    FileOpen $0 "$INSTDIR\clickerinos.exe" a
    IfErrors 0 free
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "Clickerinos is running. Quit it (Escape, then Quit), then try again." \
        /SD IDCANCEL IDRETRY again
    Abort "Clickerinos is running."
  free:
    FileClose $0
  notthere:
!macroend

Function play
  SetOutPath "$INSTDIR"  ; the game finds _internal\ in the folder it runs in
  Exec '"$INSTDIR\clickerinos.exe"'
FunctionEnd

Section "Clickerinos" game
  SectionIn RO
  !insertmacro refuseifrunning
  SetOutPath "$INSTDIR"
  File "${STAGE}\clickerinos.exe"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\NOTICES.txt"
  SetOutPath "$INSTDIR\_internal"
  ; By name, not by a wildcard: the installer lists its files in the order given, which a
  ; folder's listing need not keep from one machine to the next.
  File "${STAGE}\_internal\button.png"
  File "${STAGE}\_internal\reset.png"
  ; The fresh save goes only where there is none: the player's own is never written over.
  SetOverwrite off
  File "${STAGE}\${SAVE}"
  SetOverwrite on
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The shortcut starts the game in its folder ($OUTDIR), where _internal\ is.
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\Clickerinos.lnk" "$INSTDIR\clickerinos.exe" "" \
      "$INSTDIR\clickerinos.exe" 0 SW_SHOWNORMAL "" \
      "A clicking game with a button that floats over the desktop"

  WriteRegStr HKCU "${UNINSTALLKEY}" "DisplayName" "Clickerinos"
  WriteRegStr HKCU "${UNINSTALLKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALLKEY}" "Publisher" "${DEVELOPER}"
  WriteRegStr HKCU "${UNINSTALLKEY}" "DisplayIcon" "$INSTDIR\clickerinos.exe,0"
  WriteRegStr HKCU "${UNINSTALLKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALLKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALLKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALLKEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALLKEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALLKEY}" "EstimatedSize" $0
SectionEnd

Section "un.Clickerinos" ungame
  SectionIn RO
  !insertmacro refuseifrunning
  Delete "$INSTDIR\clickerinos.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\NOTICES.txt"
  Delete "$INSTDIR\_internal\*.png"
  ; What a game ended in the middle of a save may have left beside it: never the progress, which
  ; the save itself holds whole.
  Delete "$INSTDIR\${SAVE}.*.tmp"
  Delete "$SMPROGRAMS\Clickerinos.lnk"
  ; The game's "Start at login", in the player's own Startup folder.
  Delete "$SMSTARTUP\Clickerinos.lnk"
  DeleteRegKey HKCU "${UNINSTALLKEY}"
  Delete "$INSTDIR\uninstall.exe"
  ; Left while the save is in them.
  RMDir "$INSTDIR\_internal"
  RMDir "$INSTDIR"
SectionEnd

Section /o "un.Your progress (the save)" unsave
  Delete "$INSTDIR\${SAVE}"
  RMDir "$INSTDIR\_internal"
  RMDir "$INSTDIR"
SectionEnd

Function un.onInit
  ; Silent, the save goes only when asked on the command line.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVESAVE" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${unsave} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${ungame} "The game, its images and its Start-menu entry."
  !insertmacro MUI_DESCRIPTION_TEXT ${unsave} "Your clicks, upgrades and the rest of your progress, kept in ${SAVE} in the game's folder."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
