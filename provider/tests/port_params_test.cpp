// HBA parameters: the per-family reduction, the three files' writers and readers, the display
// texts, and the write path against the ports of the default machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "allocation_faults.hpp"
#include "core/ConfigFiles.h"
#include "core/HBAParams.h"
#include "core/ProviderLists.h"
#include "core/Startup.h"
#include "core/TextHelpers.h"
#include "core/TreeWalk.h"
#include "core/XmlFiles.h"
#include "test_machine.hpp"
#include "vnsim.hpp"
#include "zelta.h"

namespace {

namespace fs = std::filesystem;
using R = VNTR_ZELTA_PORT_HBA_PARAM;

// --- the per-family reduction -------------------------------------------------------------------

struct Device {
    // The view lives on the heap and belongs to this struct. The reduction gets a raw pointer
    // through view.get(), so a Device must outlive the call it is passed to.
    std::unique_ptr<ZELTAHXLDevice> view = std::make_unique<ZELTAHXLDevice>();
    // Clears the whole view first, so that a property the test does not set reads as zero or an
    // empty string, then fills in the four PCI ids. The reduction test passes just a device id and
    // takes the default subsystem ids, so there the device id alone picks the family.
    Device(uint16_t deviceId, uint16_t subVendor = 0xF72A, uint16_t subSystem = 0x02E1) {
        std::memset(view.get(), 0, sizeof *view);
        view->DeviceChipProperty.VendorId = 0xF72A;
        view->DeviceChipProperty.DeviceId = deviceId;
        view->DeviceChipProperty.SubVendorId = subVendor;
        view->DeviceChipProperty.SubSystemId = subSystem;
    }
};

// One set of raw library values shared by the reduction tests. Most switches are 1 and the numbers
// are unusual (500, 7, 0x0101), so a check can tell a value that was passed through from one that
// was replaced or left at zero. Fields not named here stay zero because of the braces.
ZELTA_HBA_PARAMS LibraryValues() {
    ZELTA_HBA_PARAMS p{};
    p.DataRate = 4;
    p.ConnectionOptions = 0;
    p.EnableHardLoopId = 1;
    p.HardLoopId = 7;
    p.FrameSize = 1024;
    p.EnableLipReset = 1;
    p.EnableLipFullLogin = 1;
    p.EnableExtendedLogging = 1;
    p.ExecutionThrottle = 500;
    p.OperationMode = 5;
    p.InterruptDelayTimer = 9;
    p.RecvOutOfOrderDataBit = 1;
    p.EnableLRBit = 1;
    p.EnableFabricAssignWWN = 1;
    p.EnableFabricAssignBootLun = 1;
    p.EnableDport = 1;
    p.DisableSCM = 0;
    p.EnableVirtualLane = 1;
    p.BootLunNumber = 3;
    p.Alt7BootLunNumber = 0x0101;
    return p;
}

// Short name for the marker, to keep the tables of expectations readable. The display tests below
// show that it prints as -1 in numeric fields.
constexpr int32_t NA = kParamNotApplicable;

// Runs the same library values through the reduction for one device id per family, so a difference
// between two records comes from the family alone. Each case checks a handful of fields rather
// than the full record.
TEST(HBAParamsReduction, FieldsAFamilyDoesNotOfferReadMinusOne) {
    struct Case {
        const char* family;
        uint16_t deviceId;
        // Receives the reduced record. The record starts zeroed, so an expected 0 can mean either
        // that the library held 0 or that the reduction did not touch the field.
        std::function<void(const R&)> check;
    } cases[] = {
        {"Glasswing kind 1", 0xE078, [](const R& r) {
             // LibraryValues holds 4 for the rate, 0 for the connection and 1024 for the frame
             // size. The expected 1, 2 and 2048 show that this family gets its own fixed values in
             // place of the library's.
             EXPECT_EQ(r.DataRate, 1);
             EXPECT_EQ(r.ConnectionOptions, 2);
             EXPECT_EQ(r.FrameSize, 2048);
             EXPECT_EQ(r.EnableHardLoopId, NA);
             EXPECT_EQ(r.OperationMode, NA);
             EXPECT_EQ(r.InterruptDelayTimer, 0);  // left as the fresh node held it
         }},
        {"Glasswing kind 2", 0xD398, [](const R& r) {
             // The rate differs from the kind 1 case (2 against 1), while the connection option
             // and frame size are the same. This is what tells the two kinds apart here.
             EXPECT_EQ(r.DataRate, 2);
             EXPECT_EQ(r.ConnectionOptions, 2);
             EXPECT_EQ(r.FrameSize, 2048);
             EXPECT_EQ(r.EnableLipReset, NA);  // chip type 8
         }},
        {"chip type 1", 0xC553, [](const R& r) {
             EXPECT_EQ(r.DataRate, NA);
             EXPECT_EQ(r.OperationMode, NA);
             EXPECT_EQ(r.InterruptDelayTimer, NA);
             // The one field in this case that keeps its library value. It shows that the family
             // loses individual settings and is not marked as a whole.
             EXPECT_EQ(r.EnableLipReset, 1);
             EXPECT_EQ(r.RecvOutOfOrderDataBit, NA);
             EXPECT_EQ(r.EnableFabricAssignWWN, NA);
         }},
        {"Torva", 0xB766, [](const R& r) {
             EXPECT_EQ(r.ExecutionThrottle, NA);
             // The library says 0, so this 1 is set by the reduction. EnableLRBit and EnableDport
             // below also expect 1, but those are the library's own values passed through.
             EXPECT_EQ(r.ConnectionOptions, 1);
             EXPECT_EQ(r.EnableHardLoopId, NA);
             EXPECT_EQ(r.HardLoopId, NA);
             EXPECT_EQ(r.EnableLipFullLogin, NA);
             EXPECT_EQ(r.EnableLRBit, 1);
             EXPECT_EQ(r.DisableSCM, NA);
             EXPECT_EQ(r.EnableFabricAssignBootLun, NA);
             EXPECT_EQ(r.EnableDport, 1);
         }},
        {"Tamso", 0xC726, [](const R& r) {
             // 4, 500 and 1024 are exactly what LibraryValues holds, so for this family the three
             // fields are copied without change.
             EXPECT_EQ(r.DataRate, 4);
             EXPECT_EQ(r.ExecutionThrottle, 500);
             EXPECT_EQ(r.FrameSize, 1024);
             EXPECT_EQ(r.DisableSCM, 0);  // the library's sense: congestion management on
             EXPECT_EQ(r.EnableFabricAssignBootLun, 1);
             EXPECT_EQ(r.EnableVirtualLane, NA);
             // The library's Alt7BootLunNumber arrives under a different name. 0x0101 has both
             // bytes set, so a copy that kept just one byte would give 1 and fail.
             EXPECT_EQ(r.BootLunNumber7, 0x0101);
             EXPECT_EQ(r.BootLunNumber, 3);
         }},
        {"Turo", 0xC7A6, [](const R& r) {
             EXPECT_EQ(r.EnableVirtualLane, 1);
             // LibraryValues does not set distance support, so 0 is the library's own zero and,
             // unlike NA, says that the family offers the setting.
             EXPECT_EQ(r.EnableDistanceSupport, 0);
         }},
    };
    const ZELTA_HBA_PARAMS p = LibraryValues();
    for (const Case& c : cases) {
        // Puts the family name into any failure message. Without it a failed check inside a lambda
        // would not say which row it belongs to.
        SCOPED_TRACE(c.family);
        Device d(c.deviceId);
        // A new zeroed record for every row, so that nothing from the previous family can satisfy
        // a check.
        R record{};
        TSLY_FC_PRVDR_ValidateHBAParameters(d.view.get(), &record, &p);
        c.check(record);
    }
}

// The version text of the option ROM decides whether DisableBIOS means anything. The library value
// is 1 in both halves, so the change from not applicable to 1 can come from the version string
// alone.
TEST(HBAParamsReduction, AnFcodeStyleBiosVersionMakesTheBiosSwitchNotApplicable) {
    Device d(0xC726);
    ZELTA_HBA_PARAMS p = LibraryValues();
    p.DisableBIOS = 1;
    R record{};
    // Seven characters and the terminator make the 8 bytes. The version has three dotted parts,
    // where the one used further down has two.
    std::memcpy(d.view->DeviceNodeProperty.OptionRomVersion, "4.05.02", 8);
    TSLY_FC_PRVDR_ValidateHBAParameters(d.view.get(), &record, &p);
    EXPECT_EQ(record.DisableBIOS, kParamNotApplicable);
    // Copies '3.68', a carriage return and a terminator, six bytes in all. The last two bytes of
    // the earlier version stay behind the terminator and are not part of the string. The carriage
    // return checks that trailing control characters do not upset the decision.
    std::memcpy(d.view->DeviceNodeProperty.OptionRomVersion, "3.68\r\0", 6);
    TSLY_FC_PRVDR_ValidateHBAParameters(d.view.get(), &record, &p);
    EXPECT_EQ(record.DisableBIOS, 1);
}

// --- display texts ------------------------------------------------------------------------------

TEST(HBAParamsTexts, NotApplicableReadsNAOrMinusOneByKind) {
    // Starts from a zeroed record and sets the fields whose text is checked. The marker reads
    // 'N/A' for settings chosen from a list and '-1' for plain numbers.
    R r{};
    r.DataRate = kParamNotApplicable;
    // No connection option has the number 9, so the text must fall back to UNKNOWN. This is a
    // different answer from the 'N/A' that the marker gives.
    r.ConnectionOptions = 9;
    r.HardLoopId = kParamNotApplicable;
    r.EnableHardLoopId = kParamNotApplicable;
    r.InterruptDelayTimer = kParamNotApplicable;
    r.OperationMode = kParamNotApplicable;
    r.ExecutionThrottle = kParamNotApplicable;
    r.DisableSCM = 0;
    r.DisableBIOS = 1;
    r.EnableVirtualLane = kParamNotApplicable;
    r.LoopResetDelay = 5;
    r.PreferFCP = 1;
    TSLY_PortParamTexts t;
    TSLY_FC_PRVDR_TranslatePortParamsToStrings(&r, &t);
    EXPECT_STREQ(t.DataRate, "N/A");
    EXPECT_STREQ(t.ConnectionOptions, "UNKNOWN");
    EXPECT_STREQ(t.HardLoopId, "-1");
    EXPECT_STREQ(t.EnableHardLoopId, "N/A");
    // The unit is appended even to the marker, so callers that parse this text have to expect a
    // negative number in front of it.
    EXPECT_STREQ(t.InterruptDelayTimer, "-1 (100us)");
    EXPECT_STREQ(t.OperationMode, "N/A");
    EXPECT_STREQ(t.ExecutionThrottle, "-1");
    // DisableSCM and DisableBIOS are stored in the negative sense but shown in the positive one: a
    // stored 0 reads Enabled for congestion management, and a stored 1 reads Disabled for the
    // BIOS.
    EXPECT_STREQ(t.USCMSupport, "Enabled");
    EXPECT_STREQ(t.HostAdapterBIOS, "Disabled");
    EXPECT_STREQ(t.VirtualLane, "N/A");
    EXPECT_STREQ(t.LoopResetDelay, "5 seconds");
    EXPECT_STREQ(t.PreferFCPSupport, "1-Login to FCP LUNs,ignore NVMe LUNs behind the same storage");
    // The same text struct is filled a second time, so this also shows that the earlier 'N/A' is
    // overwritten.
    r.DataRate = 112;  // a speed mask, as some drivers report it
    TSLY_FC_PRVDR_TranslatePortParamsToStrings(&r, &t);
    EXPECT_STREQ(t.DataRate, "UNKNOWN");
}

// --- files --------------------------------------------------------------------------------------

class Folder {
public:
    // mkdtemp replaces the six X characters in place, which is why the pattern is a writable local
    // array and not a string literal. The resulting path is copied into path_ before the array
    // goes out of scope.
    Folder() {
        char pattern[] = "/tmp/tsly-params-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~Folder() {
        // The overload with an error code does not report a failed removal by throwing, which
        // matters because this runs in a destructor. Symbolic links in the folder are removed
        // themselves and their targets are not followed.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Joins text without checking that the result exists, so it also serves for paths that are
    // meant to be missing, such as 'no/such/folder.xml'.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Reads in binary mode so that the comparison is byte for byte. A file that cannot be opened gives
// an empty string, which then fails against any expected content.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The record behind the two writer tests. It mixes a set switch, a cleared one, a not applicable
// one and a single filled drive, so the written document shows how each of them is rendered.
R BootRecord() {
    R r{};
    // Larger than 32 bits: it must appear in the file as 5371728042 in decimal, and a writer that
    // cut it to 32 bits would print 1076760746.
    r.PhyPortHandle = 0x00000001402e10aaull;
    r.EnableSelectableBoot = 1;
    r.DisableBIOS = 0;
    r.EnableFabricAssignBootLun = kParamNotApplicable;
    const uint8_t name[8] = {0x50, 0x01, 0x4f, 0xe0, 0x00, 0x00, 0x10, 0x01};
    std::memcpy(r.Alt1BootPortName, name, 8);
    // 257 is 0x0101, so a LUN cut to one byte would be written as 1 and the comparison would fail.
    r.BootLunNumber1 = 257;
    return r;
}

// Compares the complete file text, so any change to element order, indentation or the lists of
// valid values breaks this test. Update the expected text together with the writer.
TEST(ConfigFiles, BootDocumentHasTheFixedLayoutAndAnOwnerOnlyFile) {
    Folder folder;
    const std::string path = folder / "boot.xml";
    const R r = BootRecord();
    char message[128] = {};
    ASSERT_EQ(TSLY_FC_PRVDR_SaveFCPortBootParams(path.c_str(), &r, nullptr, message, sizeof message), 0u);
    // The same list of valid values follows each of the three switches, so it is kept once and
    // joined in three times below.
    const std::string onOff =
        " <ValidValues>\n  <ValueSet>\n   <Value>0</Value>\n   <ValueDescription>Disabled</ValueDescription>\n"
        "   <Value>1</Value>\n   <ValueDescription>Enabled</ValueDescription>\n  </ValueSet>\n </ValidValues>\n";
    // AdapterBIOS is 1 because DisableBIOS is 0 in the record, and FabricAssignBootLun is 0
    // because the not applicable marker is written as zero. Drives that were not set appear with
    // an all-zero name and LUN 0.
    const std::string expected =
        "<FCPortBootConfiguration>\n <PhyPortHandle>5371728042</PhyPortHandle>\n"
        " <SelectableBoot>1</SelectableBoot>\n" + onOff + " <AdapterBIOS>1</AdapterBIOS>\n" + onOff +
        " <FabricAssignBootLun>0</FabricAssignBootLun>\n" + onOff +
        " <Drive0WWPN>00:00:00:00:00:00:00:00</Drive0WWPN>\n <Drive1WWPN>50:01:4f:e0:00:00:10:01</Drive1WWPN>\n"
        " <Drive2WWPN>00:00:00:00:00:00:00:00</Drive2WWPN>\n <Drive3WWPN>00:00:00:00:00:00:00:00</Drive3WWPN>\n"
        " <Drive0LUN>0</Drive0LUN>\n <Drive1LUN>257</Drive1LUN>\n <Drive2LUN>0</Drive2LUN>\n <Drive3LUN>0</Drive3LUN>\n"
        "</FCPortBootConfiguration>\n";
    EXPECT_EQ(Slurp(path), expected);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask removes the file type bits, leaving the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Read back, the record is what was written; the handle in the file is not taken.
    R back{};
    ASSERT_EQ(TSLY_FC_PRVDR_SetFCPortBootParams(path.c_str(), &back, nullptr, message, sizeof message), 0u) << message;
    EXPECT_EQ(back.PhyPortHandle, 0u);
    EXPECT_EQ(std::memcmp(back.Alt1BootPortName, r.Alt1BootPortName, 8), 0);
    EXPECT_EQ(back.BootLunNumber1, 257);
    EXPECT_EQ(back.EnableSelectableBoot, 1);
    EXPECT_EQ(back.DisableBIOS, 0);
    // This field does not survive the round trip. It was not applicable in the source record, went
    // into the file as 0 and comes back as an ordinary 0, since the file has no way to express the
    // marker.
    EXPECT_EQ(back.EnableFabricAssignBootLun, 0);
}

// Tries four paths where a new file must not be created: an existing file, a link to a file, a
// link to nothing, and a path whose parent folder is missing. All four must give the same status
// and text.
TEST(ConfigFiles, WritersNeverReplaceAFileNorFollowALink) {
    Folder folder;
    const R r = BootRecord();
    char message[128] = {};
    const std::string existing = folder / "existing.xml";
    // The temporary stream is destroyed at the end of this statement, so the content is on disk
    // before the writer is tried.
    std::ofstream(existing) << "keep";
    const std::string target = folder / "target.txt";
    std::ofstream(target) << "target";
    const std::string link = folder / "link.xml";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string dangling = folder / "dangling.xml";
    // The dangling link is the subtle case: a create that followed links would succeed and make a
    // file called nowhere. The last check of this test looks for exactly that file.
    ASSERT_EQ(::symlink((folder / "nowhere").c_str(), dangling.c_str()), 0);
    for (const std::string& path : {existing, link, dangling, folder / "no/such/folder.xml"}) {
        // Cleared on each pass, so that the text compared below was written by this call and is
        // not left over from the one before.
        message[0] = '\0';
        EXPECT_EQ(TSLY_FC_PRVDR_SaveFCPortHBAParams(path.c_str(), &r, nullptr, message, sizeof message),
                  kXmlFileOpenFailed)
            << path;
        EXPECT_STREQ(message, "Failed to create the FC Port HBA configuration XML file.");
    }
    // The status alone would not show that a file was truncated before the refusal, so the
    // contents are compared as well.
    EXPECT_EQ(Slurp(existing), "keep");
    EXPECT_EQ(Slurp(target), "target");
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
}

TEST(ConfigFiles, HbaDocumentWritesNotApplicableAsZeroAndSupportSenseOfCongestionManagement) {
    Folder folder;
    R r{};
    r.HardLoopId = kParamNotApplicable;
    r.DataRate = kParamNotApplicable;
    r.DisableSCM = 0;
    r.FrameSize = 2048;
    char message[128] = {};
    const std::string path = folder / "hba.xml";
    ASSERT_EQ(TSLY_FC_PRVDR_SaveFCPortHBAParams(path.c_str(), &r, nullptr, message, sizeof message), 0u);
    const std::string text = Slurp(path);
    // Searching backwards from position 0 can match just at the start, so this tests that the
    // document begins with the given text. It also shows the not applicable DataRate written as 0.
    EXPECT_EQ(text.rfind("<FCPortHBAConfiguration>\n <DataRate>0</DataRate>\n <ValidValues>\n  <ValueSet>\n", 0), 0u);
    EXPECT_NE(text.find(" <HardLoopId>0</HardLoopId>\n <ValidValueRange>\n  <Value>0-125</Value>\n </ValidValueRange>\n"),
              std::string::npos);
    EXPECT_NE(text.find(" <FrameSize>2048</FrameSize>\n <ValidValues>\n  <Value>512</Value>\n  <Value>1024</Value>\n"),
              std::string::npos);
    // DisableSCM is 0 in the record, so the file says 1: the element states whether congestion
    // management is supported, not whether it is disabled.
    EXPECT_NE(text.find(" <USCMSupport>1</USCMSupport>\n"), std::string::npos);
    EXPECT_EQ(text.find("EnableExtendedLogging"), std::string::npos);
    // The closing root tag is 25 characters and the line end makes 26, so nothing may follow the
    // root element.
    EXPECT_EQ(text.substr(text.size() - 26), "</FCPortHBAConfiguration>\n");

    R back{};
    // Starts from the opposite value, so the 0 expected after the read has to come from the
    // USCMSupport element and cannot be the record's initial state.
    back.DisableSCM = 1;
    ASSERT_EQ(TSLY_FC_PRVDR_SetFCPortHBAParams(path.c_str(), &back, nullptr, message, sizeof message), 0u) << message;
    EXPECT_EQ(back.DisableSCM, 0);
    EXPECT_EQ(back.FrameSize, 2048);
}

// One row of the reader table. A row without a check function relies on the comparison of status,
// message and untouched record.
struct ReadCase {
    const char* name;
    TSLY_ConfigKind kind;
    std::string document;
    uint32_t status;
    // Null means that the text is not compared at all. It does not mean that the message has to be
    // empty, so rows refused by the parser use null too.
    const char* message;  // the refusal, or null
    std::function<void(const R&)> check = {};
};

// Wraps the body in the given root element. Nothing is escaped, so the caller can put any markup
// into the body.
std::string Doc(const char* root, const std::string& body) {
    return std::string("<") + root + ">" + body + "</" + root + ">";
}

// Feeds documents from memory through the parser and the reader, with no file involved. Accepted
// rows check the fields they changed, and refused rows must leave the record byte for byte as it
// was.
TEST(ConfigFiles, ReadersTakeWhatTheyMayAndRefuseTheRestWithoutChangingTheRecord) {
    using K = TSLY_ConfigKind;
    const char* hba = "FCPortHBAConfiguration";
    const char* boot = "FCPortBootConfiguration";
    const char* uefi = "FCPortUEFIConfiguration";
    // Several rows guard against narrowing before the range check: 4294967296 would become 0 in 32
    // bits and 65537 would become 1 in 16 bits, both of which look valid. The rows with a document
    // type must be refused as a whole, even where the entity would expand to an acceptable 5.
    const ReadCase cases[] = {
        {"names in any case", K::HBA, "<fcporthbaconfiguration><DATARATE>5</DATARATE><framesize> 512 </framesize>"
                                      "</fcporthbaconfiguration>", 0, nullptr,
         [](const R& r) {
             // Upper-case and lower-case element names both match, and the spaces around 512 are
             // dropped before the number is read.
             EXPECT_EQ(r.DataRate, 5);
             EXPECT_EQ(r.FrameSize, 512);
         }},
        {"later element wins", K::HBA, Doc(hba, "<LoginRetryCount>3</LoginRetryCount><LoginRetryCount>4</LoginRetryCount>"),
         0, nullptr, [](const R& r) { EXPECT_EQ(r.LoginRetryCount, 4); }},
        {"empty elements and comments skipped", K::HBA, Doc(hba, "<DataRate/><!-- x --><HardLoopId></HardLoopId>"), 0,
         nullptr, [](const R& r) {
             // 6 is the value the loop puts into the record beforehand, so an empty element means
             // no change and not zero.
             EXPECT_EQ(r.DataRate, 6);
             EXPECT_EQ(r.HardLoopId, 6);
         }},
        {"USCMSupport is the support sense", K::HBA, Doc(hba, "<USCMSupport>1</USCMSupport>"), 0, nullptr,
         [](const R& r) { EXPECT_EQ(r.DisableSCM, 0); }},
        {"HostAdapterBIOS inverted", K::HBA, Doc(hba, "<HostAdapterBIOS>0</HostAdapterBIOS>"), 0, nullptr,
         [](const R& r) { EXPECT_EQ(r.DisableBIOS, 1); }},
        {"MaxLunsPerTarget 256", K::HBA, Doc(hba, "<MaxLunsPerTarget>256</MaxLunsPerTarget>"), 0, nullptr,
         [](const R& r) { EXPECT_EQ(r.MaxLunsPerTarget, 256); }},
        {"root without children", K::HBA, "<FCPortHBAConfiguration/>", 0, nullptr,
         [](const R& r) { EXPECT_EQ(r.DataRate, 6); }},
        {"MaxLunsPerTarget 12", K::HBA, Doc(hba, "<MaxLunsPerTarget>12</MaxLunsPerTarget>"), 2,
         "Invalid Input! Maximum LUNs Per Target must be 0, 8, 16, 32, 64, 128 or 256."},
        {"DataRate -1", K::HBA, Doc(hba, "<DataRate>-1</DataRate>"), 2,
         "Invalid Input! Data Rate must be 0, 1, 2, 3, 4, 5, 6 or 7."},
        {"FrameSize 4096", K::HBA, Doc(hba, "<FrameSize>4096</FrameSize>"), 2,
         "Invalid Input! 'FrameSize' must be 512, 1024, 2048 or 2112."},
        {"beyond 32 bits", K::HBA, Doc(hba, "<LoopResetDelay>4294967296</LoopResetDelay>"), 2,
         "Invalid Input! 'LoopResetDelay' must be from 0 to 255."},
        {"negative count", K::HBA, Doc(hba, "<LoginRetryCount>-3</LoginRetryCount>"), 2,
         "Invalid Input! 'LoginRetryCount' must be from 0 to 255."},
        {"not a number", K::HBA, Doc(hba, "<ExecutionThrottle>12abc</ExecutionThrottle>"), 2,
         "Invalid Input! 'ExecutionThrottle' must be from 0 to 65535."},
        {"a setting holding an element", K::HBA, Doc(hba, "<DataRate><Value>2</Value></DataRate>"), 2,
         "Invalid Input! 'DataRate' must hold a value as text."},
        {"LinkDownTimeout 241", K::HBA, Doc(hba, "<LinkDownTimeout>241</LinkDownTimeout>"), 2,
         "LinkDownTimeout must be from 0 to 240."},
        {"a refusal after a taken value", K::HBA, Doc(hba, "<DataRate>1</DataRate><USCMSupport>2</USCMSupport>"), 2,
         "Invalid Input! 'USCMSupport'  must be 0(disabled) or 1(enabled)."},
        {"another root", K::HBA, Doc(boot, "<DataRate>1</DataRate>"), 2,
         "Invalid Input! The root element 'FCPortBootConfiguration' is not 'FCPortHBAConfiguration'."},
        {"not a document", K::HBA, "<FCPortHBAConfiguration><DataRate>", 2, nullptr},
        {"a document type", K::HBA,
         "<!DOCTYPE FCPortHBAConfiguration [<!ENTITY x \"5\">]><FCPortHBAConfiguration><DataRate>&x;</DataRate>"
         "</FCPortHBAConfiguration>", 2, nullptr},
        {"an external entity", K::HBA,
         "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><FCPortHBAConfiguration><DataRate>&e;</DataRate>"
         "</FCPortHBAConfiguration>", 2, nullptr},
        {"boot drives", K::Boot,
         Doc(boot, "<Drive1WWPN>50:01:4F:E0:00:00:10:01</Drive1WWPN><Drive1LUN>65535</Drive1LUN>"
                   "<Drive2WWPN>50-01-4f-e0-00-00-10-02</Drive2WWPN><AdapterBIOS>1</AdapterBIOS>"),
         0, nullptr, [](const R& r) {
             // Drive 1 is given in upper case with colons and drive 2 in lower case with hyphens,
             // and both must give plain bytes. Mixing the two separators in one name is refused
             // further down.
             const uint8_t one[8] = {0x50, 0x01, 0x4f, 0xe0, 0x00, 0x00, 0x10, 0x01};
             const uint8_t two[8] = {0x50, 0x01, 0x4f, 0xe0, 0x00, 0x00, 0x10, 0x02};
             EXPECT_EQ(std::memcmp(r.Alt1BootPortName, one, 8), 0);
             EXPECT_EQ(std::memcmp(r.Alt2BootPortName, two, 8), 0);
             // The largest LUN that fits 16 bits, accepted here, while the rows with 65537 are
             // refused.
             EXPECT_EQ(r.BootLunNumber1, 65535);
             EXPECT_EQ(r.DisableBIOS, 0);
         }},
        {"boot drive 4 is not the BIOS file's", K::Boot, Doc(boot, "<Drive4LUN>9</Drive4LUN>"), 0, nullptr,
         [](const R& r) { EXPECT_EQ(r.BootLunNumber4, 0); }},
        {"mixed separators", K::Boot, Doc(boot, "<Drive0WWPN>21-00:00:24:ff:01:02:03</Drive0WWPN>"), 2,
         "Invalid Input! 'Drive0WWPN' must be eight hexadecimal pairs joined by ':' or '-'."},
        {"a short name", K::UEFIBoot, Doc(uefi, "<Drive5WWPN>2100</Drive5WWPN>"), 2,
         "Invalid Input! 'Drive5WWPN' must be eight hexadecimal pairs joined by ':' or '-'."},
        {"boot LUN 65537", K::Boot, Doc(boot, "<Drive2LUN>65537</Drive2LUN>"), 2,
         "Invalid Input! 'Drive2LUN' must be from 0 to 65535."},
        {"UEFI LUN 65537", K::UEFIBoot, Doc(uefi, "<Drive7LUN>65537</Drive7LUN>"), 2,
         "Invalid Input! 'Drive7LUN' must be from 0 to 65535."},
        {"UEFI switches", K::UEFIBoot,
         Doc(uefi, "<AdapterDriver>0</AdapterDriver><WorldLogin>1</WorldLogin><Drive6LUN>4</Drive6LUN>"), 0, nullptr,
         [](const R& r) {
             // The UEFI file names this setting AdapterDriver, but it lands in the same
             // DisableBIOS field in inverted form: driver 0 becomes disable 1.
             EXPECT_EQ(r.DisableBIOS, 1);
             EXPECT_EQ(r.ForceWorldLogin, 1);
             EXPECT_EQ(r.BootLunNumber6, 4);
         }},
        {"UEFI WorldLogin 2", K::UEFIBoot, Doc(uefi, "<WorldLogin>2</WorldLogin>"), 2,
         "Invalid Input! 'WorldLogin'  must be 0(disabled) or 1(enabled)."},
        {"UEFI file as a BIOS file", K::Boot, Doc(uefi, "<WorldLogin>1</WorldLogin>"), 2, nullptr},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        R record{};
        // Values that differ from a zeroed record, so that a field the reader wrongly clears is
        // noticed. The same three values are repeated in the untouched record below and must be
        // kept in step with it.
        record.DataRate = 6;
        record.HardLoopId = 6;
        record.DisableSCM = 1;
        TSLY_XmlInput input;
        uint32_t status = input.Parse(c.document.data(), c.document.size());
        char message[128] = {};
        // A document that already failed to parse does not reach the reader. Its parse status is
        // compared directly and the message stays empty.
        if (status == 0) status = TSLY_ReadConfigDocument(c.kind, input, &record, message, sizeof message);
        EXPECT_EQ(status, c.status);
        if (c.message != nullptr) {
            EXPECT_STREQ(message, c.message);
        }
        if (c.check) c.check(record);
        if (c.status != 0) {
            // A refused document leaves nothing of itself in the record.
            R untouched{};
            untouched.DataRate = 6;
            untouched.HardLoopId = 6;
            untouched.DisableSCM = 1;
            // Comparing the full record also catches changes to fields that no check names. The
            // row with DataRate 1 followed by a bad USCMSupport depends on it: DataRate must still
            // be 6, so values may not be stored before the whole document has been accepted.
            EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);
        }
    }
}

// Covers what can go wrong before the content matters: a pipe, a folder, a missing file and a file
// that is too large. The last part covers a file that opens normally but does not parse.
TEST(ConfigFiles, ReaderRefusesWhatIsNoRegularFileOfBoundedSize) {
    Folder folder;
    const std::string fifo = folder / "fifo.xml";
    // Nobody opens this pipe for writing, so a plain blocking open for reading would wait without
    // end. A reader that loses its protection against this makes the test hang instead of fail.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = folder / "big.xml";
    {
        // The padding alone reaches the size limit, and the two tags add 49 bytes, so the file is
        // just over it. The inner block closes the stream, so the full size is on disk before the
        // file is read.
        std::ofstream out(big);
        out << "<FCPortHBAConfiguration>" << std::string(kXmlMaxFileSize, ' ') << "</FCPortHBAConfiguration>";
    }
    const std::string dir = folder / "dir.xml";
    fs::create_directory(dir);
    struct {
        std::string path;
        uint32_t status;
        const char* message;
    } cases[] = {
        {fifo, kXmlFileOpenFailed, "Failed to open HBA configuration XML file !!!"},
        {dir, kXmlFileOpenFailed, "Failed to open HBA configuration XML file !!!"},
        {folder / "missing.xml", kXmlFileOpenFailed, "Failed to open HBA configuration XML file !!!"},
        {big, kXmlFileReadFailed, " Failed to read the HBA configuration XML File !!!"},
    };
    for (const auto& c : cases) {
        R record{};
        char message[128] = {};
        EXPECT_EQ(TSLY_FC_PRVDR_SetFCPortHBAParams(c.path.c_str(), &record, nullptr, message, sizeof message), c.status)
            << c.path;
        EXPECT_STREQ(message, c.message) << c.path;
    }
    R record{};
    char message[128] = {};
    const std::string bad = folder / "bad.xml";
    // The root is not closed, so the file passes the open and size checks and fails in the parser.
    // The answer is the content status, together with the text that belongs to the UEFI file.
    std::ofstream(bad) << "<FCPortUEFIConfiguration><WorldLogin>";
    EXPECT_EQ(TSLY_FC_PRVDR_SetFCPortUEFIBootParams(bad.c_str(), &record, nullptr, message, sizeof message),
              kXmlContentRefused);
    EXPECT_STREQ(message, " Failed to read the UEFI Boot configuration XML File !!!");
}

// Each allocation of a read fails in turn: the reader answers with its allocation text (the HBA
// reader with none) and leaves the record as it was; no exception leaves it.
TEST(ConfigFiles, ReaderThatRunsOutOfMemoryAnswersWithItsText) {
    Folder folder;
    const std::string path = folder / "boot.xml";
    std::ofstream(path) << "<FCPortBootConfiguration><SelectableBoot>1</SelectableBoot></FCPortBootConfiguration>";
    using Reader = uint32_t (*)(const char*, R*, void*, char*, std::size_t);
    const struct {
        Reader read;
        const char* message;
    } readers[] = {{TSLY_FC_PRVDR_SetFCPortBootParams, "Failed to alloc memory  !!!"},
                   {TSLY_FC_PRVDR_SetFCPortHBAParams, ""}};
    for (const auto& reader : readers) {
        // Counts the rounds in which the injected failure really took place. Without the check on
        // it at the end, the test would pass even if no allocation had ever been made to fail.
        long failures = 0;
        // Round n makes the n-th allocation fail, which moves the failure step by step through the
        // whole read. The bound of 1000 merely stops the loop if the count never runs out.
        for (long n = 1; n < 1000; ++n) {
            R record{};
            // The file sets SelectableBoot to 1, so a 7 afterwards proves that the reader did not
            // store anything in this field before it gave up.
            record.EnableSelectableBoot = 7;
            char message[128] = {};
            tslytest::FailAllocation(n, false);
            const uint32_t status = reader.read(path.c_str(), &record, nullptr, message, sizeof message);
            // The count has to be taken before the next line resets the injection. Resetting must
            // in turn come before the expectations, which may allocate memory themselves.
            const long seen = tslytest::AllocationsSeen();
            tslytest::FailAllocation(0, false);
            // Fewer allocations than n means that the read finished without meeting the failure,
            // so every position has been tried. Leaving before the checks matters, because the HBA
            // reader is given a boot file here and its normal answer is not an allocation failure.
            if (seen < n) break;
            ++failures;
            EXPECT_EQ(status, kXmlNoMemory) << n;
            EXPECT_STREQ(message, reader.message) << n;
            EXPECT_EQ(record.EnableSelectableBoot, 7) << n;
        }
        EXPECT_GT(failures, 0);
    }
}

// --- the write path on the default machine -------------------------------------------------------

class ApplyTest : public ::testing::Test {
protected:
    // The simulated machine is created before the library is loaded, so that the library finds its
    // ports. Initialization is skipped when an adapter list already exists. A failed ASSERT here
    // keeps the test body from running.
    void SetUp() override {
        machine_ = std::make_unique<vntest::TestMachine>(vntest::TestMachine::Default());
        ASSERT_EQ(TSLY_FC_PRVDR_LoadZeltaLibrary(), 0u);
        if (ZELTA_GetAdapterList() == nullptr) {
            ASSERT_EQ(ZELTA_Initialize(0, nullptr), 0u);
        }
    }
    // Faults are cleared first, so that one left by a test that stopped early cannot hit the
    // shutdown or a later test.
    void TearDown() override {
        vnsim::ClearFaults();
        ZELTA_Uninitialize();
    }
    // Walks the adapter tree for the port with this instance number and passes over virtual ports.
    // The result is null if there is none, and the helpers below use it without a check, so the
    // instance has to exist on the default machine.
    static ProtocolEntry* EntryOf(uint32_t instance) {
        ProtocolEntry* found = nullptr;
        PrvdrWalkTree(ZELTA_GetAdapterList(), [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* e) {
            if (e->Device.DeviceNumber == instance && !PrvdrIsVirtualPort(&e->Device)) found = e;
            return found != nullptr;
        });
        return found;
    }
    // The node of an instance from a fresh list.
    static R Node(uint32_t instance, int32_t isHBAParams = 1, uint8_t mode = 0) {
        R* list = nullptr;
        uint32_t count = 0;
        TSLY_FC_PRVDR_GetPortHBAParameter(0, &list, &count, isHBAParams, mode);
        const R* node = TSLY_FindPortHBAParameter(list, TSLY_FC_PRVDR_PhyPortHandleOf(&EntryOf(instance)->Device));
        // The node is copied before the list is freed, and its next pointer is cleared so that the
        // copy does not point into freed memory. A node that was not found is reported as a test
        // failure and gives a zeroed record.
        R copy = node != nullptr ? *node : R{};
        copy.next = nullptr;
        TSLY_FC_PRVDR_FreePortHBAParameter(list);
        EXPECT_NE(node, nullptr);
        return copy;
    }
    // Reads the library's structure directly, without the per-family reduction. Tests can
    // therefore compare what is really stored, including fields that Node would show as not
    // applicable.
    static ZELTA_HBA_PARAMS Stored(uint32_t instance) {
        TSLY_HbaParamsBuffer buffer;
        EXPECT_EQ(TSLY_ReadHBAParams(&EntryOf(instance)->Device, &buffer), 0u);
        return buffer.params;
    }
    std::unique_ptr<vntest::TestMachine> machine_;
};

// Instance numbers of ports on the default machine, as used by EntryOf. If that machine changes,
// these have to follow, or the cases run against a different family.
constexpr uint32_t kTamso = 0;
constexpr uint32_t kTuro = 2;
constexpr uint32_t kTorva = 4;

// The rows share one machine and run in order, so an accepted change is still in place for the
// rows after it. The speed rows rely on this: loop only is stored first, and the later requests
// that change just the speed are judged against it. Reordering or removing rows can change the
// results.
TEST_F(ApplyTest, ChangesAreCheckedPerFamilyAndOnlyAcceptedOnesAreWritten) {
    struct Case {
        const char* name;
        uint32_t instance;
        std::function<void(R&)> change;
        uint32_t status;
        const char* message;
        // Left empty where the request must not change the store. This includes rows that succeed,
        // such as ExecutionThrottle on the Torva, where the value is dropped without an error.
        std::function<void(const ZELTA_HBA_PARAMS&)> stored = {};
    } cases[] = {
        {"unchanged", kTamso, [](R&) {}, 0, ""},
        {"ExecutionThrottle on the Tamso", kTamso, [](R& r) { r.ExecutionThrottle = 100; }, 2,
         "Failed !! 'ExecutionThrottle' is not applicable to current HBA !!!"},
        {"HardLoopId without EnableHardLoopId", kTamso, [](R& r) { r.EnableHardLoopId = 0, r.HardLoopId = 5; }, 2,
         "Failed !! 'HardLoopId' cannot be set when 'EnableHardLoopId' is '0' (Disabled) !!!"},
        {"HardLoopId with EnableHardLoopId", kTamso, [](R& r) { r.EnableHardLoopId = 1, r.HardLoopId = 5; }, 0, "",
         [](const ZELTA_HBA_PARAMS& p) {
             EXPECT_EQ(p.EnableHardLoopId, 1u);
             EXPECT_EQ(p.HardLoopId, 5u);
         }},
        {"interrupt delay with mode 0", kTamso, [](R& r) { r.OperationMode = 0, r.InterruptDelayTimer = 3; }, 2,
         "Failed !! 'InterruptDelayTimer' value '3' is not applicable with OperationMode value '0' !!!"},
        {"interrupt delay with mode 6", kTamso, [](R& r) { r.OperationMode = 6, r.InterruptDelayTimer = 3; }, 0, "",
         [](const ZELTA_HBA_PARAMS& p) {
             EXPECT_EQ(p.OperationMode, 6u);
             EXPECT_EQ(p.InterruptDelayTimer, 3u);
         }},
        {"ExecutionThrottle where it does not apply", kTorva, [](R& r) { r.ExecutionThrottle = 100; }, 0, ""},
        {"FabricAssignBootLun where it does not apply", kTorva, [](R& r) { r.EnableFabricAssignBootLun = 1; }, 2,
         "Failed !! 'FabricAssignBootLun' is not applicable to current HBA !!!"},
        {"congestion management off", kTamso, [](R& r) { r.DisableSCM = 1; }, 0, "",
         [](const ZELTA_HBA_PARAMS& p) { EXPECT_EQ(p.DisableSCM, 1u); }},
        {"a marker of not applicable is never written", kTamso,
         [](R& r) { r.DisableBIOS = kParamNotApplicable, r.LoginRetryCount = kParamNotApplicable; }, 0, ""},
        {"values of a failed read", kTamso, [](R& r) { r.ReadStatus = 13; }, 13, "Failed to get parameter"},
        // A pair refused in one request is refused in two as well: loop only first, then a speed.
        {"loop only at auto speed", kTamso, [](R& r) { r.ConnectionOptions = 0; }, 0, "",
         [](const ZELTA_HBA_PARAMS& p) { EXPECT_EQ(p.ConnectionOptions, 0u); }},
        {"32 Gbps while loop only", kTamso, [](R& r) { r.DataRate = 6; }, 2,
         "Failed !! 'ConnectionOptions' value 'Loop_Only' is not applicable to current HBA with 'DataRate' value '32 "
         "Gbps'!!!"},
        {"16 Gbps while loop only", kTamso, [](R& r) { r.DataRate = 5; }, 2,
         "Failed !! 'ConnectionOptions' value 'Loop_Only' is not applicable to current HBA with 'DataRate' value '16 "
         "Gbps'!!!"},
        {"both in one request", kTamso, [](R& r) { r.DataRate = 6, r.ConnectionOptions = 0; }, 2,
         "Failed !! 'ConnectionOptions' value 'Loop_Only' is not applicable to current HBA with 'DataRate' value '32 "
         "Gbps'!!!"},
        {"8 Gbps while loop only", kTamso, [](R& r) { r.DataRate = 4; }, 0, "",
         [](const ZELTA_HBA_PARAMS& p) {
             // The speed changes from what was stored, while loop only remains from the earlier
             // row. 8 Gbps is accepted with it, where 16 and 32 were refused.
             EXPECT_EQ(p.DataRate, 4u);
             EXPECT_EQ(p.ConnectionOptions, 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZELTA_HBA_PARAMS before = Stored(c.instance);
        // The request starts from the values just read, so the row's own change is the single
        // difference the write path has to judge.
        R request = Node(c.instance);
        ASSERT_EQ(request.ReadStatus, 0u);
        c.change(request);
        char message[128] = {};
        EXPECT_EQ(TSLY_FC_PRVDR_SetPortHBAParameter(0, &request, 1, message, nullptr, 0), c.status);
        EXPECT_STREQ(message, c.message);
        const ZELTA_HBA_PARAMS after = Stored(c.instance);
        // Without a function for the row, the two raw structures must be identical byte for byte.
        // This covers refused requests as well as accepted ones that write nothing.
        if (c.stored) c.stored(after);
        else EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    }
}

// Each row puts one target name and LUN into one drive of a freshly read record and sends it as a
// boot request. The stored drive is then read back to see whether it was taken.
TEST_F(ApplyTest, BootDrivesMustNameTargetsAndLunsThePortSees) {
    struct Case {
        const char* name;
        uint32_t instance;
        // Decides how many drives are looked at: drive 6 with an unknown target is refused in UEFI
        // mode but passes without effect in BIOS mode.
        uint8_t mode;
        int drive;
        const char* wwpn;
        uint16_t lun;
        uint32_t status;
        const char* message;
    } cases[] = {
        {"an empty drive", kTamso, kBfsModeBios, 2, "00:00:00:00:00:00:00:00", 0, 0, ""},
        {"an empty drive with a LUN", kTamso, kBfsModeBios, 2, "00:00:00:00:00:00:00:00", 3, 2,
         "Failed !! Invalid 'Drive2LUN' provided !!"},
        {"a disk array LUN", kTamso, kBfsModeBios, 1, "50:01:4f:e0:00:00:10:01", 5, 0, ""},
        {"no such LUN", kTamso, kBfsModeBios, 1, "50:01:4f:e0:00:00:10:01", 3, 2,
         "Failed !! Invalid 'Drive1LUN' provided !!"},
        {"no such target", kTamso, kBfsModeUefi, 6, "50:01:4f:e0:00:00:99:99", 0, 2,
         "Failed !! Invalid 'Drive6WWPN' provided !!"},
        {"drive 6 in BIOS mode is not looked at", kTamso, kBfsModeBios, 6, "50:01:4f:e0:00:00:99:99", 3, 0, ""},
        {"an NVMe target", kTuro, kBfsModeUefi, 1, "50:01:4f:e0:00:00:30:01", 1, 2,
         "Failed !! Setting 'Alt1BootPortName' is not supported on NVMe targets !!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const R before = Node(c.instance, 0, c.mode);
        R request = before;
        ASSERT_EQ(request.ReadStatus, 0u);
        // 23 is the length of the text form: eight pairs of digits and seven separators. The
        // parsed bytes go straight into the request's drive.
        ASSERT_EQ(TSLY_FC_PRVDR_ValidateWWPN(c.wwpn, 23, TSLY_BootDriveName(&request, c.drive)), 0u);
        *TSLY_BootDriveLun(&request, c.drive) = c.lun;
        char message[128] = {};
        EXPECT_EQ(TSLY_FC_PRVDR_SetPortHBAParameter(0, &request, 0, message, nullptr, c.mode), c.status);
        EXPECT_STREQ(message, c.message);
        const R after = Node(c.instance, 0, c.mode);
        // A status of 0 is not enough to expect a change, since BIOS mode handles drives 0 to 3
        // and UEFI mode 0 to 7. For drive 6 in BIOS mode this is false, so the old value is
        // expected despite the success.
        const bool taken = c.status == 0 && c.drive < (c.mode == kBfsModeUefi ? 8 : 4);
        const R& expected = taken ? request : before;
        EXPECT_EQ(std::memcmp(TSLY_BootDriveName(&after, c.drive), TSLY_BootDriveName(&expected, c.drive), 8), 0);
        EXPECT_EQ(TSLY_BootDriveLun(&after, c.drive), TSLY_BootDriveLun(&expected, c.drive));
    }
}

// A failure at each device call of the write in turn: never a success that did not happen.
TEST_F(ApplyTest, AFailureAtAnyDeviceCallIsNeverReportedAsSuccess) {
    R request = Node(kTamso);
    const int32_t original = request.LoginRetryCount;
    // The journal is emptied after the read, so the count below covers the write alone.
    vnsim::ClearJournal();
    // Switches between 8 and 9, so the request differs from the stored value and there is really
    // something to write.
    request.LoginRetryCount = original == 8 ? 9 : 8;
    char message[128] = {};
    ASSERT_EQ(TSLY_FC_PRVDR_SetPortHBAParameter(0, &request, 1, message, nullptr, 0), 0u);
    const size_t calls = vnsim::JournalFunctions("HX").size();
    ASSERT_GT(calls, 0u);
    for (size_t n = 1; n <= calls; ++n) {
        SCOPED_TRACE(n);
        // Read again on every pass, because the previous pass may have stored its value or not.
        // The new value is chosen from it so that it is again a real change.
        const int32_t before = static_cast<int32_t>(Stored(kTamso).LoginRetryCount);
        R next = request;
        next.LoginRetryCount = before == 8 ? 9 : 8;
        // The function is a wildcard, so n counts calls of any function and moves the fault
        // through the whole sequence.
        vnsim::AddFault({{"function", "*"}, {"call", n}, {"status", "0x20000073"}});
        message[0] = '\0';
        const uint32_t status = TSLY_FC_PRVDR_SetPortHBAParameter(0, &next, 1, message, nullptr, 0);
        // Must come before the store is read, as that read uses the device too and could otherwise
        // meet the fault itself.
        vnsim::ClearFaults();
        const int32_t after = static_cast<int32_t>(Stored(kTamso).LoginRetryCount);
        // Success is allowed despite the fault, provided the new value really arrived. On a
        // failure the stored value is not checked, since the fault may have struck after the
        // write, but there has to be a message.
        if (status == 0) EXPECT_EQ(after, next.LoginRetryCount);
        else EXPECT_NE(message[0], '\0');
    }
}

}  // namespace
