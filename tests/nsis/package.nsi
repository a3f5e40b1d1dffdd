; The package that download mode fetches and runs as its silent child installer:
;   package.exe --silent=1  --source=downloader  --install_path="FOLDER" --updater_hwnd=N
; NsInit with the window handle N, then the progress 40 and 100 sent to that window, then the end with 0.
; What it sees goes to C:\zvx-package.txt.
;   makensis -INPUTCHARSET UTF8 -DPLUGINS=<folder of zvxsetup.dll> -DOUT=<exe>
!include "zvx.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"
Name "zvx package"

Section
  ; A command line without the two values ends with 2.
  SetErrorLevel 2
  !insertmacro OpenRecord "C:\zvx-package.txt"
  ${GetParameters} $R0
  !insertmacro Note "parameters=$R0"
  ClearErrors
  ${WordFind} $R0 "--updater_hwnd=" "E+1}" $R1
  IfErrors done
  ${WordFind} $R1 " " "+1" $R1
  ${WordFind} $R1 '"' "+1" $R1
  ; The folder is quoted: --install_path="FOLDER" (or "--install_path=FOLDER" as a shell passes it).
  ${WordFind} $R0 "--install_path=" "E+1}" $R2
  IfErrors done
  StrCpy $R3 $R2 1
  StrCmp $R3 '"' 0 +2
    StrCpy $R2 $R2 "" 1
  ${WordFind} $R2 '"' "+1" $R2
  !insertmacro Note "install_path=$R2"
  !insertmacro Note "updater_hwnd=$R1"

  zvxsetup::NsInit "chan" "2.0.0" 200 "Game Launcher" 1 "" "" "" "" $R1
  !insertmacro Record NsInit
  zvxsetup::NsSetProgressValue 40
  !insertmacro Record NsSetProgressValue
  Sleep 600
  zvxsetup::NsSetProgressValue 100
  !insertmacro Record NsSetProgressValue
  zvxsetup::NsStopLauncher
  !insertmacro Record NsStopLauncher
  SetErrorLevel 0
done:
  FileClose $record
SectionEnd
