; The StripMixer installer for 64-bit Windows. Made by the build's windows_installer target:
;   makensis -DVERSION=2.5.0 -DSTAGE=<staged folder> -DLISTS=<folder of install.nsh,
;            uninstall.nsh and size.nsh> -DOUTFILE=<setup.exe> -DICON=<stripmixer.ico>
;            -DPICTURES=<folder of welcome.bmp and header.bmp> stripmixer.nsi
; Installs into Program Files with a Start-menu entry and an entry under Apps & features; the
; uninstaller removes every file it installed, its folder, the entries and StripMixer's settings.
; Both run without a word with /S; "/D=<folder>" (last on the command line) picks the folder.
; Neither goes on while StripMixer runs: its files could not be replaced or removed.

!macro REQUIRE NAME
  !ifndef ${NAME}
    !error "${NAME} must be defined (-D${NAME}=...)"
  !endif
!macroend
!insertmacro REQUIRE VERSION
!insertmacro REQUIRE STAGE
!insertmacro REQUIRE LISTS
!insertmacro REQUIRE OUTFILE
!insertmacro REQUIRE ICON
!insertmacro REQUIRE PICTURES
!include "${LISTS}/size.nsh"

Unicode true
; The 64-bit stub: the program is 64-bit, and a 32-bit installer needs a 32-bit Windows layer
; that a 64-bit-only Wine lacks.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define PRODUCT "StripMixer"
!define PUBLISHER "Halvorne"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\StripMixer"
!define UNINSTALLER "Uninstall StripMixer.exe"
; Held by every running StripMixer (src/ui/main/running_mark_win32.cpp).
!define RUNNING_MUTEX "Global\StripMixer.Running"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!include "MUI2.nsh"
!include "x64.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEFINISHPAGE_BITMAP "${PICTURES}\welcome.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${PICTURES}\welcome.bmp"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${PICTURES}\header.bmp"
!define MUI_HEADERIMAGE_UNBITMAP "${PICTURES}\header.bmp"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartAsTheUser

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Waits until no StripMixer runs, asking the user to close it; a silent run gives up at once.
; A mutex held by another user's StripMixer cannot be opened ("access denied") but is there.
!macro WAIT_UNTIL_CLOSED WHAT
  retry:
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0 ?e'
  Pop $1
  ${If} $0 P<> 0
  ${OrIf} $1 = 5
    ${If} $0 P<> 0
      System::Call 'kernel32::CloseHandle(p r0)'
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "${PRODUCT} is running. Close its window, then click Retry to ${WHAT} it." \
      /SD IDCANCEL IDRETRY retry
    ; Said in the exit code too, for a silent run.
    SetErrorLevel 2
    Abort
  ${EndIf}
!macroend

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${PRODUCT} needs a 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  !insertmacro WAIT_UNTIL_CLOSED "install"
FunctionEnd

Function un.onInit
  SetRegView 64
  !insertmacro WAIT_UNTIL_CLOSED "uninstall"
FunctionEnd

; The installer runs elevated; the program it offers to start must not, or its settings would go
; to the administrator. Explorer runs as the user who is logged on and starts it as theirs. Wine
; has no elevation and its Explorer only browses, so there it is started directly.
Function StartAsTheUser
  System::Call 'kernel32::GetModuleHandleW(w "ntdll.dll") p .r0'
  System::Call 'kernel32::GetProcAddress(p r0, m "wine_get_version") p .r1'
  ${If} $1 P<> 0
    Exec '"$INSTDIR\stripmixer.exe"'
  ${Else}
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\stripmixer.exe"'
  ${EndIf}
FunctionEnd

Section "${PRODUCT}"
  ; For every user of the machine: the program lies in Program Files.
  SetShellVarContext all
  !include "${LISTS}/install.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\stripmixer.exe" "" "$INSTDIR\stripmixer.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\stripmixer.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${INSTALLED_KIB}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  !include "${LISTS}/uninstall.nsh"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: a folder the user also keeps files in stays, with those files.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; The port and baud rate StripMixer remembers, for the user who uninstalls.
  SetShellVarContext current
  DeleteRegKey HKCU "Software\${PRODUCT}"
SectionEnd
