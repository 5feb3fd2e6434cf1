// Reads the device-management API does not offer, made through the adapter driver's classes: the
// XGMAC counters of a converged port, the FCoE parameters, one virtual port's traffic counters
// and the firmware's FCE trace as text. Each entry opens the driver-class connection when it is
// closed and closes what it opened at every exit.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "CoreLog.h"
#include "ServiceSeam.h"
#include "core/Devices.h"
#include "vport/NpivClasses.h"
#include "vport/VPortServices.h"
#include "vport/WmiClient.h"

namespace {

constexpr uint32_t kFailed = 1;
constexpr uint16_t kFceTraceCommand = 3;
constexpr uint32_t kTraceDataMax = 65536;
constexpr uint32_t kTraceDataBuffer = 65544;
constexpr uint32_t kTraceHeaderSize = 64;
constexpr uint32_t kTraceLineBytes = 32;
constexpr size_t kTraceTextLimit = 65536;
constexpr size_t kTraceLineRoom = 5;

const char16_t kNpivMethods[] = u"VN_FibrePortNPIVMethods";
const char16_t kInternalMethods[] = u"VantorFC_InternalMethods";
const char16_t kOldInternalMethods[] = u"VN_InternalMethods";

// The driver-class connection for one entry: opened when closed, closed again by its opener.
class DriverConnection {
public:
    explicit DriverConnection(const char* failureFormat) { opened_ = OpenDriverWmi(failureFormat, &status_); }
    ~DriverConnection()
    {
        if (opened_)
            WmiUninit();
    }
    DriverConnection(const DriverConnection&) = delete;
    DriverConnection& operator=(const DriverConnection&) = delete;
    uint32_t status() const { return status_; }

private:
    bool opened_ = false;
    uint32_t status_ = 0;
};

// The port's index among the driver's instances; false (logged with the caller's text) on failure.
bool DriverIndex(const HXLDevice* device, const char* caller, uint32_t* index, uint32_t* status)
{
    *status = HXGetHBAAPIIndexUsingHXLIndex(device->DeviceNumber, index, device->DevicePortProperty.WWPN, 1);
    if (*status == 0)
        return true;
    CoreLogMessage(LOG_LEVEL_ERROR, "%s: HXGetHBAAPIIndexUsingHXLIndex failed!", caller);
    return false;
}

// The steps the reads by instance share: the connection, the port's record and its index.
// Device NULL: Status is the entry's answer (1 for a port not listed).
struct DriverPort {
    DriverPort(const char* openFailure, const char* caller, uint32_t instance) : Connection(openFailure)
    {
        if (Connection.status() != 0)
            return;
        HXLDevice* found = FindDeviceByInstance(instance);
        if (found == nullptr)
            CoreLogMessage(LOG_LEVEL_ERROR, "%s: Adapter not found!", caller);
        else if (DriverIndex(found, caller, &Index, &Status))
            Device = found;
    }
    DriverConnection Connection;
    HXLDevice* Device = nullptr;
    uint32_t Index = 0;
    uint32_t Status = kFailed;
};

template <typename T>
void ReleaseObject(T*& object)
{
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

// Calls method on instance index of a methods class with inputs set by fill. walk: the status of
// the class walk (so a caller can tell a class the driver does not have). The out-parameters
// object when the method ran, else NULL.
IWbemClassObject* CallDriverMethod(IWbemServices* services, LPCWSTR className, uint32_t index, LPCWSTR method,
                                   const std::function<bool(IWbemClassObject*)>& fill, HRESULT* walk,
                                   HRESULT* exec = nullptr)
{
    *walk = S_OK;
    if (exec != nullptr)
        *exec = S_OK;
    BSTR classPath = SysAllocString(className);
    IEnumWbemClassObject* instances = nullptr;
    *walk = services->CreateInstanceEnum(classPath, WBEM_FLAG_SHALLOW, nullptr, &instances);
    VARIANT path;
    std::memset(&path, 0, sizeof path);
    VariantInit(&path);
    if (SUCCEEDED(*walk) && instances != nullptr) {
        for (uint32_t n = 0;; ++n) {
            IWbemClassObject* object = nullptr;
            ULONG returned = 0;
            if (FAILED(instances->Next(WBEM_INFINITE, 1, &object, &returned)) || returned == 0 || object == nullptr)
                break;
            const bool found = n == index;
            if (found)
                object->Get(u"__Relpath", 0, &path, nullptr, nullptr);
            object->Release();
            if (found)
                break;
        }
    }
    ReleaseObject(instances);
    IWbemClassObject* outputs = nullptr;
    if (SUCCEEDED(*walk) && path.vt == VT_BSTR && path.bstrVal != nullptr) {
        BSTR methodName = SysAllocString(method);
        IWbemClassObject* classObject = nullptr;
        IWbemClassObject* signature = nullptr;
        IWbemClassObject* inputs = nullptr;
        bool ready = SUCCEEDED(services->GetObject(classPath, 0, nullptr, &classObject, nullptr)) &&
                     classObject != nullptr && SUCCEEDED(classObject->GetMethod(method, 0, &signature, nullptr)) &&
                     signature != nullptr && SUCCEEDED(signature->SpawnInstance(0, &inputs)) && inputs != nullptr &&
                     fill(inputs);
        if (ready) {
            WmiForgetInstances(method);
            const HRESULT status = services->ExecMethod(path.bstrVal, methodName, 0, nullptr, inputs, &outputs, nullptr);
            if (exec != nullptr)
                *exec = status;
            if (FAILED(status))
                ReleaseObject(outputs);
        }
        ReleaseObject(inputs);
        ReleaseObject(signature);
        ReleaseObject(classObject);
        SysFreeString(methodName);
    }
    VariantClear(&path);
    SysFreeString(classPath);
    return outputs;
}

// The XGMAC counters of instance index into buffer; the method's Status, 1 when it did not run.
uint32_t VNWmiGetXGMACStatistics(IWbemServices* services, uint32_t index, uint8_t* buffer, uint32_t* length)
{
    HRESULT walk = S_OK;
    const uint32_t room = *length;
    IWbemClassObject* out = CallDriverMethod(services, kNpivMethods, index, u"VNGetXGMACStatistics",
                                             [&](IWbemClassObject* in) { return WmiPutInt32(in, u"DataLength", static_cast<int32_t>(room)); },
                                             &walk);
    if (out == nullptr)
        return kFailed;
    uint32_t status = kFailed;
    WmiGetUInt32(out, u"Status", &status);
    uint32_t given = 0;
    WmiGetUInt32(out, u"XGMACDataLength", &given);
    *length = given;
    if (status != 0 || given == 0)
        CoreLogMessage(LOG_LEVEL_DEBUG, "VNWmiGetXGMACStatistics: Get stats failed with status %d \n",
                       static_cast<int>(status));
    else
        WmiGetByteArray(out, u"XGMACDataBuffer", buffer, room);
    out->Release();
    return status;
}

// The FCE trace data of instance index: a zeroed buffer of kTraceDataBuffer bytes holding what
// the driver gave (at most kTraceDataMax), and its size.
struct TraceData {
    TraceData() : Bytes(static_cast<uint8_t*>(CoreMallocZero(kTraceDataBuffer))) {}
    ~TraceData()
    {
        if (Bytes != nullptr)
            CoreFree(Bytes);
    }
    TraceData(const TraceData&) = delete;
    TraceData& operator=(const TraceData&) = delete;
    uint8_t* Bytes;
    uint32_t Size = 0;
};

uint32_t VNWmiGetFwExtTrace(IWbemServices* services, uint32_t index, uint16_t code, TraceData* data)
{
    auto fill = [&](IWbemClassObject* in) { return WmiPutUInt16(in, u"CommandCode", code); };
    HRESULT walk = S_OK, exec = S_OK;
    IWbemClassObject* out = CallDriverMethod(services, kInternalMethods, index, u"VNGetExtFwTrace", fill, &walk, &exec);
    if (walk == WBEM_E_INVALID_CLASS) {
        CoreLogMessage(LOG_LEVEL_DEBUG,
                       "VNWmiGetFwExtTrace: failed, hres=%x, retry with old internal method name\n",
                       static_cast<uint32_t>(walk));
        out = CallDriverMethod(services, kOldInternalMethods, index, u"VNGetExtFwTrace", fill, &walk, &exec);
    }
    if (FAILED(walk)) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "VNWmiGetFwExtTrace: driver not supported or not present, hres=0x%08x\n",
                       static_cast<uint32_t>(walk));
        return kFailed;
    }
    if (FAILED(exec)) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "\n");
        char* name = WmiWideToAnsi(WbemErrorName(static_cast<int32_t>(exec)));
        CoreLogMessage(LOG_LEVEL_DEBUG, "VNWmiGetFwExtTrace: ExecMethod returned, hr 0x%x %s\n",
                       static_cast<uint32_t>(exec), name != nullptr ? name : "");
        CoreFree(name);
        return kFailed;
    }
    if (out == nullptr)
        return kFailed;
    uint32_t status = kFailed;
    const bool statusRead = WmiGetUInt32(out, u"Status", &status);
    if (!statusRead || status != 0) {
        if (statusRead)
            CoreLogMessage(LOG_LEVEL_DEBUG, "VNWmiGetFwExtTrace: failed with status=0x%x\n", status);
        out->Release();
        return statusRead ? status : kFailed;
    }
    uint32_t size = 0;
    const bool sizeRead = WmiGetUInt32(out, u"DataSize", &size);
    if (size > kTraceDataMax)
        size = kTraceDataMax;
    // What cannot be read stays zero: the text never shows bytes the driver did not give.
    data->Size = sizeRead ? size : 0;
    if (data->Size > 0)
        WmiGetByteArray(out, u"DataBuffer", data->Bytes, data->Size);
    out->Release();
    return 0;
}

uint32_t Word32(const uint8_t* bytes, uint32_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes + at, sizeof value);
    return value;
}

uint16_t Word16(const uint8_t* bytes, uint32_t at)
{
    uint16_t value = 0;
    std::memcpy(&value, bytes + at, sizeof value);
    return value;
}

void Append(std::string& text, const char* format, ...) ZELTA_PRINTF(2, 3);
void Append(std::string& text, const char* format, ...)
{
    char piece[160];
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsnprintf(piece, sizeof piece, format, arguments);
    va_end(arguments);
    if (n > 0)
        text.append(piece, static_cast<size_t>(n) < sizeof piece ? static_cast<size_t>(n) : sizeof piece - 1);
}

// The FCE trace as text: header, one line per 32 bytes of entries (while the text has room), "End".
std::string TraceText(const TraceData& data)
{
    const uint8_t* b = data.Bytes;
    std::string text;
    Append(text, "FCE Trace Buffer\n");
    Append(text, "In Pointer = %04x%04x%04x%04x\n\n", Word16(b, 6), Word16(b, 4), Word16(b, 2), Word16(b, 0));
    const uint32_t baseLow = Word32(b, 8), baseHigh = Word32(b, 12);
    Append(text, "Base = %08x%08x\n\n", baseHigh, baseLow);
    Append(text, "FCE Enable Registers\n");
    Append(text, "%08x %08x %08x %08x %08x %08x\n\n", Word16(b, 16), Word16(b, 18), Word16(b, 20), Word16(b, 22),
           Word16(b, 24), Word16(b, 26));
    const uint32_t entries = data.Size > kTraceHeaderSize ? data.Size - kTraceHeaderSize : 0;
    const uint32_t lines = (entries + kTraceLineBytes - 1) / kTraceLineBytes;
    const uint64_t base = static_cast<uint64_t>(baseHigh) << 32 | baseLow;
    for (uint32_t line = 0; line < lines; ++line) {
        if (text.size() + kTraceLineRoom >= kTraceTextLimit) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "Need more buffer space.\n");
            break;
        }
        const uint8_t* w = b + kTraceHeaderSize + line * kTraceLineBytes;
        const uint64_t address = base + static_cast<uint64_t>(kTraceLineBytes) * line;
        Append(text, "%08lx%08lx: %08lx %08lx %08lx %08lx %08lx %08lx %08lx %08lx\n",
               static_cast<unsigned long>(address >> 32), static_cast<unsigned long>(address & 0xFFFFFFFFu),
               static_cast<unsigned long>(Word32(w, 0)), static_cast<unsigned long>(Word32(w, 4)),
               static_cast<unsigned long>(Word32(w, 8)), static_cast<unsigned long>(Word32(w, 12)),
               static_cast<unsigned long>(Word32(w, 16)), static_cast<unsigned long>(Word32(w, 20)),
               static_cast<unsigned long>(Word32(w, 24)), static_cast<unsigned long>(Word32(w, 28)));
    }
    Append(text, "End\n");
    return text;
}

}  // namespace

uint32_t HXGetXGMACStats(uint32_t instance, uint8_t* buffer, uint32_t* length)
{
    const DriverPort port("HXGetXGMACStats: Error initializing WMI (Init returned %d)", "HXGetXGMACStats", instance);
    if (port.Device == nullptr)
        return port.Status;
    if (FindPhysicalDeviceByInstance(instance) == nullptr)
        return kFailed;
    return VNWmiGetXGMACStatistics(DriverWmiServices(), port.Index, buffer, length) != 0 ? kFailed : 0;
}

uint32_t HXGetFCoEParams(uint32_t instance, uint16_t vportId, uint32_t* vlanId, uint32_t* fipFlags, uint32_t* mac,
                         uint16_t* macLow, uint32_t* mpiVersion, uint16_t* mpiSub, uint32_t* phyVersion,
                         uint16_t* phySub)
{
    const DriverPort port("HXGetFCoEParams: Error initializing WMI (Init returned %d)", "HXGetFCoEParameters",
                          instance);
    if (port.Device == nullptr)
        return port.Status;
    const HXLDevice* physical = FindPhysicalDeviceByInstance(instance);
    if (physical == nullptr)
        return kFailed;
    NPIVAttributesV2Record record{};
    if (!VNWmiGetPPAttributesV2(DriverWmiServices(), port.Index, &record)) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "HXGetFCoEParams: no FCoE data for HBA %u", instance);
        return kFailed;
    }
    uint8_t address[6];
    std::memcpy(address, record.MacAddress, sizeof address);
    *vlanId = record.VLANID;
    *fipFlags = record.FIPFlags;
    CoreLogMessage(LOG_LEVEL_DEBUG, "HXGetFCoEParams: Found Phy Port FCoE Data");
    const uint32_t wanted = physical->VpIndexSupported == 1 ? vportId : static_cast<uint32_t>(vportId) + 1;
    for (const VirtualPortEntry& entry : record.Entries) {
        if (entry.VpIndex != wanted)
            continue;
        CoreLogMessage(LOG_LEVEL_DEBUG, "HXGetFCoEParams: Found Virt Port FCoE Data");
        *vlanId = entry.VLANID;
        *fipFlags = entry.FIPFlags;
        std::memcpy(address, entry.MacAddress, sizeof address);
    }
    std::memcpy(mac, address, 4);
    std::memcpy(macLow, address + 4, 2);
    *mpiVersion = record.MPIFirmwareVersion;
    *phyVersion = record.PHYFirmwareVersion;
    *mpiSub = 0;
    *phySub = 0;
    return 0;
}

uint32_t HXGetVportStats(uint32_t instance, uint32_t vportIndex, uint64_t* requests, uint64_t* megabytes)
{
    const DriverPort port("HXGetVportStats: Error initializing WMI (Init returned %d)", "HXGetVportStats", instance);
    if (port.Device == nullptr)
        return port.Status;
    if (vportIndex == 0 || vportIndex > kMaxVirtualPortSlots)
        return kFailed;
    const uint32_t vportId = vportIndex - 1;
    HXLDevice* vport = nullptr;
    HXLDeviceListHeader* list = GetDeviceList();
    for (HXLDevice* d = list == nullptr ? nullptr : list->First; d != nullptr && vport == nullptr; d = d->Next)
        if (d->DeviceNumber == instance && IsVirtualPortRecord(d) && d->DeviceNodeProperty.VPortId == vportId)
            vport = d;
    if (vport == nullptr)
        return kFailed;
    const uint8_t* slot = vport->VPortSlots[vportId];
    if (slot == nullptr || slot[0] == '0') {
        CoreLogMessage(LOG_LEVEL_ERROR, "HXGetVportStats: VPort specified does not exist!");
        return kFailed;
    }
    NPIVAttributesRecord record;
    if (!VNWmiGetPPAttributes(DriverWmiServices(), port.Index, nullptr, &record) || record.NumberVirtualPorts == 0) {
        CoreLogMessage(LOG_LEVEL_WARNING, "HXGetVportStats: No virtual ports found.");
        return kFailed;
    }
    for (const VirtualPortEntry& entry : record.Entries) {
        if (std::memcmp(entry.WWPN, slot, sizeof entry.WWPN) != 0)
            continue;
        *requests = entry.InputRequests + entry.OutputRequests;
        *megabytes = entry.InputMegabytes + entry.OutputMegabytes;
        return 0;
    }
    // Another entry's counters would be another port's traffic.
    CoreLogMessage(LOG_LEVEL_WARNING, "HXGetVportStats: VPort specified does not exist!");
    return kFailed;
}

uint32_t HXGetTraceBuffer(uint32_t deviceHandle, char* buffer, uint32_t* size)
{
    if (ServiceSeam<&HXGetTraceBuffer>::Answer)
        return ServiceSeam<&HXGetTraceBuffer>::Answer(deviceHandle, buffer, size);
    uint32_t status = 0;
    const bool opened = OpenDriverWmi("init: Error initializing WMI (Init returned %d).\n", &status);
    struct Closer {
        bool opened;
        ~Closer()
        {
            if (opened)
                WmiUninit();
        }
    } closer{opened};
    if (status != 0)
        return kFailed;
    HXLDevice* device = FindDeviceByHandle(deviceHandle);
    if (device == nullptr) {
        CoreLogMessage(LOG_LEVEL_ERROR, "HXGetTraceBuffer: Adapter not found!");
        return kFailed;
    }
    uint32_t index = 0;
    if (!DriverIndex(device, "HXGetTraceBuffer", &index, &status))
        return status;
    TraceData data;
    if (data.Bytes == nullptr) {
        // Nothing was read: the caller's text and length stay as they were, and the answer says so.
        CoreLogMessage(LOG_LEVEL_DEBUG, "HXGetTraceBuffer: Memory allocation issue status=0x%x\n", kFailed);
        return kFailed;
    }
    status = VNWmiGetFwExtTrace(DriverWmiServices(), index, kFceTraceCommand, &data);
    if (status != 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "HXGetTraceBuffer: VNWmiGetFwExtTrace failed status=0x%x\n", status);
        return status;
    }
    const std::string text = TraceText(data);
    if (buffer == nullptr || size == nullptr || text.size() + 1 > *size) {
        if (size != nullptr)
            *size = static_cast<uint32_t>(text.size() + 1);
        return HX_STATUS_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = static_cast<uint32_t>(text.size());
    CoreLogMessage(LOG_LEVEL_DEBUG, "FC event trace is saved in buffer\n");
    return 0;
}
