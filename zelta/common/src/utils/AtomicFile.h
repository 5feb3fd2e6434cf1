// A file written beside its target and renamed into place, so readers see the old or the new
// content, never a part.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

// Removes the temporary files that writers of target left behind when they died (".name.XXXXXX"
// beside it). Only a writer holding the file's exclusive hold calls it: no other writer of the
// file is at work then.
void RemoveStaleTempsBeside(const std::string& target);

class TempBeside {
public:
    explicit TempBeside(const std::string& target);
    ~TempBeside();
    TempBeside(const TempBeside&) = delete;
    TempBeside& operator=(const TempBeside&) = delete;

    // NULL when the file could not be made.
    FILE* stream() const { return stream_; }
    bool write(std::string_view text) const;
    // Flushes to the disk and gives the file the mode of the one it replaces.
    bool finish(mode_t mode);
    bool renameTo(const std::string& target);
    // Like renameTo, but fails when the target exists.
    bool linkTo(const std::string& target);

private:
    std::string path_;
    FILE* stream_ = nullptr;
    bool placed_ = false;
};

// A whole file put in place of target: written beside it and renamed, with the mode of the
// regular file it replaces (else 0644); a link at target is replaced, never written through.
// check, when given, sees the written file's stream before it is placed; false from it leaves
// target as it was.
enum class ReplaceOutcome { Placed, NotWritten, Refused };
ReplaceOutcome ReplaceFileWith(const std::string& target, std::string_view data,
                               const std::function<bool(FILE*)>& check = nullptr);
