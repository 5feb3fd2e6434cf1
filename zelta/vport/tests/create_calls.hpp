// The WMI calls of a virtual-port create, by function and target, for the loops that fail each in
// turn.
#pragma once

namespace vporttest {

// Names one WMI call by its function and the object it is aimed at, the same two strings that open
// a fault rule, so a loop can pass an entry straight to the simulator and make that one call fail.
struct WmiCallSite {
    const char* function;
    const char* target;
};

// The remove is listed too because a create whose later step fails takes the new port out again,
// so that undo can be made to fail as well.
inline constexpr WmiCallSite kCreateCalls[] = {{"ConnectServer", "root\\wmi"},
                                               {"CreateInstanceEnum", "MSFC_FibrePortNPIVAttributes"},
                                               {"Next", "MSFC_FibrePortNPIVAttributes"},
                                               {"CreateInstanceEnum", "VN_FibrePortNPIVAttributes"},
                                               {"Next", "VN_FibrePortNPIVAttributes"},
                                               {"CreateInstanceEnum", "MSFC_FibrePortNPIVMethods"},
                                               {"Next", "MSFC_FibrePortNPIVMethods"},
                                               {"GetObject", "MSFC_FibrePortNPIVMethods"},
                                               {"SpawnInstance", ""},
                                               {"Put", ""},
                                               {"ExecMethod", "CreateVirtualPort"},
                                               {"ExecMethod", "RemoveVirtualPort"}};

}  // namespace vporttest
