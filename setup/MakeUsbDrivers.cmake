# Writes the medium's USB_Drivers folder: the rules files that usb_udev_rules
# wrote and the checksum list SHA256SUMS ("<sha256>  <path>" per file, as
# sha256sum writes it). Run with -DSOURCE=<rules folder> -DDESTINATION=<folder>.
file(REMOVE_RECURSE ${DESTINATION})
file(GLOB_RECURSE rules RELATIVE ${SOURCE} ${SOURCE}/*.rules)
list(SORT rules)
set(sums "")
foreach(rule IN LISTS rules)
  get_filename_component(folder ${rule} DIRECTORY)
  file(COPY ${SOURCE}/${rule} DESTINATION ${DESTINATION}/${folder}
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(SHA256 ${SOURCE}/${rule} hash)
  string(APPEND sums "${hash}  ${rule}\n")
endforeach()
file(WRITE ${DESTINATION}/SHA256SUMS "${sums}")
