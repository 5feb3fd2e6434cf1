#include "AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

constexpr size_t kTempSuffix = 6;  // the XXXXXX that mkstemp fills

std::filesystem::path TempPattern(const std::string& target)
{
    std::filesystem::path p(target);
    return p.parent_path() / ("." + p.filename().string() + ".");
}

}  // namespace

void RemoveStaleTempsBeside(const std::string& target)
{
    std::filesystem::path pattern = TempPattern(target);
    const std::string prefix = pattern.filename().string();
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(pattern.parent_path(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == prefix.size() + kTempSuffix && name.compare(0, prefix.size(), prefix) == 0 &&
            it->is_regular_file(ec))
            ::unlink(it->path().c_str());
    }
}

TempBeside::TempBeside(const std::string& target)
{
    path_ = TempPattern(target).string() + "XXXXXX";
    int fd = ::mkstemp(path_.data());
    if (fd < 0) {
        path_.clear();
        return;
    }
    stream_ = ::fdopen(fd, "w");
    if (stream_ == nullptr)
        ::close(fd);
}

TempBeside::~TempBeside()
{
    if (stream_ != nullptr)
        std::fclose(stream_);
    if (!path_.empty() && !placed_)
        ::unlink(path_.c_str());
}

bool TempBeside::write(std::string_view text) const
{
    return stream_ != nullptr && std::fwrite(text.data(), 1, text.size(), stream_) == text.size();
}

bool TempBeside::finish(mode_t mode)
{
    if (stream_ == nullptr)
        return false;
    bool ok = std::fflush(stream_) == 0 && ::fsync(::fileno(stream_)) == 0 && ::fchmod(::fileno(stream_), mode) == 0;
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    return ok;
}

bool TempBeside::renameTo(const std::string& target)
{
    placed_ = !path_.empty() && ::rename(path_.c_str(), target.c_str()) == 0;
    return placed_;
}

bool TempBeside::linkTo(const std::string& target)
{
    return !path_.empty() && ::link(path_.c_str(), target.c_str()) == 0;
}

namespace {

constexpr mode_t kNewFileMode = 0644;

mode_t ModeOfReplaced(const std::string& target)
{
    struct stat info{};
    if (::lstat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return info.st_mode & 07777;
    return kNewFileMode;
}

}  // namespace

ReplaceOutcome ReplaceFileWith(const std::string& target, std::string_view data,
                               const std::function<bool(FILE*)>& check)
{
    TempBeside file(target);
    if (!file.write(data) || std::fflush(file.stream()) != 0)
        return ReplaceOutcome::NotWritten;
    if (check && !check(file.stream()))
        return ReplaceOutcome::Refused;
    if (!file.finish(ModeOfReplaced(target)) || !file.renameTo(target))
        return ReplaceOutcome::NotWritten;
    return ReplaceOutcome::Placed;
}
