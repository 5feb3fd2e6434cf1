// What a LUN answers: TEST UNIT READY, standard and VPD INQUIRY, REPORT LUNS, READ CAPACITY(10)
// and (16), READ/WRITE BUFFER. Scripts in the machine file (or set by tests) put check
// conditions, busy and reservation conflicts in front of the model, per command.
#include "scsi.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vnsim {
namespace {

using winplat::JsonUnsigned;

// Buffer both reports this size and checks offsets against it, so the two can't disagree.
constexpr uint32_t kBufferCapacity = 4096;

// A default Outcome means no interference: the model runs and its answer stands. RunScsi relies on
// this when no step applies.
struct Outcome {
    uint32_t status = HX_STATUS_SUCCESS;  // HX_STATUS_CHECK_CONDITION with key/asc/ascq
    uint8_t key = 0, asc = 0, ascq = 0;
    bool thenRun = false;                 // run the model, then answer status when it succeeded
    bool miscompare = false;              // the data in comes back with its first byte changed
};

Outcome Check(uint8_t key, uint8_t asc, uint8_t ascq) { return {HX_STATUS_CHECK_CONDITION, key, asc, ascq, false}; }

// what is the step's own key, so the error tells the user which entry is malformed.
std::pair<uint8_t, uint8_t> Codes(const json& v, const char* what) {
    if (!v.is_array() || v.size() != 2) throw std::invalid_argument(std::string(what) + " takes [asc, ascq]");
    return {static_cast<uint8_t>(JsonUnsigned(v[0])), static_cast<uint8_t>(JsonUnsigned(v[1]))};
}

// One step of a script: {"status": name | number} or {"sense": [key, asc, ascq]} or
// {"notReady" | "illegalRequest" | "unitAttention": [asc, ascq]} or {"miscompare": true}, each
// with optional "times".
Outcome ParseStep(const json& step) {
    // The first form found wins, in the order miscompare, sense names, sense, status; further
    // forms in the same step are ignored. "times" is not looked at here.
    if (!step.is_object()) throw std::invalid_argument("a script step is an object");
    if (auto it = step.find("miscompare"); it != step.end()) {
        if (!it->is_boolean()) throw std::invalid_argument("miscompare takes true or false");
        // The status stays at success, so RunScsi still runs the model and then alters the data.
        Outcome o;
        o.miscompare = it->get<bool>();
        return o;
    }
    static const struct {
        const char* name;
        uint8_t key;
    } kKeyed[] = {{"notReady", 2}, {"illegalRequest", 5}, {"unitAttention", 6}};
    // The names stand for the SCSI sense keys 2, 5 and 6. {"unitAttention": [41, 0]} becomes key 6
    // with asc 0x29 and ascq 0, the same as the status name "unitAttention" below.
    for (const auto& k : kKeyed)
        if (auto it = step.find(k.name); it != step.end()) {
            auto [asc, ascq] = Codes(*it, k.name);
            return Check(k.key, asc, ascq);
        }
    if (auto it = step.find("sense"); it != step.end()) {
        if (!it->is_array() || it->size() != 3) throw std::invalid_argument("sense takes [key, asc, ascq]");
        return Check(static_cast<uint8_t>(JsonUnsigned((*it)[0])), static_cast<uint8_t>(JsonUnsigned((*it)[1])),
                     static_cast<uint8_t>(JsonUnsigned((*it)[2])));
    }
    auto it = step.find("status");
    if (it == step.end()) throw std::invalid_argument("a script step needs status, sense or a sense name");
    if (it->is_string()) {
        std::string s = it->get<std::string>();
        if (s == "good") return {};
        if (s == "unitAttention") return Check(6, 0x29, 0x00);  // power on or reset occurred
        if (s == "notReady") return Check(2, 0x04, 0x01);       // becoming ready
        if (s == "illegalRequest") return Check(5, 0x24, 0x00);
        if (s == "busy") return {HX_STATUS_MPI_RESET_IN_PROGRESS, 0, 0, 0, false};  // device busy
    }
    uint32_t status = ParseStatus(*it);
    // An overrun or underrun is answered after the model has run, so the caller also gets the
    // data. Other statuses that are not success replace the model.
    bool partial = status == HX_STATUS_DATA_OVERRUN || status == HX_STATUS_DATA_UNDERRUN;
    return {status, 0, 0, 0, partial};
}

// These names are the keys of a script and also part of the key that RunScsi passes to StepIndex.
// The two READ CAPACITY opcodes share one name, and so one list of steps and one key. Bit 0 of
// byte 1 separates VPD pages from standard INQUIRY.
const char* CommandOf(const uint8_t* cdb) {
    switch (cdb[0]) {
        case 0x00: return "tur";
        case 0x12:
            if (!(cdb[1] & 1)) return "inquiry";
            return cdb[2] == 0x80 ? "vpd80" : cdb[2] == 0x83 ? "vpd83" : "vpd";
        case 0xA0: return "reportLuns";
        case 0x25: return "readCapacity";
        case 0x9E: return "readCapacity";
        case 0x3B: return "writeBuffer";
        case 0x3C: return "readBuffer";
        default: return "other";
    }
}

// The top three bits of an opcode give its group and so its length: 0x12 needs 6 bytes, 0x25 needs
// 10, 0x9E needs 16 and 0xA0 needs 12. RunScsi refuses shorter CDBs, which is why the handlers
// read fixed offsets without checks.
uint32_t CdbLengthFor(uint8_t opcode) {
    switch (opcode >> 5) {
        case 0: return 6;
        case 1:
        case 2: return 10;
        case 4: return 16;
        case 5: return 12;
        default: return 6;
    }
}

// Big-endian, as SCSI fields are: 00 10 00 reads as 4096. n must not exceed 4, or the leading
// bytes are shifted out.
uint32_t Be(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// Fills from the last byte backwards, so a value too large for n bytes loses its high part.
void PutBe(uint8_t* p, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// INQUIRY text is padded with spaces and has no terminator; longer text is cut to n.
void PutText(uint8_t* p, size_t n, const std::string& s) {
    std::memset(p, ' ', n);
    std::memcpy(p, s.data(), std::min(n, s.size()));
}

// Returns the status as well, so a handler can end with return Sense(...). A null sense pointer
// still gives the check condition, and a small buffer gets the leading bytes only.
uint32_t Sense(const ScsiRequest& r, uint8_t key, uint8_t asc, uint8_t ascq) {
    uint8_t s[HX_SENSE_SIZE] = {};
    s[0] = 0x70;  // current error, fixed format
    s[2] = key;
    s[7] = 10;    // additional sense length
    s[12] = asc;
    s[13] = ascq;
    if (r.sense) std::memcpy(r.sense, s, std::min<uint32_t>(r.senseSize, sizeof s));
    return HX_STATUS_CHECK_CONDITION;
}

// Hands back min(reply, allocation) bytes; more than the buffer holds is an overrun.
uint32_t Reply(const ScsiRequest& r, const uint8_t* data, size_t size, uint32_t allocation) {
    // With a 96-byte reply, an allocation of 36 returns 36 bytes and success. If the buffer holds
    // just 20, those 20 are filled and the overrun is reported. A cut made by the allocation
    // length is normal in SCSI and no error.
    size_t n = std::min<size_t>(size, allocation);
    if (n > r.dataInSize) {
        if (r.dataInSize) std::memcpy(r.dataIn, data, r.dataInSize);
        return HX_STATUS_DATA_OVERRUN;
    }
    if (n) std::memcpy(r.dataIn, data, n);
    return HX_STATUS_SUCCESS;
}

// Standard INQUIRY is answered even without a LUN, so a host can probe an empty number; VPD pages
// need a LUN.
uint32_t Inquiry(const ScsiRequest& r, const std::optional<LunSpec>& lun) {
    const RemoteSpec& t = *r.remote;
    uint32_t allocation = Be(r.cdb + 3, 2);
    std::vector<uint8_t> d;
    if (!(r.cdb[1] & 1)) {
        d.assign(96, 0);
        d[0] = lun ? lun->peripheral : 0x7F;  // qualifier 3: no LUN here
        d[2] = 0x06;
        d[3] = 0x12;
        // Counts the bytes after this one: 96 - 5 = 91.
        d[4] = static_cast<uint8_t>(d.size() - 5);
        d[7] = 0x02;
        PutText(&d[8], 8, t.vendor);
        PutText(&d[16], 16, t.product);
        PutText(&d[32], 4, t.revision);
        return Reply(r, d.data(), d.size(), allocation);
    }
    if (!lun) return Sense(r, 5, 0x25, 0x00);
    uint8_t page = r.cdb[2];
    auto add = [&d](std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) d.push_back(b);
    };
    auto addBytes = [&d](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) d.push_back(p[i]);
    };
    // Bytes 2 and 3 are the page length, left at zero until the body is complete and its size
    // known. The supported-pages reply has 7 bytes and so a length of 3.
    add({lun->peripheral, page, 0, 0});
    if (page == 0x00) {
        // The list of supported pages; a page added as a new branch below has to be listed here
        // too.
        add({0x00, 0x80, 0x83});
    } else if (page == 0x80) {
        addBytes(reinterpret_cast<const uint8_t*>(lun->serial.data()), std::min<size_t>(lun->serial.size(), 251));
    } else if (page == 0x83) {
        uint8_t type = lun->wwuln.size() == 8 || lun->wwuln.size() == 16 ? 0x03 : 0x00;  // NAA, else vendor
        add({0x01, type, 0x00, static_cast<uint8_t>(lun->wwuln.size())});
        addBytes(lun->wwuln.data(), lun->wwuln.size());
        add({0x91, 0x93, 0x00, 0x08});  // the target port's name, FC protocol
        addBytes(t.wwpn.data(), t.wwpn.size());
    } else {
        return Sense(r, 5, 0x24, 0x00);
    }
    PutBe(&d[2], d.size() - 4, 2);
    return Reply(r, d.data(), d.size(), allocation);
}

// The header gives the length of the full list even when not all entries fit, so the caller can
// size a second call. With 10 LUNs and room for 48 bytes, the header says 80, 5 entries follow and
// the status is HX_STATUS_LUNS_REPORTED.
uint32_t ReportLuns(const ScsiRequest& r) {
    uint32_t allocation = Be(r.cdb + 6, 4);
    if (allocation < 16) return Sense(r, 5, 0x24, 0x00);
    uint32_t room = std::min(allocation, r.dataInSize);
    if (room < 8) return HX_STATUS_DATA_OVERRUN;
    const RemoteSpec& t = *r.remote;
    uint32_t count = t.lunCount(), written = 0, fits = (room - 8) / 8;
    std::memset(r.dataIn, 0, 8);
    PutBe(r.dataIn, uint64_t(count) * 8, 4);
    t.forEachLun([&](const LunSpec& l) {
        if (written == fits) return false;
        uint8_t* e = r.dataIn + 8 + written * 8;
        std::memset(e, 0, 8);
        // Numbers from 256 up use the flat form in either mode, as the peripheral form has one
        // byte for the number. LUN 5 goes out as 40 05 or 00 05, LUN 300 as 41 2C both ways.
        bool flat = !t.peripheralAddressing || l.lun >= 256;
        e[0] = static_cast<uint8_t>((flat ? 0x40 : 0x00) | (l.lun >> 8));
        e[1] = static_cast<uint8_t>(l.lun);
        ++written;
        return true;
    });
    return written < count ? HX_STATUS_LUNS_REPORTED : HX_STATUS_SUCCESS;
}

uint32_t ReadCapacity(const ScsiRequest& r, const LunSpec& lun) {
    // The low five bits are the device type, and only type 0, a disk, has a capacity to report.
    if ((lun.peripheral & 0x1F) != 0) return Sense(r, 5, 0x20, 0x00);
    uint64_t last = lun.blocks ? lun.blocks - 1 : 0;
    if (r.cdb[0] == 0x25) {
        uint8_t d[8];
        // The short form has 32 bits for the last block address. All ones is the SCSI sign that
        // the host must ask with READ CAPACITY(16).
        PutBe(d, std::min<uint64_t>(last, 0xFFFFFFFFu), 4);
        PutBe(d + 4, lun.blockSize, 4);
        // The 10-byte command has no allocation length, so the reply's own size stands in for it.
        return Reply(r, d, sizeof d, sizeof d);
    }
    // Opcode 0x9E carries several commands, told apart by the service action; 0x10 is READ
    // CAPACITY(16).
    if ((r.cdb[1] & 0x1F) != 0x10) return Sense(r, 5, 0x24, 0x00);
    uint8_t d[32] = {};
    PutBe(d, last, 8);
    PutBe(d + 8, lun.blockSize, 4);
    return Reply(r, d, sizeof d, Be(r.cdb + 10, 4));
}

uint32_t Buffer(Simulator& sim, const ScsiRequest& r) {
    uint8_t mode = r.cdb[1] & 0x1F;
    uint32_t offset = Be(r.cdb + 3, 3), length = Be(r.cdb + 6, 3);
    bool write = r.cdb[0] == 0x3B;
    if (!write && mode == 3) {
        uint8_t d[4] = {0};
        PutBe(d + 1, kBufferCapacity, 3);
        return Reply(r, d, sizeof d, length);
    }
    // Keeps both copies below inside the buffer: offset 4000 with length 96 just fits, and 97 is
    // refused.
    if (mode != 2 || uint64_t(offset) + length > kBufferCapacity) return Sense(r, 5, 0x24, 0x00);
    if (write && length > r.dataOutSize) return HX_STATUS_DATA_UNDERRUN;
    // The buffer ID in CDB byte 2 is part of the key, as are port, target and LUN, so data written
    // through one port is not what another port reads back.
    std::string key = LunKey(r.port->instance, r.remote->wwpn, r.lun) + "/" + std::to_string(r.cdb[2]);
    uint32_t status = HX_STATUS_SUCCESS;
    sim.withScsiBuffer(key, kBufferCapacity, [&](std::vector<uint8_t>& b) {
        if (write) std::memcpy(b.data() + offset, r.dataOut, length);
        else status = Reply(r, b.data() + offset, length, length);
    });
    return status;
}

// INQUIRY and REPORT LUNS come before the LUN check because they have an answer even when the LUN
// doesn't exist.
uint32_t RunModel(Simulator& sim, const ScsiRequest& r, const std::optional<LunSpec>& lun) {
    switch (r.cdb[0]) {
        case 0x12: return Inquiry(r, lun);
        case 0xA0: return ReportLuns(r);
        default: break;
    }
    if (!lun) return Sense(r, 5, 0x25, 0x00);  // logical unit not supported
    switch (r.cdb[0]) {
        case 0x00: return HX_STATUS_SUCCESS;
        case 0x25:
        case 0x9E: return ReadCapacity(r, *lun);
        case 0x3B:
        case 0x3C: return Buffer(sim, r);
        default: return Sense(r, 5, 0x20, 0x00);  // invalid command operation code
    }
}

// The steps for this command: the test's override, else the LUN's, else the target's.
std::optional<json> StepsFor(Simulator& sim, const ScsiRequest& r, const std::optional<LunSpec>& lun,
                             const std::string& key, const char* command) {
    // The snapshot is held in a local because control refers into it for the rest of the function.
    winplat::SharedJsonFile::Snapshot state = sim.controlState();
    const json& control = *state;
    if (auto o = control.find("luns"); o != control.end() && o->contains(key)) {
        const json& s = (*o)[key];
        if (s.contains(command)) return s[command];
        // An entry for this LUN replaces the machine file's scripts entirely. A command it doesn't
        // name goes straight to the model, so an empty object silences them all.
        return std::nullopt;
    }
    // The fallback works per command: if the LUN scripts only "tur", its "inquiry" steps still
    // come from the target.
    for (const auto& script : {lun ? lun->script : nullptr, r.remote->script})
        if (script && script->contains(command)) return (*script)[command];
    return std::nullopt;
}

}  // namespace

// Gives keys like "0/50014fe001020001/5". The control file's "luns" entries, the step keys and the
// buffer keys all build on this form, so it must stay the same for all of them.
std::string LunKey(uint32_t instance, const Wwn& wwpn, uint16_t lun) {
    return std::to_string(instance) + "/" + WwnHex(wwpn) + "/" + std::to_string(lun);
}

// Runs each step through the parser that RunScsi uses and drops the result, so what loads here
// also parses when a command comes.
void ValidateScript(const json& script) {
    if (!script.is_object()) throw std::invalid_argument("a SCSI script is an object of command steps");
    for (auto& [command, steps] : script.items()) {
        if (!steps.is_array()) throw std::invalid_argument("the steps of " + command + " are a list");
        for (const auto& s : steps) (void)ParseStep(s);
    }
}

// port and remote must not be null. Arguments are checked first, then the target's state, then the
// script, and the model runs last.
uint32_t RunScsi(Simulator& sim, const ScsiRequest& r) {
    if (!r.cdb || r.cdbLength == 0 || (!r.dataIn && r.dataInSize) || (!r.dataOut && r.dataOutSize))
        return HX_STATUS_INVALID_PARAMETER;
    if (r.cdbLength < CdbLengthFor(r.cdb[0]) || r.cdbLength > 16) return HX_STATUS_INVALID_PARAMETER;
    // Cleared before the later returns, so the caller can't take sense data left from an earlier
    // command for this one's.
    if (r.sense && r.senseSize) std::memset(r.sense, 0, r.senseSize);
    // Returns before StepIndex is reached, so a command to an offline target uses up no scripted
    // step.
    if (!r.remote->isTarget() || !r.remote->online) return HX_STATUS_NOT_READY;
    std::optional<LunSpec> lun = r.remote->findLun(r.lun);
    const char* command = CommandOf(r.cdb);
    std::string key = LunKey(r.port->instance, r.remote->wwpn, r.lun);
    Outcome step;
    if (auto steps = StepsFor(sim, r, lun, key, command))
        if (auto i = StepIndex(sim, *steps, "scsiCalls", key + "/" + command)) step = ParseStep((*steps)[*i]);
    if (step.status == HX_STATUS_CHECK_CONDITION) return Sense(r, step.key, step.asc, step.ascq);
    if (step.status != HX_STATUS_SUCCESS && !step.thenRun) return step.status;
    uint32_t status = RunModel(sim, r, lun);
    // Flipping all bits guarantees a byte that differs from the original. Only successful replies
    // are altered.
    if (status == HX_STATUS_SUCCESS && step.miscompare && r.dataIn && r.dataInSize) r.dataIn[0] ^= 0xFF;
    // The scripted status replaces success alone; when the model itself fails, its own error is
    // returned.
    return status == HX_STATUS_SUCCESS && step.thenRun ? step.status : status;
}

}  // namespace vnsim
