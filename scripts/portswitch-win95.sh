#!/bin/sh
# Prepares a Windows 95 sandbox for the port switcher: a machine with LPT1 on the system's
# port driver, the system's LPT.VXD, and the files the package installer leaves for portrest.
#   HXT_ROOT=/path/to/sandbox scripts/portswitch-win95.sh [folder of the built programs]
set -eu
bin=${1:-${HXT_BIN:-build/bin}}
: "${HXT_ROOT:?set HXT_ROOT to the sandbox folder}"
export HXT_ROOT
m="$bin/hxtmachine"
sys="$HXT_ROOT/c/WINDOWS/SYSTEM"
mkdir -p "$sys" "$HXT_ROOT/c/WINDOWS/INF" "$HXT_ROOT/c/WINDOWS/QEPORT/DISK"

"$m" windows 95
"$m" set 'HKLM\SOFTWARE\Microsoft\Windows' Version 'Windows 95'

# LPT1: its live node, its device node and its class key.
"$m" set 'HKDD\Config Manager\Enum\C29A3C70' HardWareKey 'BIOS\*PNP0400\0D'
node='HKLM\Enum\BIOS\*PNP0400\0D'
"$m" set "$node" PORTNAME LPT1
"$m" set "$node" Driver 'Ports\0000'
"$m" set "$node" DeviceDesc 'Printer Port'
"$m" set "$node" FriendlyName 'Printer Port (LPT1)'
"$m" set "$node" Mfg '(Standard port types)'
"$m" set "$node" HardwareID '*PNP0400'
"$m" set "$node\\LogConfig" Boot '0378-037A'
ports='HKLM\System\CurrentControlSet\Services\Class\Ports'
"$m" set "$ports\\0000" PortDriver lpt.vxd
"$m" set "$ports\\0000" DriverDesc 'Printer Port'
"$m" set "$ports\\0000" InfPath MSPORTS.INF
"$m" set "$ports\\0000" DriverDate ' 5-11-1995'
"$m" set "$ports\\0000" InfSection LptPort

# The system's driver, and the package's files in the system folder.
"$m" versioned 'C:\WINDOWS\SYSTEM\LPT.VXD' 4.0.0.950 'LPT.VXD of the system'
"$m" versioned 'C:\WINDOWS\SYSTEM\qelpt.upd' 4.0.0.955 'LPT.VXD of the package'
printf 'kxlpt.vxd, the maker'"'"'s port driver' > "$sys/qelpt.bpt"
printf '[Version]\r\nSignature="$CHICAGO$"\r\nClass=Ports\r\n\r\n[SourceDisksNames]\r\n1="QEL Port Disk",,0\r\n\r\n[MORVA]\r\n%%*PNP0400.DeviceDesc%%=QelLptPort,*PNP0400\r\n\r\n[Strings]\r\nHDKEY="*PNP0400"\r\n*PNP0400.DeviceDesc="QEL Printer Port"\r\n' > "$sys/QELPTI.BPT"
printf '[InstFlowControl]\r\nTitle=QEL Printer Setup\r\n[SetFlowControl]\r\nTitle=QEL Printer Settings\r\n' \
  > "$HXT_ROOT/c/WINDOWS/QEPORT/DISK/SETUP.INI"
if [ -x "$bin/portrest" ]; then cp "$bin/portrest" "$sys/PORTREST.EXE"; fi
