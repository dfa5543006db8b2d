#pragma once
// The readers of a unit's description file "VorlixDevice.xml" and the factory
// that creates them, as the device kinds hold them.

namespace dvx {

class VorlixDeviceFileIntf_t;
class VorlixDeviceFileFactory_t;

// The program's list of capability finders, which turns a unit's protocol
// list into its data types.
class CapabilitiesFinderList_t;

}  // namespace dvx
