#!/usr/bin/env bash
# Writes the seeds of the fuzz targets into fuzz/corpus/<target>/: small,
# realistic files of each format, made here with printf, the standard FAT
# tools and the sample flight plans, never by the code the targets test.
# Inputs a long run found and a fix settled stay beside them (named
# "regression-*"); this script leaves those alone.
#
#   bash fuzz/corpus/make-seeds.sh
set -euo pipefail
corpus=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$corpus/../.." && pwd)
export LC_ALL=C.UTF-8

# Little-endian numbers as printf escapes.
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
bytes() { printf "$@"; }
seed() { mkdir -p "$corpus/$1"; cat >"$corpus/$1/$2"; }

# ------------------------------------------------------------------ registry
seed win_registry settings.txt <<'HIVE'
; Vorlix registry hive HKEY_CURRENT_USER

[Software\Vorlix\Skyferry\Settings]
"ShowDebug"=binary:01
"UserUtcOffset"=binary:00,00,00,00,00,00,f0,3f
"WindowRect"=binary:0a,00,00,00,14,00,00,00,20,03,00,00,58,02,00,00
"LastDevice"=sz:"Card Programmer %{25} é"
"Port"=dword:0000000a
"Other"=hex(7):41,00,00,00,00,00

[Software\Vorlix\Skyferry\Settings\Columns]
"Width0"=binary:64,00,00,00
"Order"=hex(11):01,02,03,04,05,06,07,08

[Software\Vorlix\Skyferry\Settings\Device Settings]
"SerialPorts"=sz:"COM1 COM2"
HIVE
printf '"RootValue"=sz:"at the root"\r\n# a comment\r\n[Software]\r\n[Software\\Vorlix]\r\n"Empty"=binary:\r\n"Quoted %%{22}"=sz:"line%%{a}break"\r\n[SOFTWARE\\vorlix\\Skyferry]\r\n"Dup"=dword:00000001\r\n"DUP"=dword:00000002\r\n' |
  seed win_registry case-and-crlf.txt
# The form with an end line: whole, cut short at a line break, and edited by
# hand (a byte-order mark, indentation, a short dword, a line that cannot be
# read, a value added below the end line).
whole='; Vorlix registry hive HKEY_CURRENT_USER, whole only with its last line "; end of hive"\n\n[Software\\Vorlix\\Skyferry\\Settings]\n"ShowDebug"=binary:01\n"Port"=dword:0000000A\n'
printf "$whole"'\n; end of hive\n' | seed win_registry end-line.txt
printf "$whole" | seed win_registry cut-at-a-line-break.txt
printf '\xef\xbb\xbf; Vorlix registry hive HKEY_CURRENT_USER, whole only with its last line "; end of hive"\n[Software\\Vorlix\\Skyferry\\Settings]\n  "Port"=dword:7\n\t"UsbDataCardProgrammers"=sz:"f1e7:0001"  \n"Broken"=binary:0\n; end of hive\n"Added"=sz:"below the end"\n' |
  seed win_registry hand-edited.txt

# ------------------------------------------------------------------ bitmaps
bmp8() {  # a 2 x 2 bitmap of 8 bits with a two-colour table, magenta first
  bytes "BM$(le32 70)\x00\x00\x00\x00$(le32 62)"
  bytes "$(le32 40)$(le32 2)$(le32 2)$(le16 1)$(le16 8)$(le32 0)$(le32 8)$(le32 2835)$(le32 2835)$(le32 2)$(le32 0)"
  bytes '\xc8\x01\xe6\x00\x10\x20\x30\x00'
  bytes '\x00\x01\x00\x00\x01\x00\x00\x00'
}
bmp24() {  # a 3 x 2 bitmap of 24 bits, one magenta pixel
  bytes "BM$(le32 78)\x00\x00\x00\x00$(le32 54)"
  bytes "$(le32 40)$(le32 3)$(le32 2)$(le16 1)$(le16 24)$(le32 0)$(le32 24)$(le32 2835)$(le32 2835)$(le32 0)$(le32 0)"
  bytes '\xff\x00\xff\x10\x20\x30\x40\x50\x60\x00\x00\x00'
  bytes '\x00\x00\xff\x00\xff\x00\xff\x00\x00\x00\x00\x00'
}
bmp8 | seed win_bitmap palette8.bmp
bmp24 | seed win_bitmap rgb24.bmp
bmp8 | seed gdi_images palette8.bmp
bmp24 | seed gdi_images rgb24.bmp
printf 'P6\n2 2\n255\n\xff\x00\xff\x10\x20\x30\x00\x00\x00\xfe\xfe\xfe' | seed gdi_images pixels.ppm
printf '/* XPM */\nstatic char *k[] = {\n"3 2 2 1",\n"  c #FF00FF",\n". c #102030",\n" . ",\n"...",\n};\n' |
  seed gdi_images key.xpm
{ bytes "$(le32 70)"; bmp8; bytes '\x07\x00\x00\x00'; } | seed gdi_images stream-record.bin

# ------------------------------------------------------------------ records
# First byte: framing (bit 0: old-style) and code page (bits 1-2).
record() {  # type, body (printf escapes): length, type, body
  local body; body=$(printf "$2" | od -An -v -tx1 | tr -s ' \n' ' ')
  local count; count=$(printf "$2" | wc -c)
  bytes "$(le32 "$count")\\x$(printf %02x "$1")$2"
}
oldrecord() { local count; count=$(printf "$2" | wc -c); bytes "\\x$(printf %02x "$1")$(le16 "$count")$2"; }
{ bytes '\x00'
  record 1 "\x01\x01$(le16 65535)$(le16 7)Caf\xe9\x00$(le32 4294967295)$(le32 12)Lake Tour\x00"
  record 2 "$(le32 2)$(le32 0)$(le32 0)\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xf0\x3f"
  record 9 ""
} | seed bin_records framed-1252.bin
{ bytes '\x03'
  oldrecord 4 "\x02\x00$(le16 300)Z\xc3\xbcrich\x00$(le32 42)\x00"
  oldrecord 5 "$(le16 1)\xff\xfe\x00"
} | seed bin_records old-utf8.bin

# ------------------------------------------------------------------ device descriptions
v1=http://www.vorlix.com/xmlschemas/VorlixDevice/v1
v2=http://www.vorlix.com/xmlschemas/VorlixDevice/v2
ext=http://www.vorlix.com/xmlschemas/VorlixDeviceExtensions/v1
app=http://www.vorlix.com/xmlschemas/RoamlyAppPathExtension/v1
seed dvx_description v2-mass-storage.xml <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Device xmlns="$v2">
  <Model>
    <PartNumber>006-B0123-00</PartNumber>
    <SoftwareVersion>320</SoftwareVersion>
    <Description>Roamer 300</Description>
    <Extensions><AppPathExtension xmlns="$app"><Path>/Vorlix/App/Nav%20App.exe</Path></AppPathExtension></Extensions>
  </Model>
  <Id>3405691582</Id>
  <MassStorageMode>
    <DataType>
      <Name>GPSData</Name>
      <File>
        <Specification><Identifier>GPX</Identifier></Specification>
        <Location><Path>/Vorlix/GPX/</Path><BaseName>Current</BaseName><FileExtension>gpx</FileExtension></Location>
        <TransferDirection>InputOutput</TransferDirection>
      </File>
    </DataType>
    <DataType>
      <Name>SupplementalMaps</Name>
      <File>
        <Specification><Identifier>IMG-Format2</Identifier></Specification>
        <Location><Path>Vorlix</Path><FileExtension>img</FileExtension></Location>
        <TransferDirection>InputToUnit</TransferDirection>
      </File>
    </DataType>
    <DataType><Name>AudibleBooks</Name><File><Specification/><Location><FileExtension>aa</FileExtension></Location><TransferDirection>OutputFromUnit</TransferDirection></File></DataType>
    <UpdateFile><PartNumber>006-B0123-00</PartNumber><Version><Major>3</Major><Minor>20</Minor></Version><Description>System software</Description><Path>Vorlix/RemoteSW</Path><FileName>update.rgn</FileName></UpdateFile>
    <Extensions><DeviceExtension xmlns="$ext"><Ifix>2</Ifix></DeviceExtension></Extensions>
  </MassStorageMode>
</Device>
XML
seed dvx_description v1-display-name.xml <<XML
<?xml version="1.0" encoding="ISO-8859-1"?>
<Device xmlns="$v1">
  <Model><PartNumber>006-B0999-00</PartNumber><SoftwareVersion>250</SoftwareVersion><Description>Roamer 100</Description></Model>
  <Id>42</Id>
  <DisplayName>My unit</DisplayName>
  <MassStorageMode>
    <DataType><Name>CustomPOI</Name><File><Specification><Identifier>GPI</Identifier></Specification><Location><Path>/Vorlix/POI</Path><FileExtension>gpi</FileExtension></Location><TransferDirection>InputToUnit</TransferDirection></File></DataType>
    <DataType><Name>CustomPOI</Name><File><Specification/><Location><Path>C:/POI</Path><BaseName>poi</BaseName><FileExtension>gpi</FileExtension></Location><TransferDirection>InputOutput</TransferDirection></File></DataType>
    <UpdateFile><PartNumber>006-B0999-00</PartNumber><Version><Major>700</Major><Minor>0</Minor></Version></UpdateFile>
    <UpdateFile><PartNumber>006-B0999-00</PartNumber><Version><Major>2</Major><Minor>50</Minor></Version><Path>/</Path></UpdateFile>
  </MassStorageMode>
</Device>
XML
seed dvx_description v2-vorlix-mode.xml <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Device xmlns="$v2">
  <Model><PartNumber>006-B0555-00</PartNumber><SoftwareVersion>100</SoftwareVersion><Description>Roamer Marine</Description>
    <Extensions><AppPathExtension xmlns="$app"/></Extensions></Model>
  <Id>0</Id>
  <VorlixMode>
    <Protocols><Link Id="1"/><Application Id="10"><DataType>100</DataType></Application><Transport Id="2"/></Protocols>
    <MemoryRegion><Id>3</Id><Version><Major>1</Major><Minor>0</Minor></Version><IsUserUpdateable>true</IsUserUpdateable></MemoryRegion>
  </VorlixMode>
  <Extensions><Dock xmlns="urn:example:dock" Slot="2"><Bay>north</Bay></Dock></Extensions>
</Device>
XML

# The same description in other encodings, one with a character the
# encoding cannot carry but as a reference: the rename writes them back.
sed 's/encoding="UTF-8"/encoding="US-ASCII"/; s|<Description>Roamer 300</Description>|<Description>Roamer \&#x4E2D; 300</Description>|' \
  "$corpus/dvx_description/v2-mass-storage.xml" >"$corpus/dvx_description/v2-us-ascii.xml"
sed 's/encoding="UTF-8"/encoding="UTF-16"/' "$corpus/dvx_description/v1-display-name.xml" |
  sed 's/encoding="ISO-8859-1"/encoding="UTF-16"/' | iconv -f UTF-8 -t UTF-16 >"$corpus/dvx_description/v1-utf16.xml"

# ------------------------------------------------------------------ flight plans
for plan in "$root"/samples/*.fpl; do
  cp "$plan" "$corpus/fpl_plan/$(basename "$plan")"
done
# Another tool's plan: prefixes declared on the root and used only inside
# the extensions' values, no default namespace, mixed text and comments.
seed fpl_plan foreign-prefixes.fpl <<'PLAN'
<?xml version="1.0" encoding="UTF-8"?>
<fp:flight-plan xmlns:fp="http://www.vorlix.com/xmlschemas/FlightPlan/v1"
    xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
    xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:q="urn:example:planner">
  <fp:waypoint-table>
    <fp:waypoint>
      <fp:identifier>EDDM</fp:identifier>
      <fp:type>AIRPORT</fp:type>
      <fp:country-code>ED</fp:country-code>
      <fp:lat>48.353783</fp:lat>
      <fp:lon>11.786086</fp:lon>
      <fp:comment>MUNICH</fp:comment>
      <fp:extensions>
        <q:rank xsi:type="xs:int">3</q:rank>
      </fp:extensions>
    </fp:waypoint>
  </fp:waypoint-table>
  <fp:route>
    <fp:route-name>LOCAL</fp:route-name>
    <fp:flight-plan-index>2</fp:flight-plan-index>
    <fp:route-point>
      <fp:waypoint-identifier>EDDM</fp:waypoint-identifier>
      <fp:waypoint-type>AIRPORT</fp:waypoint-type>
      <fp:waypoint-country-code>ED</fp:waypoint-country-code>
      <fp:extensions>
        <q:kind>q:Alpha</q:kind>
      </fp:extensions>
    </fp:route-point>
  </fp:route>
  <fp:extensions>
    <q:note>Call <q:freq>118.7</q:freq> first<!-- tower --><?planner keep?>.<plain/></q:note>
  </fp:extensions>
</fp:flight-plan>
PLAN

# A plan written without layout, its extensions with a prefix bound again
# inside, QNames in attribute values and content under xml:space="preserve":
# written as compact as it came, each extension with the declarations it
# uses.
seed fpl_plan compact-rebound.fpl <<'PLAN'
<?xml version="1.0" encoding="UTF-8"?>
<fp:flight-plan xmlns:fp="http://www.vorlix.com/xmlschemas/FlightPlan/v1" xmlns:a="urn:example:a" xmlns:b="urn:example:b" xmlns:c="urn:example:c" xmlns:d="urn:example:d"><fp:waypoint-table><fp:waypoint><fp:identifier>EDDM</fp:identifier><fp:type>AIRPORT</fp:type><fp:country-code>ED</fp:country-code><fp:lat>48.3537830</fp:lat><fp:lon>11.7860860</fp:lon><fp:comment> </fp:comment><fp:extensions><a:x b:k="c:v"><a:y xmlns:b="urn:example:other">b:in</a:y>b:out</a:x><a:p xml:space="preserve">
  <a:q>1</a:q>   <a:q>d:2</a:q>
</a:p></fp:extensions></fp:waypoint></fp:waypoint-table></fp:flight-plan>
PLAN

# ------------------------------------------------------------------ error log
seed err_log report.xml <<'XML'
<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<ErrorReport xmlns="http://www.vorlix.com/xmlschemas/ApplicationErrors/v1">
  <Error>
    <Exception>
      <SubId>0x2A</SubId>
      <SourceCodeLocation><SourceFileName>ERR_LOGFILE.CPP</SourceFileName><SourceFileLine>42</SourceFileLine></SourceCodeLocation>
      <ProgramAddress>140737488355328</ProgramAddress>
      <StackTrace><ReturnAddress>4096</ReturnAddress><ReturnAddress>18446744073709551615</ReturnAddress></StackTrace>
      <Extra>The card was pulled <b>early</b></Extra>
    </Exception>
    <Application>
      <Name>Skyferry</Name>
      <Build><Version><VersionMajor>1</VersionMajor><VersionMinor>0</VersionMinor><BuildMajor>0</BuildMajor><BuildMinor>0</BuildMinor></Version>
        <Type>Release</Type><Time>Dec 14 2024 10:39:00</Time><Builder>builder</Builder></Build>
      <LanguageID>1033</LanguageID>
      <PartNumber>006-A0987-00</PartNumber>
    </Application>
    <Computer><OperatingSystem>Debian GNU/Linux 12 (bookworm)</OperatingSystem><Processor>x64, Processor Level: 6, Processors:8</Processor><RamSize>16323412</RamSize></Computer>
    <Time>2024-12-14T10:39:00Z</Time>
    <UserEmail>pilot@example.com</UserEmail>
    <UserDescription>Writing the card</UserDescription>
  </Error>
</ErrorReport>
XML

# ------------------------------------------------------------------ devsim entries
seed devsim_entry nor-card.txt <<'ENTRY'
# Simulated card programmer (see devsim --help)
type = card-programmer
description = VORLIX HS Card Programmer
card = inserted
card.manufacturer = 0x01
card.device = 0x41
card.chips = 1
card.serial = 0x00c0ffee
chip.size-exponent = 22
chip.block-exponent = 16
chip.page-exponent = 0
chip.spare = 0
chip.erase-address-bytes = 0
chip.address-bytes = 4
trace = on
ENTRY
seed devsim_entry nand-faults.txt <<'ENTRY'
type = card-programmer
description = VORLIX Card Programmer
card = inserted
card.manufacturer = 0x20
card.device = 0x73
card.chips = 2
card.serial = 305419896
chip.size-exponent = 24
chip.block-exponent = 14
chip.page-exponent = 9
chip.spare = 16
chip.erase-address-bytes = 2
chip.address-bytes = 3
fault.refuse = 0x86 BULK-WRITE
fault.short-transfer = 11
fault.pull-card-after = 8192
fault.pull-card-after-erase = 0
fault.erases-before-pull = 2
fault.pull-card-after-changes = 3
fault.refuse-after-changes = 5
trace = off
ENTRY
printf 'type=card-programmer\ncard=none\n' | seed devsim_entry no-card.txt

# ------------------------------------------------------------------ card programmer answers
# mfr, dev, chips, flags, serial, short-transfer, pull-card-after, geometry, description
programmer() {
  bytes "\\x$1\\x$2\\x$3\\x$4$(le32 "$5")$(le16 "$6")$(le32 "$7")$8\\x$(printf %02x ${#9})$9"
  head -c 300 "$root/samples/seattle-portland.fpl"
}
programmer 01 41 01 01 12648430 0 0 '\x16\x10\x00\x00\x00\x04' 'VORLIX HS Card Programmer' | seed usb_programmer nor.bin
programmer 01 41 01 03 12648430 11 0 '\x16\x10\x00\x00\x00\x04' 'VORLIX Card Programmer' | seed usb_programmer short-transfer.bin
programmer 01 41 01 05 7 0 8192 '\x16\x10\x00\x00\x00\x04' 'VORLIX HS Card Programmer' | seed usb_programmer pulled.bin
programmer 01 41 01 21 7 0 0 '\x16\x10\x00\x00\x00\x04' 'VORLIX HS Card Programmer' | seed usb_programmer erase-refused.bin
programmer 20 73 01 01 1 0 0 '\x18\x0e\x09\x10\x02\x03' 'VORLIX HS Card Programmer' | seed usb_programmer nand.bin
programmer 00 00 00 00 0 0 0 '\x16\x10\x00\x00\x00\x04' '' | seed usb_programmer no-card.bin

# ------------------------------------------------------------------ Setup's install record
# The manifest Setup keeps in the install folder (its text is also the
# registry's record of the last run), laid out as Setup writes it: the
# version line, the package and the install folder, the folders and registry
# keys the install made, the hive it made and the one that registers it,
# then each file and udev rule as size, SHA-256 and path, tab-separated.
recorded() {  # kind, contents, path
  printf '%s\t%s\t%s\t%s\n' "$1" "$(printf '%s' "$2" | wc -c)" "$(printf '%s' "$2" | sha256sum | cut -d' ' -f1)" "$3"
}
home=/home/pilot
{ printf 'skyferry-manifest 1\npackage\t/media/pilot/SKYFERRY/bin/Skyferry.tar\ntarget\t%s\n' "$home/.local/share/Vorlix"
  for folder in .config .config/vorlix .config/vorlix/registry .local .local/share .local/share/Vorlix \
                .local/share/Vorlix/Skyferry .local/share/icons .local/share/applications; do
    printf 'folder\t%s\n' "$home/$folder"
  done
  printf 'key\tSoftware\nkey\tSoftware\\Vorlix\nkey\tSoftware\\Vorlix\\Skyferry\nkey\tSOFTWARE\\Vorlix\\Installed\n'
  printf 'hive\t%s\nregistry\t%s\n' "$home/.config/vorlix/registry/HKEY_CURRENT_USER.txt" \
    "$home/.config/vorlix/registry/HKEY_CURRENT_USER.txt"
  recorded file '#!/bin/sh' "$home/.local/share/Vorlix/Skyferry/skyferry"
  recorded file '<html></html>' "$home/.local/share/Vorlix/Skyferry/skyferry.html"
  recorded file 'PNG' "$home/.local/share/Vorlix/Skyferry/skyferry.png"
  recorded file 'PNG' "$home/.local/share/icons/vorlix-skyferry.png"
  recorded file '[Desktop Entry]' "$home/.local/share/applications/vorlix-skyferry.desktop"
} | seed setup_manifest user.txt
# For everyone, with the udev rules the driver step recorded after it; the
# machine's registry was there before.
{ printf 'skyferry-manifest 1\npackage\t/media/cdrom/bin/Skyferry.tar\ntarget\t/opt/Vorlix\n'
  printf 'folder\t/opt/Vorlix\nfolder\t/opt/Vorlix/Skyferry\nfolder\t/usr/local/share/pixmaps\n'
  printf 'key\tSoftware\\Vorlix\\Skyferry\nkey\tSOFTWARE\\Vorlix\\Installed\n'
  printf 'registry\t/etc/vorlix/registry/HKEY_LOCAL_MACHINE.txt\n'
  recorded file '#!/bin/sh' /opt/Vorlix/Skyferry/skyferry
  recorded file 'ELF' /opt/Vorlix/Skyferry/libOmbrel.so
  recorded file 'PNG' /usr/local/share/pixmaps/vorlix-skyferry.png
  recorded file '[Desktop Entry]' /usr/local/share/applications/vorlix-skyferry.desktop
  recorded rule 'SUBSYSTEM=="usb"' /etc/udev/rules.d/60-vorlix-vrlxusb.rules
  recorded rule 'SUBSYSTEM=="usb", ATTR{idProduct}=="0200"' /etc/udev/rules.d/60-vorlix-vrlx0200.rules
} | seed setup_manifest everyone.txt
# An older Setup's, which named no registry, into a folder of the user's
# choosing whose name is no UTF-8 (a Latin-1 byte), kept byte for byte.
{ printf 'skyferry-manifest 1\npackage\t/tmp/Skyferry.tar\ntarget\t/srv/Caf\xe9 Vorlix\n'
  printf 'folder\t/srv/Caf\xe9 Vorlix\nfolder\t/srv/Caf\xe9 Vorlix/Skyferry\n'
  recorded file '#!/bin/sh' "$(printf '/srv/Caf\xe9 Vorlix/Skyferry/skyferry')"
} | seed setup_manifest older-latin1.txt

# ------------------------------------------------------------------ FAT volumes
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1
# Fixed times, so that the images come out the same on every run.
export SOURCE_DATE_EPOCH=1700000000
head -c 5000 /dev/zero | tr '\0' 'A' >"$work/five.txt"
cp "$root/samples/lake-tour.fpl" "$work/Lake Tour with a long name.fpl"
printf 'x' >"$work/ONE.TXT"

fat12="$work/fat12.img"
mkfs.fat -C -F 12 -S 512 -s 1 -r 16 -f 2 -n CARD --invariant "$fat12" 64 >/dev/null
mmd -i "$fat12" ::/FPL ::/FPL/Deeper
mcopy -i "$fat12" "$work/five.txt" ::/FPL/FIVE.TXT
mcopy -i "$fat12" "$work/Lake Tour with a long name.fpl" "::/FPL/Lake Tour with a long name.fpl"
mcopy -i "$fat12" "$work/ONE.TXT" ::/FPL/Deeper/ONE.TXT
mcopy -i "$fat12" "$work/ONE.TXT" "::/Ünïcode näme.txt"
# The images are trimmed after their last used cluster, as card images are:
# what lies past the file's end reads as missing, and the fuzzer's changes
# fall on the boot sector, the tables and the directories.
trim() { head -c "$1" "$2" >"$corpus/fat_volume/$3"; }
fat12_used=$((24 * 512))
trim $fat12_used "$fat12" fat12.img

# FAT16 with one table.
fat16="$work/fat16.img"
mkfs.fat -C -F 16 -S 512 -s 1 -r 32 -f 1 -n CARD --invariant "$fat16" 2100 >/dev/null
mmd -i "$fat16" ::/fpl
mcopy -i "$fat16" "$work/five.txt" ::/fpl/FIVE.TXT
mcopy -i "$fat16" "$work/Lake Tour with a long name.fpl" "::/fpl/Lake Tour with a long name.fpl"
trim $((40 * 512)) "$fat16" fat16.img

# Damaged copies of the FAT12 volume, each with one fault put in by hand
# (geometry: 512-byte sectors, 1 reserved, 2 FATs of 1 sector, 16 root
# entries from sector 3, data from sector 4; cluster 2 is the first).
patch() { printf "$3" | dd of="$2" bs=1 seek="$1" conv=notrunc status=none; }
damaged() { cp "$fat12" "$work/$1"; }
fat12_set() {  # image, cluster, value: both FATs
  local image=$1 n=$2 v=$3 at=$(($2 * 3 / 2))
  for fat in 512 1024; do
    local old; old=$(od -An -tu2 -j $((fat + at)) -N2 "$image" | tr -d ' ')
    local new
    if ((n & 1)); then new=$(((old & 0x000F) | (v << 4))); else new=$(((old & 0xF000) | v)); fi
    patch $((fat + at)) "$image" "$(le16 $new)"
  done
}
# The first cluster of FPL's directory: the FAT12 root entry of "FPL".
fpl_cluster=$(od -An -tu2 -j $((3 * 512 + 32 + 26)) -N2 "$fat12" | tr -d ' ')
damaged loop.img; fat12_set "$work/loop.img" "$fpl_cluster" "$fpl_cluster"
trim $fat12_used "$work/loop.img" chain-loops.img
damaged beyond.img; fat12_set "$work/beyond.img" "$fpl_cluster" 4000
trim $fat12_used "$work/beyond.img" chain-leaves-volume.img
# Long-name slots of the root's second name swapped: out of order.
damaged slots.img
first=$(dd if="$fat12" bs=1 skip=$((3 * 512 + 64)) count=32 status=none | od -An -tx1 | tr -d ' \n' | sed 's/../\\x&/g')
second=$(dd if="$fat12" bs=1 skip=$((3 * 512 + 96)) count=32 status=none | od -An -tx1 | tr -d ' \n' | sed 's/../\\x&/g')
patch $((3 * 512 + 64)) "$work/slots.img" "$second"
patch $((3 * 512 + 96)) "$work/slots.img" "$first"
trim $fat12_used "$work/slots.img" long-name-slots-swapped.img
# A size far past the chain of the one-cluster file in the root.
damaged size.img
last=$((3 * 512 + 128))
while [ "$(dd if="$fat12" bs=1 skip=$((last + 11)) count=1 status=none | od -An -tu1 | tr -d ' ')" = 15 ]; do
  last=$((last + 32))
done
patch $((last + 28)) "$work/size.img" "$(le32 1000000)"
trim $fat12_used "$work/size.img" size-past-chain.img
echo "seeds written to $corpus"
