// What the last alias read found out about the alias files (the set-up's outcome, which file it
// read and that file's bytes), kept while none of the files it looked at has changed on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
// How many stamps StampOfLibraryPath and NothingAtLibraryPath took (tests).
uint64_t AliasFileStampsTaken();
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
// Called by every write of an alias file in this process; drops the folder watches too.
void ForgetAliasFileMemos();

// Change watches over the folders whose content decides a read's answer. While every one of them
// is quiet, the registry is at the generation they were armed under, the data directory is the
// same and the read after the arming found the read memo good, a read answers from the memo with
// one wait and no look-up at the files.
//
// Arms (re-arms the kept ones, makes the others) before the full read looks at the files, so a
// change between that look and the arming is not lost. A folder that is not there is watched
// through the deepest folder of its path that is: making it changes that one. The folders above
// each, up to the one all of them share, are watched for a folder renamed away. The watches stand
// only when every folder could be watched.
void ArmAliasFolderWatches(const std::vector<std::string>& folders, uint64_t registryGeneration,
                           const char* dataDirectory);
void DropAliasFolderWatches();
// The full read that followed the arming found the read memo good (or not).
void ConfirmAliasReadMemoWatched(bool good);
// True while the watches stand and nothing they watch changed.
bool AliasFoldersUnchanged(uint64_t registryGeneration, const char* dataDirectory);
// The folder of a library file path (the text before its last separator).
std::string AliasFolderOf(const std::string& file);
