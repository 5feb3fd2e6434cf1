// What the last alias read found out about the alias files (the set-up's outcome, which file it
// read and that file's bytes), kept while none of the files it looked at has changed on disk.
#pragma once

#include <cstdint>
#include <string>

// One file's identity on disk; a missing file is its own identity.
struct AliasFileStamp {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    bool directory = false;
    bool operator==(const AliasFileStamp&) const = default;
};

AliasFileStamp StampOfLibraryPath(const char* path);
// True when not even a link is at path.
bool NothingAtLibraryPath(const char* path);

// A stamp taken so close to now that a rewrite within the file system's time-stamp tick could
// keep it: such a file is read again rather than trusted.
bool IsStampRecent(const AliasFileStamp& stamp, int64_t nowNs);
int64_t AliasMemoClockNs();
// Tests put the memo's clock ahead so that stamps just taken count as settled.
void SetAliasMemoClockAheadNs(int64_t ahead);

// The global alias file was missing, nothing in its place, when its folder had this stamp: while
// the folder keeps it (no entry added, removed or renamed there), the file is still missing.
struct AliasSetupMemo {
    bool valid = false;
    std::string global;
    AliasFileStamp folderStamp;
};

struct AliasReadMemo {
    bool valid = false;
    std::string globalPath;  // GlobalAliasFilePath and LocalAliasFilePath when read
    std::string localPath;
    AliasFileStamp globalStamp;
    AliasFileStamp localStamp;
    bool opened = false;     // false: neither file could be opened
    std::string content;     // the bytes of the file read
};

AliasSetupMemo& TheAliasSetupMemo();
AliasReadMemo& TheAliasReadMemo();
// Called by every write of an alias file in this process.
void ForgetAliasFileMemos();
