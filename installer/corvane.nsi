; The Windows installer: a per-user install, without administrator rights,
; of corvane.exe and the controller web app into
; %LOCALAPPDATA%\Programs\Corvane, with a Start Menu entry, an entry in the
; installed-apps list and an uninstaller.
;
; Built by scripts/build-installer.sh, which defines:
;   VERSION      the receiver's version ("0.2.46")
;   PROGRAM_DIR  the folder holding the corvane.exe to ship (stripped)
;   SOURCE_DIR   the source tree, holding controller/
;   OUT_FILE     the installer to write
; and may define COMPRESSOR (default lzma, the smallest; zlib is a few
; times faster to build).
;
; Installing over a running copy: the receiver of this folder is stopped
; first (`corvane.exe --before-uninstall` of the installed program ends it
; and waits), the files are replaced, and it is started again in the tray
; (`--background`) if it was running. A program file that still cannot be
; replaced fails the install (status 2 when silent) instead of leaving the
; old program in place under a new version number.
;
; The quiet uninstall command runs the uninstaller in place (`_?=`), so
; that whoever runs it waits until the program is gone; NSIS's own hand-
; over to a copy in the temporary folder would return at once. Its own file
; and the emptied folder, which a running program cannot remove, go a
; moment later by a copy of it that waits for it to end (/CLEANUP).
;
; The program does the work that needs it: after the files are in, the
; installer runs `corvane.exe --after-install` (with `--start-at-sign-in`
; when that was chosen); before the files go, the uninstaller runs
; `corvane.exe --before-uninstall`. The elevated step runs
; `corvane.exe --allow-firewall [--public] [--install-service]` (the
; firewall rules and, when chosen, the system helper service) with one
; elevation prompt, and the uninstaller `--remove-firewall` and
; `--remove-service` likewise for what was set up.
;
; Silent installs (/S) take switches for the options:
;   /STARTATSIGNIN    start Corvane at sign-in
;   /FIREWALL         allow phones on this network to connect
;   /PUBLICFIREWALL   the same, on networks marked Public too
;   /INPUTHELPER      install the system helper (administrator windows,
;                     UAC prompts, the sign-in screen)
; and the silent uninstall (uninstall.exe /S) /REMOVEDATA, which removes the
; data folder (%LOCALAPPDATA%\Corvane: paired phones, the app list) as well.

; A 64-bit installer for the 64-bit program (it also runs where no 32-bit
; layer is installed).
Target amd64-unicode
ManifestDPIAware true
!ifndef COMPRESSOR
  !define COMPRESSOR "lzma"
!endif
SetCompressor /SOLID ${COMPRESSOR}

!ifndef VERSION | PROGRAM_DIR | SOURCE_DIR | OUT_FILE
  !error "scripts/build-installer.sh defines VERSION, PROGRAM_DIR, SOURCE_DIR and OUT_FILE"
!endif

!define APP "Corvane"
!define EXE "corvane.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
; What the installer itself remembers for the uninstaller.
!define APP_KEY "Software\${APP}\Installer"
; The running receiver's record in the data folder (its process id).
!define PID_FILE "$LOCALAPPDATA\${APP}\receiver.pid"
!define BACKGROUND_ARG "--background"

Var WasRunning

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

Name "${APP}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel user
BrandingText "${APP} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${APP} installer"
VIAddVersionKey "LegalCopyright" "${APP}"

; The program's own icon for the installer, the uninstaller and (through
; the program file) the shortcut and the installed-apps entry.
!define MUI_ICON "${SOURCE_DIR}/receiver/platform/win32/resources/corvane.ico"
!define MUI_UNICON "${SOURCE_DIR}/receiver/platform/win32/resources/corvane.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; Ticked: the program starts (and shows its window) when Finish is pressed.
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Run ${APP}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Stops the receiver of this install folder if one runs, and remembers it
; in $WasRunning: the installed program's --before-uninstall ends it (and
; waits for it) and removes the pid file, which stays only when no receiver
; of this folder ran.
Function StopRunningReceiver
  StrCpy $WasRunning 0
  IfFileExists "$INSTDIR\${EXE}" 0 done
  IfFileExists "${PID_FILE}" 0 done
  DetailPrint "Stopping the running ${APP}"
  SetOutPath "$TEMP"
  ExecWait '"$INSTDIR\${EXE}" --before-uninstall' $1
  DetailPrint "${EXE} --before-uninstall ended with status $1"
  IfFileExists "${PID_FILE}" done 0
  StrCpy $WasRunning 1
  done:
FunctionEnd

; Waits until the program file can be written; the user may retry (a
; program still holds it) or cancel, a silent install fails.
Function EnsureProgramWritable
  retry:
  IfFileExists "$INSTDIR\${EXE}" 0 writable
  ClearErrors
  FileOpen $0 "$INSTDIR\${EXE}" a
  IfErrors busy
  FileClose $0
  Goto writable
  busy:
  DetailPrint "$INSTDIR\${EXE} is in use and cannot be replaced"
  IfSilent fail
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
    "${APP} is still running and cannot be replaced.$\r$\n$\r$\nQuit ${APP} from its tray icon, then choose Retry." \
    IDRETRY retry
  fail:
  SetErrorLevel 2
  Abort "${APP} could not be replaced: it is still running."
  writable:
FunctionEnd

Section "${APP}" SecProgram
  SectionIn RO
  SetShellVarContext current
  Call StopRunningReceiver
  Call EnsureProgramWritable
  SetOutPath "$INSTDIR"
  File "${PROGRAM_DIR}/${EXE}"
  ; The web app as this version ships it, nothing left of an earlier one.
  RMDir /r "$INSTDIR\controller"
  SetOutPath "$INSTDIR\controller"
  File /r "${SOURCE_DIR}/controller/*"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" \
    '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Chosen here, carried out by the program in the last section.
Section /o "Start at sign-in" SecSignIn
SectionEnd

Section /o "Allow phones on this network to connect" SecFirewall
SectionEnd

Section /o "Also on public networks" SecFirewallPublic
SectionEnd

Section /o "Let ${APP} control administrator windows and the sign-in screen" SecHelper
SectionEnd

; The one elevated step: the firewall rules and the system helper, as
; chosen, under a single administrator prompt.
Section "-Elevated"
  StrCpy $0 ""
  ${If} ${SectionIsSelected} ${SecFirewall}
  ${OrIf} ${SectionIsSelected} ${SecFirewallPublic}
    StrCpy $0 "--allow-firewall"
    ${If} ${SectionIsSelected} ${SecFirewallPublic}
      StrCpy $0 "$0 --public"
    ${EndIf}
  ${EndIf}
  ${If} ${SectionIsSelected} ${SecHelper}
    StrCpy $0 "$0 --install-service"
  ${EndIf}
  ${If} $0 != ""
    DetailPrint "Setting up what needs administrator rights (asks for them once)"
    ClearErrors
    ExecShellWait "runas" "$INSTDIR\${EXE}" "$0" SW_HIDE
    ${If} ${Errors}
      DetailPrint "The firewall rules and the system helper were not set up"
    ${Else}
      ${If} ${SectionIsSelected} ${SecFirewall}
      ${OrIf} ${SectionIsSelected} ${SecFirewallPublic}
        WriteRegDWORD HKCU "${APP_KEY}" "FirewallRules" 1
      ${EndIf}
      ${If} ${SectionIsSelected} ${SecHelper}
        WriteRegDWORD HKCU "${APP_KEY}" "InputHelper" 1
      ${EndIf}
    ${EndIf}
  ${EndIf}
SectionEnd

Section "-AfterInstall"
  StrCpy $0 '"$INSTDIR\${EXE}" --after-install'
  ${If} ${SectionIsSelected} ${SecSignIn}
    StrCpy $0 "$0 --start-at-sign-in"
  ${EndIf}
  ExecWait $0 $1
  DetailPrint "${EXE} --after-install ended with status $1"
  ; The receiver that was stopped runs again, in the tray as it was.
  ${If} $WasRunning == 1
    DetailPrint "Starting ${APP} again"
    Exec '"$INSTDIR\${EXE}" ${BACKGROUND_ARG}'
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "The receiver and the phone's web app."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSignIn} "Start ${APP} when you sign in to Windows."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecFirewall} \
    "Let phones on your local network reach ${APP} through Windows Firewall (asks for administrator rights once)."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecFirewallPublic} \
    "Allow them on networks marked Public too (cafes, hotels): only if you trust this network."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecHelper} \
    "Installs a small system service so that the phone also works in administrator windows, UAC prompts and the sign-in screen (asks for administrator rights once)."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; A window offers the usual choices ticked; a silent install only what its
; switches ask for.
Function .onInit
  SetShellVarContext current
  ${IfNot} ${Silent}
    !insertmacro SelectSection ${SecSignIn}
    !insertmacro SelectSection ${SecFirewall}
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/STARTATSIGNIN" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecSignIn}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/FIREWALL" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecFirewall}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/PUBLICFIREWALL" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecFirewall}
    !insertmacro SelectSection ${SecFirewallPublic}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/INPUTHELPER" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecHelper}
  ${EndIf}
FunctionEnd

Section "un.${APP}" UnSecProgram
  SectionIn RO
  SetShellVarContext current
  ; The programs run from here work elsewhere, so that no process keeps the
  ; install folder as its current folder when it is removed.
  SetOutPath "$TEMP"
  ; The program stops a running receiver and removes what it registered.
  ExecWait '"$INSTDIR\${EXE}" --before-uninstall' $1
  DetailPrint "${EXE} --before-uninstall ended with status $1"

  ; The firewall rules and the system helper go under one prompt.
  StrCpy $1 ""
  ReadRegDWORD $0 HKCU "${APP_KEY}" "FirewallRules"
  ${If} $0 == 1
    StrCpy $1 "--remove-firewall"
  ${EndIf}
  ReadRegDWORD $0 HKCU "${APP_KEY}" "InputHelper"
  ${If} $0 == 1
    StrCpy $1 "$1 --remove-service"
  ${EndIf}
  ${If} $1 != ""
    DetailPrint "Removing the firewall rules and the system helper (asks for administrator rights)"
    ClearErrors
    ExecShellWait "runas" "$INSTDIR\${EXE}" "$1" SW_HIDE
  ${EndIf}

  ; Only what the installer put there: the folder itself goes when empty.
  Delete /REBOOTOK "$INSTDIR\${EXE}"
  RMDir /r "$INSTDIR\controller"
  ; What an applied update moved aside and the next start did not yet remove,
  ; and an update staged beside the program.
  RMDir /r "$INSTDIR\.update-old"
  RMDir /r "$INSTDIR\.update-new"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  ; Run in place (the quiet command): this file is in use; a copy removes
  ; it and the folder once this process has ended.
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    CopyFiles /SILENT "$EXEPATH" "$TEMP\${APP}-uninstall-cleanup.exe"
    Exec '"$TEMP\${APP}-uninstall-cleanup.exe" /CLEANUP _?=$INSTDIR'
  ${EndIf}
  Delete "$SMPROGRAMS\${APP}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${APP_KEY}"
  DeleteRegKey /ifempty HKCU "Software\${APP}"
SectionEnd

Section /o "un.Remove my data (paired phones, app list)" UnSecData
  SetShellVarContext current
  RMDir /r "$LOCALAPPDATA\${APP}"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecProgram} "The receiver, its Start Menu entry and its settings in Windows."
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecData} \
    "Also delete $LOCALAPPDATA\${APP}: the paired phones and the app list. Kept unless ticked."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

Function un.onInit
  SetShellVarContext current
  ${GetParameters} $R0
  ; The cleanup copy: waits (up to 10 s) until the uninstaller that started
  ; it has ended and its file can go, then removes the emptied folder.
  ClearErrors
  ${GetOptions} $R0 "/CLEANUP" $R1
  ${IfNot} ${Errors}
    StrCpy $R2 0
    ${Do}
      Delete "$INSTDIR\${UNINSTALLER}"
      ${IfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
        ${ExitDo}
      ${EndIf}
      Sleep 100
      IntOp $R2 $R2 + 1
    ${LoopUntil} $R2 >= 100
    RMDir "$INSTDIR"
    Delete /REBOOTOK "$EXEPATH"
    SetErrorLevel 0
    Quit
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/REMOVEDATA" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnSecData}
  ${EndIf}
FunctionEnd
