// A client of the Common HBA API that this project did not write: Debian's libHBAAPI, which
// reads its vendor libraries from /etc/hba.conf. The test runs it in a child process with a
// private mount namespace in which a copy of that file naming the simulator's vendor library is
// bound over the system's; the system's file is never touched.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hbaapi.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "test_machine.hpp"
#include "vnsim.hpp"

namespace {

using json = nlohmann::json;

constexpr const char* kClientLibrary = "/usr/lib/libHBAAPI.so.2";
// Exit status by which the child asks for a skip instead of a failure. It must stay distinct from
// 0 and from RunClient's error codes 3, 4 and 5.
constexpr int kNoNamespace = 77;

std::string Wwn(const HBA_WWN& w) {
    // Eight pairs of hex digits and seven colons make 23 characters, so with the terminator the
    // buffer is exactly full.
    char b[24];
    std::snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", w.wwn[0], w.wwn[1], w.wwn[2], w.wwn[3],
                  w.wwn[4], w.wwn[5], w.wwn[6], w.wwn[7]);
    return b;
}

// Copies into an HBA_WWN so that both kinds of name get the same formatting and can be compared as
// text.
std::string Wwn(const std::array<uint8_t, 8>& w) {
    HBA_WWN x;
    std::memcpy(x.wwn, w.data(), 8);
    return Wwn(x);
}

bool WriteFile(const char* path, const std::string& text) {
    // Without O_CREAT only an existing file opens. The text goes out in a single write, which the
    // kernel requires for the ID maps, and a short write counts as failure.
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// A mount namespace of the process's own: as root directly, else inside a user namespace.
bool PrivateMounts() {
    // The IDs are read before unshare, because inside a new user namespace they show as the
    // overflow ID until the maps are written. User 1000 gives the map "0 1000 1", which makes it
    // root inside.
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // An unprivileged process may write gid_map only after setgroups is denied. The result is
        // not checked here, since a refusal shows up when gid_map is written.
        WriteFile("/proc/self/setgroups", "deny");
        if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    // Marks every mount private, recursively, so that the bind mount made next does not propagate
    // back to the system's namespace.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

template <typename Fn>
Fn Symbol(void* lib, const char* name) {
    // A missing symbol comes back as null; RunClient tests all its pointers together before the
    // first call.
    return reinterpret_cast<Fn>(::dlsym(lib, name));
}

// What the client sees, as JSON on fd.
int RunClient(const std::string& conf, int fd) {
    // The bind has to be in place before the library is loaded and reads its configuration.
    // Failure of either step leads to a skip.
    if (!PrivateMounts() || ::mount(conf.c_str(), "/etc/hba.conf", nullptr, MS_BIND, nullptr) != 0)
        return kNoNamespace;
    void* lib = ::dlopen(kClientLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return 3;
    auto load = Symbol<HBA_STATUS (*)()>(lib, "HBA_LoadLibrary");
    auto count = Symbol<HBA_UINT32 (*)()>(lib, "HBA_GetNumberOfAdapters");
    auto name = Symbol<HBA_STATUS (*)(HBA_UINT32, char*)>(lib, "HBA_GetAdapterName");
    auto open = Symbol<HBA_HANDLE (*)(char*)>(lib, "HBA_OpenAdapter");
    auto close = Symbol<void (*)(HBA_HANDLE)>(lib, "HBA_CloseAdapter");
    auto adapter = Symbol<HBA_STATUS (*)(HBA_HANDLE, HBA_ADAPTERATTRIBUTES*)>(lib, "HBA_GetAdapterAttributes");
    auto port = Symbol<HBA_STATUS (*)(HBA_HANDLE, HBA_UINT32, HBA_PORTATTRIBUTES*)>(lib, "HBA_GetAdapterPortAttributes");
    auto discovered = Symbol<HBA_STATUS (*)(HBA_HANDLE, HBA_UINT32, HBA_UINT32, HBA_PORTATTRIBUTES*)>(
        lib, "HBA_GetDiscoveredPortAttributes");
    auto byWwn = Symbol<HBA_STATUS (*)(HBA_HANDLE, HBA_WWN, HBA_PORTATTRIBUTES*)>(lib, "HBA_GetPortAttributesByWWN");
    auto free = Symbol<HBA_STATUS (*)()>(lib, "HBA_FreeLibrary");
    if (!load || !count || !name || !open || !close || !adapter || !port || !discovered || !byWwn || !free) return 4;

    // Statuses are recorded, not judged, because a gtest failure in the forked child would not
    // reach the parent's results. load() runs here, ahead of count().
    json out = {{"load", load()}, {"adapters", json::array()}};
    HBA_UINT32 n = count();
    for (HBA_UINT32 i = 0; i < n; ++i) {
        char adapterName[256] = {};
        // Braced initialisers run left to right, so name() has filled adapterName before the
        // second pair copies it.
        json a = {{"nameStatus", name(i, adapterName)}, {"name", adapterName}};
        HBA_HANDLE h = open(adapterName);
        a["opened"] = h != 0;
        HBA_ADAPTERATTRIBUTES aa{};
        a["attributes"] = adapter(h, &aa);
        a["serial"] = aa.SerialNumber;
        a["ports"] = aa.NumberOfPorts;
        HBA_PORTATTRIBUTES pa{};
        a["portStatus"] = port(h, 0, &pa);
        a["wwpn"] = Wwn(pa.PortWWN);
        a["fcId"] = pa.PortFcId;
        a["state"] = pa.PortState;
        a["speed"] = pa.PortSpeed;
        a["discoveredCount"] = pa.NumberofDiscoveredPorts;
        json remotes = json::array();
        for (HBA_UINT32 d = 0; d < pa.NumberofDiscoveredPorts; ++d) {
            // Both start zeroed, so fields that neither call fills compare equal in the memcmp
            // below.
            HBA_PORTATTRIBUTES ra{}, again{};
            HBA_STATUS st = discovered(h, 0, d, &ra);
            // Looks the port up again by the name just read by index; both routes must yield the
            // same record.
            HBA_STATUS byName = byWwn(h, ra.PortWWN, &again);
            remotes.push_back({{"status", st}, {"wwpn", Wwn(ra.PortWWN)}, {"wwnn", Wwn(ra.NodeWWN)},
                               {"fcId", ra.PortFcId}, {"byWwnStatus", byName},
                               {"byWwnSame", std::memcmp(&ra, &again, sizeof ra) == 0}});
        }
        HBA_PORTATTRIBUTES past{};
        // Valid indexes end at the count minus one, so with three ports index 3 is the first that
        // must be refused.
        a["pastTheEnd"] = discovered(h, 0, pa.NumberofDiscoveredPorts, &past);
        a["discovered"] = remotes;
        close(h);
        out["adapters"].push_back(a);
    }
    out["free"] = free();
    std::string text = out.dump();
    // A pipe may take fewer bytes than offered, so the loop resumes at done until all the text is
    // out.
    for (size_t done = 0; done < text.size();) {
        ssize_t k = ::write(fd, text.data() + done, text.size() - done);
        if (k <= 0) return 5;
        done += static_cast<size_t>(k);
    }
    return 0;
}

class DebianClient : public ::testing::Test {
protected:
    vntest::TestMachine machine_{vntest::TestMachine::Default()};
};

TEST_F(DebianClient, ListsTheDefaultMachinesPortsAndReadsEveryDiscoveredPort) {
    if (::access(kClientLibrary, R_OK) != 0) GTEST_SKIP() << "Debian's libhbaapi2 is not installed (" << kClientLibrary << ")";
    std::string conf = (machine_.dir() / "hba.conf").string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // child binds it.
    std::ofstream(conf) << "# the simulator's vendor library\ncom.vantor.vncxhai2\t" << VNCXHAI2_LIBRARY << "\n";

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The namespace changes happen only in the child, so the test process keeps its own mounts.
    // _exit skips the destructors and exit handlers inherited from the parent.
    if (pid == 0) {
        ::close(fds[0]);
        ::_exit(RunClient(conf, fds[1]));
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    // Reads to end of file before waiting: a child blocked on a full pipe would never exit if
    // waitpid came first. End of file arrives only because the parent has closed its own write
    // end.
    for (ssize_t k; (k = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (k < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, static_cast<size_t>(k));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the client died";
    if (WEXITSTATUS(status) == kNoNamespace)
        GTEST_SKIP() << "no private mount namespace may be made here (unshare -m refused), so /etc/hba.conf "
                        "cannot be replaced for the client";
    ASSERT_EQ(WEXITSTATUS(status), 0) << text;

    json seen = json::parse(text);
    EXPECT_EQ(seen["load"], HBA_STATUS_OK);
    // The expected values come straight from the simulator's records, paired with the client's
    // adapters by index, so both must list the ports in the same order.
    auto ports = vnsim::ReadPortRecords();
    ASSERT_EQ(ports.size(), 7u);
    ASSERT_EQ(seen["adapters"].size(), 7u) << text;
    for (size_t i = 0; i < ports.size(); ++i) {
        const json& a = seen["adapters"][i];
        SCOPED_TRACE(a["name"].get<std::string>());
        EXPECT_EQ(a["nameStatus"], HBA_STATUS_OK);
        EXPECT_TRUE(a["opened"].get<bool>());
        EXPECT_EQ(a["attributes"], HBA_STATUS_OK);
        EXPECT_EQ(a["portStatus"], HBA_STATUS_OK);
        EXPECT_EQ(a["serial"], ports[i].serialText);
        HBA_WWN wwpn;
        std::memcpy(wwpn.wwn, ports[i].port.WWPN, 8);
        EXPECT_EQ(a["wwpn"], Wwn(wwpn));
        const uint8_t* id = ports[i].port.PortId;
        // The port ID is three bytes, highest first: 01 02 03 becomes 0x010203.
        EXPECT_EQ(a["fcId"], uint32_t(id[0]) << 16 | uint32_t(id[1]) << 8 | id[2]);
        EXPECT_EQ(a["state"], HBA_PORTSTATE_ONLINE);
        EXPECT_NE(a["speed"], HBA_PORTSPEED_UNKNOWN);
        // Every discovered port the count tells of reads, by index and by its name, and no more.
        auto remotes = vnsim::ReadDiscoveredPorts(ports[i].instance, false);
        EXPECT_EQ(a["discoveredCount"], ports[i].port.DiscoveredTargets);
        // Fatal on a mismatch, because the loop below indexes both lists with the same d.
        ASSERT_EQ(a["discovered"].size(), remotes.size());
        // Keeps the loop from passing without having compared anything.
        EXPECT_GT(remotes.size(), 0u);
        for (size_t d = 0; d < remotes.size(); ++d) {
            const json& r = a["discovered"][d];
            EXPECT_EQ(r["status"], HBA_STATUS_OK) << d;
            EXPECT_EQ(r["wwpn"], Wwn(remotes[d].wwpn)) << d;
            EXPECT_EQ(r["wwnn"], Wwn(remotes[d].wwnn)) << d;
            EXPECT_EQ(r["fcId"], remotes[d].portId) << d;
            EXPECT_EQ(r["byWwnStatus"], HBA_STATUS_OK) << d;
            EXPECT_TRUE(r["byWwnSame"].get<bool>()) << d;
        }
        EXPECT_EQ(a["pastTheEnd"], HBA_STATUS_ERROR_ILLEGAL_INDEX);
    }
    EXPECT_EQ(seen["free"], HBA_STATUS_OK);
}

}  // namespace
